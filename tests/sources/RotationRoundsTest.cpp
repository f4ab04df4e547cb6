// The rotation as people use it, on the in-memory host: shuffled rounds over
// a seeded random source, the place kept across a restart, the first change
// after a restart, sleep and clock jumps on the injected clock, bad files,
// subfolders, and "next". A restart is a second App on the same host.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "app/App.h"
#include "app/MainForm.h"
#include "platform/memory/MemoryHost.h"
#include "sources/RotationRound.h"
#include "sources/TimedRotation.h"
#include "support/TestPictures.h"
#include "wallpaper/ApplyWallpaper.h"

namespace quillobe {
namespace {

using testing::MakeBmp;
using testing::MakeGradient;

// Tick cuts this prefix off the stored path, and the kept-place texts near the end spell the same
// folder out literally, so a change here has to be made there too.
const std::string kFolder = "E:\\rotate";
// In milliseconds. The expected periods in the restart table are worked out from it, such as 10000
// - 3000 = 7000.
constexpr int32_t kInterval = 10000;

class RotationRoundsTest : public ::testing::Test {
 protected:
  // The folder has to be there before the first start. The members below are already built when
  // this body runs, so Start can use host and seed.
  RotationRoundsTest() {
    host.files.AddFolder(kFolder);
    Start();
  }
  // A start of the program: settings, the main window, a resumed rotation.
  void Start() {
    // The host outlives each App, so a timer left by the last run would stay in host.ui.timers and
    // OnlyTimer would then count two.
    if (app) StopTimer(*app);  // the last run ended
    app = std::make_unique<App>(host);
    LoadSettings(*app);
    EXPECT_TRUE(LoadMainForm(*app));
    // Seeded before the resume, so that a round shuffled while resuming comes out the same in
    // every run of the test.
    app->TimerFileList.random.seed(seed);
    ResumeRotation(*app);
  }
  void AddPictures(int count) {
    for (int i = 0; i < count; ++i) Add("p" + std::to_string(i) + ".bmp");
  }
  // The name may hold a subfolder, and the content is BMP data whatever the extension says.
  void Add(const std::string& name) { host.files.AddFile(kFolder + "\\" + name, bmp); }
  // The dialog's Apply with the timer ticked.
  void Enable(const char* order, const char* resume, const char* subfolders = "false") {
    // SaveTimerSettings both stores these values and starts the rotation, so a second Enable
    // begins again with a newly read list. The ASSERT at the end leaves only this helper; the
    // calling test goes on.
    Settings& s = app->settings;
    s.Timers_Folder = kFolder;
    s.Timers_FolderName = kFolder;
    s.Timers_Interval = kInterval;
    s.Timers_Order = order;
    s.Timers_Resume = resume;
    s.Timers_Subfolders = subfolders;
    app->TimerEnabled = "true";
    ASSERT_TRUE(SaveTimerSettings(*app));
  }
  // Checks on every use that exactly one timer runs. It returns a value, so it can't use ASSERT;
  // with no timer it yields 0 after recording the failure.
  uint32_t OnlyTimer() {
    EXPECT_EQ(host.ui.timers.size(), 1u);
    return host.ui.timers.empty() ? 0 : host.ui.timers.begin()->first;
  }
  uint32_t Period() { return host.ui.timers.empty() ? 0 : host.ui.timers.begin()->second.periodMs; }
  // One tick; the name it applied, or "" when it applied none.
  std::string Tick() {
    // Whether the tick applied something is judged by the desktop calls, since CurrentFile keeps
    // its old value when nothing was applied. The name then comes from that setting:
    // "E:\rotate\p1.bmp" loses 9 + 1 characters and gives "p1.bmp", while a picture in a subfolder
    // keeps its "sub\" part.
    const size_t before = host.desktop.calls.size();
    EXPECT_TRUE(host.ui.FireTimer(OnlyTimer()));
    EXPECT_LE(host.desktop.calls.size(), before + 1) << "more than one change in a tick";
    if (host.desktop.calls.size() == before) return "";
    const std::string current = host.store.Get(kAppName, kSettingsSection, "CurrentFile");
    return current.substr(kFolder.size() + 1);
  }
  bool NextShown() { return app->mainForm->Menu("mnu_next").Visible(); }

