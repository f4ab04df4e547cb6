// The timed rotation on the in-memory host: the tick order, one timer at a
// time, the stop by any other apply, and folders that give nothing to show.
// Ticks are fired by hand; nothing waits for time to pass.
#include <gtest/gtest.h>

#include "app/App.h"
#include "platform/memory/MemoryHost.h"
#include "sources/TimedRotation.h"
#include "support/TestPictures.h"
#include "wallpaper/ApplyWallpaper.h"

namespace quillobe {
namespace {

using testing::MakeBmp;
using testing::MakeGradient;
using testing::MakeJpeg;

const std::string kFolder = "E:\\rotate";

class TimedRotationTest : public ::testing::Test {
 protected:
  TimedRotationTest() : app(host) {
    LoadSettings(app);
    host.files.AddFolder(kFolder);
  }
  // Enables the rotation on `folder` as the dialog's Apply does.
  void Enable(const std::string& folder, int32_t intervalMs = 10000) {
    app.settings.Timers_Folder = folder;
    app.settings.Timers_FolderName = folder;
    app.settings.Timers_Interval = intervalMs;
    app.TimerEnabled = "true";
    ASSERT_TRUE(SaveTimerSettings(app));
  }
  uint32_t OnlyTimer() {
    EXPECT_EQ(host.ui.timers.size(), 1u);
    return host.ui.timers.empty() ? 0 : host.ui.timers.begin()->first;
  }
  // One tick; the file it applied, or "" when it applied none.
  std::string Tick() {
    const size_t before = host.desktop.calls.size();
    EXPECT_TRUE(host.ui.FireTimer(OnlyTimer()));
    if (host.desktop.calls.size() == before) return "";
    return host.store.Get(kAppName, kSettingsSection, "CurrentFile");
  }
  MemoryHost host;
  App app;
  std::vector<uint8_t> bmp = MakeBmp(MakeGradient(4, 3));
  std::vector<uint8_t> jpg = MakeJpeg(MakeGradient(4, 3));
};

TEST_F(TimedRotationTest, TicksApplyTheSecondFileFirstThenWrap) {
  // Made in this order: the JPEG files still come before the BMP ones.
  host.files.AddFile(kFolder + "\\c.bmp", bmp);
  host.files.AddFile(kFolder + "\\a.jpg", jpg);
  host.files.AddFile(kFolder + "\\b.jpg", jpg);
  host.files.AddFolder(kFolder + "\\sub.jpg");
  Enable(kFolder, 30000);

  EXPECT_EQ(host.ui.timers.at(OnlyTimer()).periodMs, 30000u);
  EXPECT_EQ(app.TimerFileList.files, (std::vector<std::string>{"a.jpg", "b.jpg", "c.bmp"}));
  for (const char* expected : {"b.jpg", "c.bmp", "a.jpg", "b.jpg"}) {
    EXPECT_EQ(Tick(), kFolder + "\\" + expected);
  }
  // A tick is no other source: the rotation goes on, and adds no history.
  EXPECT_EQ(host.ui.timers.size(), 1u);
  EXPECT_EQ(app.RecentList[1].file, "");
  EXPECT_TRUE(host.ui.messages.empty());
}

// The other formats follow the JPEG and BMP files, by their names; a
// picture is applied by its content whatever its name says.
TEST_F(TimedRotationTest, TheOtherFormatsFollowInTheirNamesOrder) {
  host.files.AddFile(kFolder + "\\e.webp", bmp);
  host.files.AddFile(kFolder + "\\c.bmp", bmp);
  host.files.AddFile(kFolder + "\\d.PNG", jpg);
  host.files.AddFile(kFolder + "\\f.txt", bmp);
  host.files.AddFile(kFolder + "\\a.jpeg", jpg);
  Enable(kFolder, 30000);
  EXPECT_EQ(app.TimerFileList.files,
            (std::vector<std::string>{"a.jpeg", "c.bmp", "d.PNG", "e.webp"}));
  for (const char* expected : {"c.bmp", "d.PNG", "e.webp", "a.jpeg"}) {
    EXPECT_EQ(Tick(), kFolder + "\\" + expected);
  }
  EXPECT_TRUE(host.ui.messages.empty());
}

TEST_F(TimedRotationTest, ASingleFileIsAppliedAtEveryTick) {
  host.files.AddFile(kFolder + "\\only.bmp", bmp);
  Enable(kFolder + "\\");  // a trailing separator is not doubled
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Tick(), kFolder + "\\only.bmp");
}

TEST_F(TimedRotationTest, AnotherSourceStopsTheRotationButLeavesItEnabled) {
  host.files.AddFile(kFolder + "\\a.bmp", bmp);
  host.files.AddFile(kFolder + "\\b.bmp", bmp);
  host.files.AddFile("E:\\other.bmp", bmp);
  Enable(kFolder);
  const uint32_t timer = OnlyTimer();

  ApplyWallpaper(app, "0", "E:\\other.bmp");
  EXPECT_TRUE(host.ui.timers.empty());
  EXPECT_FALSE(host.ui.FireTimer(timer));
  EXPECT_TRUE(app.TimerFileList.files.empty());
  EXPECT_EQ(app.TimerEnabled, "true");

  // The dialog's next OK starts it again from the second file.
  ASSERT_TRUE(SaveTimerSettings(app));
  EXPECT_EQ(Tick(), kFolder + "\\b.bmp");
}

// A tick that had to wait while a second start applied its picture leaves
// that picture alone; the start's request then stops the rotation.
TEST_F(TimedRotationTest, ATickThatWaitedForAnotherInstancesApplyGivesWay) {
  host.files.AddFile(kFolder + "\\a.bmp", bmp);
  host.files.AddFile(kFolder + "\\b.bmp", bmp);
  Enable(kFolder);
  const std::string theirs = "F:\\theirs.jpg";
  host.files.beforeLockHeld = [&] {
    ASSERT_TRUE(host.store.Save(kAppName, kSettingsSection, "CurrentFile", theirs));
  };
  EXPECT_EQ(Tick(), "");
  EXPECT_EQ(host.store.Get(kAppName, kSettingsSection, "CurrentFile"), theirs);
  EXPECT_FALSE(host.files.Exists(app.WorkingBitmapPath()));
  EXPECT_TRUE(host.ui.messages.empty());
  // With nobody else applying, the next tick goes on.
  EXPECT_EQ(Tick(), kFolder + "\\a.bmp");
}

TEST_F(TimedRotationTest, ApplyingTwiceRunsOneTimerFromTheStart) {
  host.files.AddFile(kFolder + "\\a.bmp", bmp);
  host.files.AddFile(kFolder + "\\b.bmp", bmp);
  host.files.AddFile(kFolder + "\\c.bmp", bmp);
  Enable(kFolder);
  EXPECT_EQ(Tick(), kFolder + "\\b.bmp");
  Enable(kFolder, 20000);
  EXPECT_EQ(host.ui.timers.at(OnlyTimer()).periodMs, 20000u);
  EXPECT_EQ(Tick(), kFolder + "\\b.bmp");

  app.TimerEnabled = "false";
  ASSERT_TRUE(SaveTimerSettings(app));
  EXPECT_TRUE(host.ui.timers.empty());
  // What was chosen is stored; the on/off choice never is.
  for (const char* key : {"Timers_Folder", "Timers_FolderName", "Timers_Interval", "ShowRecent"}) {
    EXPECT_FALSE(host.store.Get(kAppName, kSettingsSection, key).empty()) << key;
  }
  EXPECT_EQ(host.store.Get(kAppName, kSettingsSection, "Timers_Interval"), "20000");
  EXPECT_EQ(host.store.Get(kAppName, kSettingsSection, "TimerEnabled"), "");
}

TEST_F(TimedRotationTest, AFolderWithoutImagesTicksWithoutApplyingAndStaysOn) {
  host.files.AddFile(kFolder + "\\notes.txt", std::string("x"));
  Enable(kFolder);
  EXPECT_TRUE(app.TimerFileList.files.empty());
  EXPECT_EQ(Tick(), "");
  EXPECT_EQ(Tick(), "");
  EXPECT_EQ(host.ui.timers.size(), 1u);
  EXPECT_TRUE(host.ui.messages.empty());
}

TEST_F(TimedRotationTest, AListedFileThatWentIsSkippedWithinTheSameTick) {
  host.files.AddFile(kFolder + "\\a.bmp", bmp);
  host.files.AddFile(kFolder + "\\b.bmp", bmp);
  host.files.AddFile(kFolder + "\\c.bmp", bmp);
  Enable(kFolder);
  ASSERT_TRUE(host.files.DeleteFile(kFolder + "\\b.bmp"));
  EXPECT_EQ(Tick(), kFolder + "\\c.bmp");
  EXPECT_EQ(Tick(), kFolder + "\\a.bmp");
  EXPECT_TRUE(host.ui.messages.empty());
  EXPECT_EQ(host.ui.timers.size(), 1u);
}

TEST_F(TimedRotationTest, ABadFolderGivesAnEmptyList) {
  host.files.AddFile("E:\\file.bmp", bmp);
  for (const char* folder : {"E:\\gone", "E:\\file.bmp", ""}) {
    SCOPED_TRACE(folder);
    Enable(folder);
    EXPECT_TRUE(app.TimerFileList.files.empty());
    EXPECT_EQ(Tick(), "");
    EXPECT_TRUE(host.ui.messages.empty());
  }
}

TEST_F(TimedRotationTest, AFolderOfMoreThan32767ImagesIsGoneThroughWholeInItsOrder) {
  // 40,000 names: the jpg ones first, then the bmp ones.
  for (int i = 0; i < 20000; ++i) {
    host.files.AddFile(kFolder + "\\b" + std::to_string(i) + ".bmp", bmp);
    host.files.AddFile(kFolder + "\\j" + std::to_string(i) + ".jpg", bmp);
  }
  Enable(kFolder);
  ASSERT_EQ(app.TimerFileList.files.size(), 40000u);
  EXPECT_EQ(app.TimerFileList.files[19999], "j19999.jpg");
  EXPECT_EQ(app.TimerFileList.files[20000], "b0.bmp");
  app.TimerFileList.index = 32766;
  EXPECT_EQ(Tick(), kFolder + "\\b12767.bmp");
  EXPECT_EQ(Tick(), kFolder + "\\b12768.bmp");
  app.TimerFileList.index = 39998;
  EXPECT_EQ(Tick(), kFolder + "\\b19999.bmp");
  EXPECT_EQ(Tick(), kFolder + "\\j0.jpg");
}

}  // namespace
}  // namespace quillobe
