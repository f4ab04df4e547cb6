// 画面ごとに別の画像: with several monitors each tick gives every monitor
// the next picture of the round, fitted to it; a bad file gives its monitor
// the one after; the monitors changing keep what each shows.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/App.h"
#include "platform/memory/MemoryHost.h"
#include "sources/TimedRotation.h"
#include "support/TestPictures.h"
#include "wallpaper/ApplyWallpaper.h"
#include "wallpaper/MonitorChanges.h"

namespace quillobe {
namespace {

const std::string kFolder = "E:\\rot";
// The channels go blue, green, red, so kRed has its 255 last.
constexpr Bgr kRed{0, 0, 255}, kGreen{0, 255, 0}, kBlue{255, 0, 0}, kWhite{255, 255, 255};

// Bounds are left, top, right, bottom: {80, 0, 120, 20} is a monitor 40 wide and 20 high. The same
// rectangle serves as both areas of the monitor.
Monitor Screen(WorkArea bounds, bool primary = false) {
  return Monitor{bounds, bounds, primary, 0, {}};
}

// Each picture is one flat colour, so the colour found on a monitor names the file it shows: a is
// red, b green, c blue.
class EachMonitorRotationTest : public ::testing::Test {
 protected:
  EachMonitorRotationTest() : app(host) {
    LoadSettings(app);
    host.files.AddFolder(kFolder);
    for (const auto& [name, colour] :
         std::vector<std::pair<std::string, Bgr>>{{"a", kRed}, {"b", kGreen}, {"c", kBlue}}) {
      // At 8 by 4 the pictures have the same 2:1 shape as both starting monitors, so fitting one
      // leaves no bars.
      host.files.AddFile(kFolder + "\\" + name + ".bmp", testing::MakeBmp(Picture(8, 4, colour)));
    }
    host.desktop.monitors = {Screen({0, 0, 80, 40}, true), Screen({80, 0, 120, 20})};
    app.settings.Timers_EachMonitor = "true";
  }
  // Tests call this after setting the order, monitors or extra files. Saving the timer settings
  // starts the round anew.
  void Enable() {
    app.settings.Timers_Folder = kFolder;
    app.settings.Timers_Interval = 10000;
    app.TimerEnabled = "true";
    ASSERT_TRUE(SaveTimerSettings(app));
  }
  // ASSERT_TRUE needs a function returning void, and on failure it leaves this helper, not the
  // test that called it.
  void Tick() { ASSERT_TRUE(host.ui.FireTimer(app.TimerId)); }
  // The colour at the middle of each monitor, in the monitors' order.
  std::vector<Bgr> Shown() {
    const Picture temp = testing::ReadBmpBytes(*host.files.Bytes(app.WorkingBitmapPath()));
    std::vector<Bgr> colours;
    for (const Monitor& m : host.desktop.monitors) {
      colours.push_back(
          temp.At((m.bounds.left + m.bounds.right) / 2, (m.bounds.top + m.bounds.bottom) / 2));
    }
    return colours;
  }
  // The host counts opens under the lower-case path, although the files were added under "E:\".
  int Reads(const char* name) { return host.files.opens["e:\\rot\\" + std::string(name) + ".bmp"]; }
  MemoryHost host;
  App app;
};

// The round is a, b, c and the first tick moves on from a. Two monitors take b and c, then the
// next tick wraps round to a and b.
TEST_F(EachMonitorRotationTest, EveryTickGivesEachMonitorTheNextPictureOfTheRound) {
  Enable();
  Tick();
  EXPECT_EQ(Shown(), (std::vector<Bgr>{kGreen, kBlue}));
  // The primary's picture is the one recorded; the tick stays a tick.
  EXPECT_EQ(host.store.Get(kAppName, kSettingsSection, "CurrentFile"), kFolder + "\\b.bmp");
  EXPECT_EQ(app.RecentList[1].file, "");
  EXPECT_EQ(app.settings.Pos, "1");
  EXPECT_EQ(app.settings.Style, "0");
  EXPECT_EQ(Reads("b") + Reads("c"), 2) << "each picture read once";
  Tick();
  EXPECT_EQ(Shown(), (std::vector<Bgr>{kRed, kGreen}));
  // Two ticks make two desktop calls: the monitors share one bitmap and one call per tick.
  EXPECT_EQ(host.desktop.calls.size(), 2u);
  EXPECT_TRUE(RotationRunning(app));
}

TEST_F(EachMonitorRotationTest, OffOrOnOneMonitorEveryMonitorShowsTheOnePicture) {
  struct Case {
    const char* rule;
    const char* each;
    std::vector<Monitor> monitors;
  } cases[] = {{"off, two monitors", "false", host.desktop.monitors},
               {"on, one monitor", "true", {Screen({0, 0, 80, 40}, true)}}};
  for (const Case& c : cases) {
    app.settings.Timers_EachMonitor = c.each;
    // The pictures are tiny, so Magnify is on to let the single picture reach the middle of both
    // monitors.
    app.settings.Magnify = "true";
    host.desktop.monitors = c.monitors;
    // Enabling again restarts the round, which is why the second case expects b's green too and
    // not c's blue.
    Enable();
    Tick();
    for (const Bgr& colour : Shown()) EXPECT_EQ(colour, kGreen) << c.rule;
  }
}

TEST_F(EachMonitorRotationTest, AShuffledRoundShowsEveryPictureOnceAcrossTheMonitors) {
  host.files.AddFile(kFolder + "\\d.bmp", testing::MakeBmp(Picture(8, 4, kWhite)));
  app.settings.Timers_Order = "1";
  Enable();
  // A vector of the three channel bytes has an ordering, which std::set needs.
  std::set<std::vector<uint8_t>> seen;
  // Four pictures on two monitors take exactly two ticks. Four colours are inserted in all, so a
  // size of 4 leaves no room for a repeat.
  for (int tick = 0; tick < 2; ++tick) {
    Tick();
    for (const Bgr& colour : Shown()) seen.insert({colour.b, colour.g, colour.r});
  }
  EXPECT_EQ(seen.size(), 4u);
}

TEST_F(EachMonitorRotationTest, ABadFileGivesItsMonitorTheNextPicture) {
  host.files.AddFile(kFolder + "\\c.bmp", "not a picture");
  Enable();
  Tick();
  // The second monitor's turn falls on c, which does not decode, so it gets a, the next in the
  // round. No message may appear for it.
  EXPECT_EQ(Shown(), (std::vector<Bgr>{kGreen, kRed}));
  EXPECT_TRUE(host.ui.messages.empty());
}

TEST_F(EachMonitorRotationTest, TheMonitorsChangingKeepWhatEachShows) {
  Enable();
  Tick();
  ASSERT_TRUE(WatchMonitorChanges(app));
  // The second monitor grows and a third comes: it shows a picture again
  // until the next tick.
  host.ChangeMonitors(
      {Screen({0, 0, 80, 40}, true), Screen({80, 0, 160, 40}), Screen({160, 0, 200, 40})});
  // The change itself only starts this timer; the redraw comes when it fires.
  ASSERT_NE(app.MonitorsSettleId, 0u);
  ASSERT_TRUE(host.ui.FireTimer(app.MonitorsSettleId));
  // The third monitor has no picture of its own yet and repeats the first one's green. This uses
  // up no turn: the next tick goes on after c with a, b and c.
  EXPECT_EQ(Shown(), (std::vector<Bgr>{kGreen, kBlue, kGreen}));
  Tick();
  EXPECT_EQ(Shown(), (std::vector<Bgr>{kRed, kGreen, kBlue}));
  // Any other apply is one picture for all again, the next change too.
  host.files.AddFile("E:\\other.bmp", testing::MakeBmp(Picture(8, 4, kWhite)));
  host.store.Save(kAppName, kSettingsSection, "Magnify", "true");
  app.settings.Magnify = "true";
  ASSERT_TRUE(ApplyWallpaper(app, "15", "E:\\other.bmp"));
  // These remembered pictures are what a monitor change redraws from. Once they are cleared, the
  // change below spreads the white picture over both monitors.
  EXPECT_TRUE(app.MonitorPictures.empty());
  host.ChangeMonitors({Screen({0, 0, 80, 40}, true), Screen({80, 0, 160, 40})});
  ASSERT_TRUE(host.ui.FireTimer(app.MonitorsSettleId));
  EXPECT_EQ(Shown(), (std::vector<Bgr>{kWhite, kWhite}));
}

}  // namespace
}  // namespace quillobe
