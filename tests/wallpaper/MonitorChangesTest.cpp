// The wallpaper fitted again when the monitors change: one apply for a
// burst of reports, after a short wait, the source read once, nothing else
// of the run touched.
#include <gtest/gtest.h>

#include <vector>

#include "app/App.h"
#include "platform/memory/MemoryHost.h"
#include "sources/TimedRotation.h"
#include "support/TestPictures.h"
#include "wallpaper/ApplyWallpaper.h"
#include "wallpaper/MonitorChanges.h"

namespace quillobe {
namespace {

constexpr Bgr kDesk{165, 110, 58};
constexpr Bgr kTop{0, 0, 255};
constexpr Bgr kBottom{255, 0, 0};
const std::string kSource = "E:\\a.bmp";
const std::string kSourceKey = "e:\\a.bmp";

Monitor Screen(WorkArea bounds, bool primary = false) {
  return Monitor{bounds, bounds, primary, 0, {}};
}

Picture TwoHalves() {
  Picture p(40, 20, kTop);
  for (int32_t y = 10; y < 20; ++y) {
    for (int32_t x = 0; x < 40; ++x) p.Set(x, y, kBottom);
  }
  return p;
}

class MonitorChangesTest : public ::testing::Test {
 protected:
  MonitorChangesTest() : app(host) {
    host.store.Save(kAppName, kSettingsSection, "Magnify", "true");
    LoadSettings(app);
    host.files.AddFile(kSource, testing::MakeBmp(TwoHalves()));
    host.desktop.monitors = {Screen({0, 0, 120, 80}, true)};
    EXPECT_TRUE(ApplyWallpaper(app, "15", kSource));
    EXPECT_TRUE(WatchMonitorChanges(app));
    reads = host.files.opens[kSourceKey];
    calls = host.desktop.calls.size();
  }
  // The one timer that gathers the burst, fired as the system would.
  void Settle() {
    ASSERT_EQ(host.ui.timers.size(), 1u);
    EXPECT_EQ(host.ui.timers.begin()->second.periodMs, kMonitorsSettleMs);
    host.ui.FireTimer(host.ui.timers.begin()->first);
    EXPECT_TRUE(host.ui.timers.empty()) << "the wait is over once fitted";
  }
  Picture Temp() { return testing::ReadBmpBytes(*host.files.Bytes(app.WorkingBitmapPath())); }
  int Reads() { return host.files.opens[kSourceKey] - reads; }
  MemoryHost host;
  App app;
  int reads = 0;
  size_t calls = 0;
};

TEST_F(MonitorChangesTest, ABurstOfReportsIsOneApplyToTheNewLayout) {
  host.ui.clockMs += 1;
  // A second monitor plugged in beside the first: the system reports it thrice.
  host.ChangeMonitors({Screen({0, 0, 120, 80}, true), Screen({120, 0, 200, 60})}, 3);
  EXPECT_EQ(host.desktop.calls.size(), calls) << "nothing before the burst has settled";
  Settle();
  EXPECT_EQ(Reads(), 1);
  ASSERT_EQ(host.desktop.calls.size(), calls + 1);
  EXPECT_EQ(host.desktop.calls.back().path, app.WorkingBitmapPath());
  const Picture fitted = Temp();
  ASSERT_EQ(fitted.width, 200);
  ASSERT_EQ(fitted.height, 80);
  // 120 x 80 at scale 3: rows 10-69; 80 x 60 at scale 2: rows 10-49.
  const struct {
    int32_t x, y;
    Bgr expected;
  } probes[] = {{60, 9, kDesk},   {60, 10, kTop},   {60, 69, kBottom},
                {160, 9, kDesk},  {160, 10, kTop},  {160, 49, kBottom},
                {160, 50, kDesk}, {160, 70, kDesk}, {199, 20, kTop}};
  for (const auto& p : probes) EXPECT_EQ(fitted.At(p.x, p.y), p.expected) << p.x << "," << p.y;
  EXPECT_EQ(host.store.Get(kAppName, kSettingsSection, "CurrentFile"), kSource);

  // The monitor unplugged again: back to the one work area.
  host.ChangeMonitors({Screen({0, 0, 120, 80}, true)}, 2);
  Settle();
  EXPECT_EQ(Temp().width, 120);
  EXPECT_EQ(Reads(), 2);
}

TEST_F(MonitorChangesTest, AReportThatChangedNothingAppliesNothing) {
  host.ChangeMonitors(host.desktop.monitors, 2);
  Settle();
  EXPECT_EQ(host.desktop.calls.size(), calls);
  EXPECT_EQ(Reads(), 0);
}

TEST_F(MonitorChangesTest, TheRotationRunsOnAndTheHistoryStaysAsItWas) {
  host.files.AddFolder("E:\\rot");
  host.files.AddFile("E:\\rot\\r.bmp", testing::MakeBmp(TwoHalves()));
  app.settings.Timers_Folder = "E:\\rot";
  app.TimerEnabled = "true";
  TimerCommand(app, "initialize");
  const uint32_t rotation = app.TimerId;
  const auto history = app.RecentList;
  host.ChangeMonitors({Screen({0, 0, 60, 40}, true)});
  ASSERT_EQ(host.ui.timers.size(), 2u);
  host.ui.FireTimer(app.MonitorsSettleId);
  EXPECT_EQ(app.TimerId, rotation);
  EXPECT_TRUE(RotationRunning(app));
  EXPECT_EQ(Temp().width, 60);
  for (size_t i = 0; i < history.size(); ++i) EXPECT_EQ(app.RecentList[i].file, history[i].file);
}

TEST_F(MonitorChangesTest, ACopyAsItIsIsOnlyHandedToTheDesktopAgain) {
  host.store.Save(kAppName, kSettingsSection, "Magnify", "false");
  app.settings.Magnify = "false";
  ASSERT_TRUE(ApplyWallpaper(app, "15", kSource));
  reads = host.files.opens[kSourceKey];
  calls = host.desktop.calls.size();
  const std::vector<uint8_t> before = *host.files.Bytes(app.WorkingBitmapPath());
  host.ChangeMonitors({Screen({0, 0, 60, 40}, true)});
  Settle();
  EXPECT_EQ(Reads(), 0);
  EXPECT_EQ(host.desktop.calls.size(), calls + 1);
  EXPECT_EQ(*host.files.Bytes(app.WorkingBitmapPath()), before);
}

// A later start applied its picture with the settings as stored, which the
// resident's record does not know: the refit follows what is shown.
TEST_F(MonitorChangesTest, ALaterStartsPictureIsRefittedAsItWasApplied) {
  struct Case {
    const char* rule;
    const char* stored;    // Magnify as the later start had it
    const char* resident;  // ... and as the resident's record has it
    int32_t screenWidth, tempWidth;
  } cases[] = {{"fitted: fitted again, still tiled", "true", "false", 60, 60},
               {"copied: the same bitmap in the style it was given", "false", "true", 70, 40}};
  for (const Case& c : cases) {
    host.store.Save(kAppName, kSettingsSection, "Magnify", c.stored);
    app.settings.Magnify = c.stored;
    ASSERT_TRUE(ApplyWallpaper(app, "15", kSource)) << c.rule;
    host.registry.SetRaw("Control Panel\\Desktop", "TileWallpaper", kRegSz, "1");
    app.settings.Magnify = c.resident;
    app.settings.Pos = "0";
    host.ChangeMonitors({Screen({0, 0, c.screenWidth, 40}, true)});
    Settle();
    EXPECT_EQ(Temp().width, c.tempWidth) << c.rule;
    EXPECT_EQ(host.registry.Value("Control Panel\\Desktop", "TileWallpaper"), "1") << c.rule;
    EXPECT_EQ(app.settings.Magnify, c.resident) << "the record is left as it was: " << c.rule;
  }
}

// Another start applied its picture while the refit waited for the apply
// lock: the old picture is not fitted over it.
TEST_F(MonitorChangesTest, ARefitThatWaitedForAnotherStartsApplyGivesWay) {
  const std::string theirs = "F:\\theirs.jpg";
  host.files.beforeLockHeld = [&] {
    ASSERT_TRUE(host.store.Save(kAppName, kSettingsSection, "CurrentFile", theirs));
  };
  const std::vector<uint8_t> before = *host.files.Bytes(app.WorkingBitmapPath());
  host.ChangeMonitors({Screen({0, 0, 60, 40}, true)});
  Settle();
  host.files.beforeLockHeld = nullptr;
  EXPECT_EQ(host.store.Get(kAppName, kSettingsSection, "CurrentFile"), theirs);
  EXPECT_EQ(*host.files.Bytes(app.WorkingBitmapPath()), before);
  EXPECT_EQ(host.desktop.calls.size(), calls);
}

TEST_F(MonitorChangesTest, AGonePictureLeavesTheWallpaperAndSaysNothing) {
  ASSERT_TRUE(host.files.DeleteFile(kSource));
  const std::vector<uint8_t> before = *host.files.Bytes(app.WorkingBitmapPath());
  host.ChangeMonitors({Screen({0, 0, 60, 40}, true)});
  Settle();
  EXPECT_TRUE(host.ui.messages.empty());
  EXPECT_EQ(*host.files.Bytes(app.WorkingBitmapPath()), before);
}

TEST_F(MonitorChangesTest, TheWatchEndsWithTheResident) {
  host.ChangeMonitors({Screen({0, 0, 60, 40}, true)});
  StopWatchingMonitorChanges(app);
  EXPECT_FALSE(host.WatchingMonitors());
  EXPECT_TRUE(host.ui.timers.empty());
}

}  // namespace
}  // namespace quillobe