  // The order matters: host is declared before app, so the App is destroyed first, while the host
  // it works on still exists.
  uint64_t seed = 1;
  MemoryHost host;
  std::unique_ptr<App> app;
  std::vector<uint8_t> bmp = MakeBmp(MakeGradient(4, 3));
};

TEST_F(RotationRoundsTest, ShuffledRoundsShowEveryPictureOnceAndNeverRepeatAcrossTheirSeam) {
  AddPictures(5);
  for (uint64_t s : {1u, 2u, 3u, 42u, 1000u}) {
    SCOPED_TRACE(s);
    // Seeded before Enable, so that the seed governs the whole run from its first shuffle.
    app->TimerFileList.random.seed(s);
    Enable("1", "false");
    // Empty for each seed, so the seam check means nothing in the first round and compares real
    // names in the five after it.
    std::string last;
    std::vector<std::string> firsts;
    for (int round = 0; round < 6; ++round) {
      std::set<std::string> seen;
      for (int i = 0; i < 5; ++i) {
        const std::string shown = Tick();
        ASSERT_FALSE(shown.empty());
        EXPECT_TRUE(seen.insert(shown).second) << "repeated in a round: " << shown;
        if (i == 0) {
          EXPECT_NE(shown, last) << "a round began with the last of the one before";
          firsts.push_back(shown);
        }
        last = shown;
      }
      EXPECT_EQ(seen.size(), 5u);
    }
    // Random, not one order again and again.
    EXPECT_GT(std::set<std::string>(firsts.begin(), firsts.end()).size(), 1u);
  }
}

// With two pictures and p1 on the desktop, p0 is the only right beginning. A plain shuffle would
// put p1 first about half the time, so passing all 20 seeds by luck is a chance of about one in a
// million.
TEST_F(RotationRoundsTest, AFreshRoundDoesNotBeginWithTheWallpaperShown) {
  AddPictures(2);
  for (uint64_t s = 1; s <= 20; ++s) {
    app->TimerFileList.random.seed(s);
    // This apply also stops the rotation left by the seed before, so each Enable starts from p1 as
    // the wallpaper shown.
    ASSERT_TRUE(ApplyWallpaper(*app, "15", kFolder + "\\p1.bmp"));
    Enable("1", "false");
    EXPECT_EQ(Tick(), "p0.bmp") << s;
  }
}

TEST_F(RotationRoundsTest, ARestartGoesOnMidRoundWithoutShowingAPictureTwice) {
  AddPictures(5);
  Enable("1", "true");
  // A braced list is evaluated from left to right, so these are the first two ticks in order. The
  // three after the restart must all be new names, which makes 2 + 3 = 5.
  std::set<std::string> seen{Tick(), Tick()};
  host.ui.clockMs += 3000;
  Start();
  EXPECT_TRUE(RotationRunning(*app));
  EXPECT_EQ(app->TimerEnabled, "true");
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(seen.insert(Tick()).second);
  EXPECT_EQ(seen.size(), 5u);
}

// Name order begins with the second file, so p1 and p2 are shown before the restart. Going on
// gives p3 and then wraps to p0; a lost place would give p1 again.
TEST_F(RotationRoundsTest, NameOrderResumesAfterThePictureShownLast) {
  AddPictures(4);
  Enable("0", "true");
  EXPECT_EQ(Tick(), "p1.bmp");
  EXPECT_EQ(Tick(), "p2.bmp");
  Start();
  EXPECT_EQ(Tick(), "p3.bmp");
  EXPECT_EQ(Tick(), "p0.bmp");
}

struct FirstChangeRow {
  const char* rule;
  // Signed, because the clock can also be set back. The wait is the interval less this value, kept
  // between 1000 and 10000: 3000 leaves 7000, 25000 would leave -15000 and gives 1000, and an hour
  // back would leave 3610000 and gives 10000.
  int64_t clockMovedMs;  // between the last change and the restart
  uint32_t firstPeriodMs;
};

TEST_F(RotationRoundsTest, TheFirstChangeAfterARestartIsDueOneIntervalAfterTheLast) {
  const FirstChangeRow rows[] = {
      {"part of the interval gone: the rest of it", 3000, 7000},
      {"no time gone: a whole interval", 0, 10000},
      {"the interval passed while off: soon after the start", 25000, 1000},
      {"days off: soon, once", 3LL * 24 * 3600 * 1000, 1000},
      {"the clock set back: no later than one interval", -3600 * 1000, 10000},
  };
  AddPictures(3);
  for (const FirstChangeRow& row : rows) {
    SCOPED_TRACE(row.rule);
    // The rows share one host. Enabling again drops the place the last row kept, which is why
    // every row sees p1 first.
    Enable("0", "true");
    EXPECT_EQ(Tick(), "p1.bmp");
    host.ui.clockMs += row.clockMovedMs;
    Start();
    EXPECT_EQ(Period(), row.firstPeriodMs);
    EXPECT_EQ(Tick(), "p2.bmp");
    // Then one interval apart.
    EXPECT_EQ(Period(), static_cast<uint32_t>(kInterval));
  }
}

TEST_F(RotationRoundsTest, SleepAndClockJumpsGiveOneChangeAndTheNextOneIntervalLater) {
  AddPictures(3);
  Enable("1", "true");
  // The jumps add up on one clock: two days on, an hour back, a year on, then none as the plain
  // case. A year in milliseconds doesn't fit 32 bits, hence the LL.
  const int64_t jumps[] = {2LL * 24 * 3600 * 1000, -3600 * 1000, 365LL * 24 * 3600 * 1000, 0};
  std::set<std::string> seen;
  for (int64_t jump : jumps) {
    host.ui.clockMs += jump;
    const size_t before = host.desktop.calls.size();
    seen.insert(Tick());
    EXPECT_EQ(host.desktop.calls.size(), before + 1);
    EXPECT_EQ(Period(), static_cast<uint32_t>(kInterval));
    EXPECT_EQ(host.ui.timers.size(), 1u);
  }
  // A restart after the clock went back a year waits one interval, no more.
  host.ui.clockMs -= 365LL * 24 * 3600 * 1000;
  // The last change now lies a year ahead of the clock, so the time left has to be cut down to one
  // interval.
  Start();
  EXPECT_EQ(Period(), static_cast<uint32_t>(kInterval));
}

TEST_F(RotationRoundsTest, WithoutResumeAStartLeavesTheRotationOffAndKeepsNoPlace) {
  AddPictures(3);
  Enable("1", "false");
  Tick();
  // Stores the rotation as running, so that the resume setting alone is what keeps it off after
  // the start.
  host.store.Save(kAppName, kSettingsSection, "Timers_Enabled", "true");
  Start();
  EXPECT_FALSE(RotationRunning(*app));
  EXPECT_EQ(app->TimerEnabled, "false");
  EXPECT_FALSE(host.files.CanOpenForReading(RotationStatePath(*app)));
  EXPECT_FALSE(NextShown());
}

TEST_F(RotationRoundsTest, AnotherSourceStopsItAndTheStopIsWhatTheNextStartKeeps) {
  AddPictures(3);
  Enable("0", "true");
  EXPECT_EQ(host.store.Get(kAppName, kSettingsSection, "Timers_Enabled"), "true");
  // Applying from elsewhere touches two separate values: TimerEnabled in memory stays ticked,
  // while the stored Timers_Enabled, which the next start goes by, becomes "false".
  ASSERT_TRUE(ApplyWallpaper(*app, "15", kFolder + "\\p0.bmp"));
  EXPECT_FALSE(RotationRunning(*app));
  EXPECT_EQ(app->TimerEnabled, "true");  // the dialog still shows it ticked
  EXPECT_EQ(host.store.Get(kAppName, kSettingsSection, "Timers_Enabled"), "false");
  Start();
  EXPECT_FALSE(RotationRunning(*app));
  // Exit is no stop: the rotation comes back.
  Enable("0", "true");
  // Closing the window leaves the stored value at "true", unlike the stop above.
  UnloadMainForm(*app);
  Start();
  EXPECT_TRUE(RotationRunning(*app));
}

TEST_F(RotationRoundsTest, FilesAddedJoinAtTheNextRoundAndFilesGoneAreSkipped) {
  AddPictures(4);
  Enable("1", "false");
  std::set<std::string> round{Tick()};
  // Added after the round's first tick, so it must wait for the next round.
  Add("new.bmp");
  std::string gone;
  // Picks a name this round has not shown yet; deleting one already shown would not test the
  // skipping.
  for (const std::string& name : app->TimerFileList.files) {
    if (!round.contains(name)) gone = name;
  }
  ASSERT_TRUE(host.files.DeleteFile(kFolder + "\\" + gone));
  // The round's three others; the gone one is passed over.
  for (int i = 0; i < 2; ++i) round.insert(Tick());
  EXPECT_EQ(round.size(), 3u);
  EXPECT_FALSE(round.contains("new.bmp"));
  EXPECT_FALSE(round.contains(gone));
  std::set<std::string> next;
  for (int i = 0; i < 4; ++i) next.insert(Tick());
  EXPECT_TRUE(next.contains("new.bmp"));
  EXPECT_FALSE(next.contains(gone));
  EXPECT_TRUE(host.ui.messages.empty());
}

TEST_F(RotationRoundsTest, AListOfBadFilesChangesNothingAndSaysSoOnce) {
  host.files.AddFile(kFolder + "\\a.jpg", std::string("not a picture"));
  host.files.AddFile(kFolder + "\\b.bmp", std::string("BM broken"));
  Add("c.bmp");
  for (const char* order : {"0", "1"}) {
    SCOPED_TRACE(order);
    host.ui.messages.clear();
    Enable(order, "false");
    // Deleted only after Enable has listed it, so the list holds two unreadable files and one
    // missing one. Four ticks without a picture must still give a single message.
    ASSERT_TRUE(host.files.DeleteFile(kFolder + "\\c.bmp"));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Tick(), "");
    EXPECT_EQ(host.ui.messages.size(), 1u);
    EXPECT_TRUE(RotationRunning(*app));
    // Once a picture is there again, the rotation shows it (shuffled, from
    // the next round on), and a later list of bad files is told again.
    Add("c.bmp");
    std::string shown = Tick();
    // Shuffled, the first tick may only finish a round that no longer reaches c.bmp, so a second
    // one is allowed.
    if (shown.empty()) shown = Tick();
    EXPECT_EQ(shown, "c.bmp");
    ASSERT_TRUE(host.files.DeleteFile(kFolder + "\\c.bmp"));
    EXPECT_EQ(Tick(), "");
    EXPECT_EQ(host.ui.messages.size(), 2u);
    // Put back so that the next order can list it and delete it again.
    Add("c.bmp");
  }
}

TEST_F(RotationRoundsTest, SubfoldersJoinAfterTheFoldersOwnPictures) {
  Add("b.bmp");
  Add("a.jpg");
  host.files.AddFolder(kFolder + "\\sub");
  Add("sub\\c.jpg");
  host.files.AddFolder(kFolder + "\\sub\\deeper");
  Add("sub\\deeper\\d.bmp");
  // Subfolders are off by default here, so the same tree is listed first without them and then
  // with them.
  Enable("0", "false");
  EXPECT_EQ(app->TimerFileList.files, (std::vector<std::string>{"a.jpg", "b.bmp"}));
  Enable("0", "false", "true");
  EXPECT_EQ(app->TimerFileList.files,
            (std::vector<std::string>{"a.jpg", "b.bmp", "sub\\c.jpg", "sub\\deeper\\d.bmp"}));
  // Ticks begin with the second entry, so a.jpg would be the last of the four.
  EXPECT_EQ(Tick(), "b.bmp");
  EXPECT_EQ(Tick(), "sub\\c.jpg");
  EXPECT_EQ(Tick(), "sub\\deeper\\d.bmp");
}

TEST_F(RotationRoundsTest, NextChangesAtOnceAndTheRotationRunsOn) {
  AddPictures(3);
  EXPECT_FALSE(NextShown());
  // With no rotation running there is nothing to move on, and the call says so by returning false.
  EXPECT_FALSE(NextWallpaper(*app));
  Enable("0", "false");
  EXPECT_TRUE(NextShown());
  const size_t before = host.desktop.calls.size();
  // The click takes p1, the second file, so the tick below must give p2. A click that left the
  // place alone would make the tick show p1 again.
  app->mainForm->UserClick("mnu_next");
  EXPECT_EQ(host.desktop.calls.size(), before + 1);
  EXPECT_TRUE(RotationRunning(*app));
  EXPECT_EQ(Period(), static_cast<uint32_t>(kInterval));
  EXPECT_EQ(Tick(), "p2.bmp");  // the place moved on
  EXPECT_TRUE(app->RecentList[1].file.empty());
  ASSERT_TRUE(ApplyWallpaper(*app, "15", kFolder + "\\p0.bmp"));
  EXPECT_FALSE(NextShown());
}

TEST_F(RotationRoundsTest, AKeptPlaceThatIsNotOursStartsAFreshRound) {
  AddPictures(3);
  // In turn: an empty file, foreign text, an index beyond the list, an index that is no number, a
  // last name cut off without its line end, and a well-formed place for another folder.
  const std::string kept[] = {
      "",
      "something else\n",
      "Quillobe timer round 1\nfolder=E:\\rotate\norder=1\nsubfolders=false\nindex=9\n"
      "changed=0\n\np0.bmp\n",
      "Quillobe timer round 1\nfolder=E:\\rotate\norder=1\nsubfolders=false\nindex=x\n"
      "changed=0\n\np0.bmp\n",
      "Quillobe timer round 1\nfolder=E:\\rotate\norder=1\nsubfolders=false\nindex=0\n"
      "changed=0\n\np0.bmp\np1.b",
      "Quillobe timer round 1\nfolder=E:\\other\norder=1\nsubfolders=false\nindex=0\n"
      "changed=0\n\nq.bmp\n",
  };
  Enable("1", "true");
  for (const std::string& text : kept) {
    SCOPED_TRACE(text);
    // Replaces the state file just before the start that reads it, so each text is met by a fresh
    // App.
    host.files.AddFile(RotationStatePath(*app), text);
    Start();
    EXPECT_TRUE(RotationRunning(*app));
    std::vector<std::string> files = app->TimerFileList.files;
    // The fresh round is shuffled, so the names are sorted before they are compared.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"p0.bmp", "p1.bmp", "p2.bmp"}));
    // Stands before the first entry: nothing of the fresh round has been shown.
    EXPECT_EQ(app->TimerFileList.index, -1);
  }
}

}  // namespace
}  // namespace quillobe
