// Start-up: the command line and the single-instance rule.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/Main.h"
#include "app/MainForm.h"
#include "app/Settings.h"
#include "platform/memory/MemoryHost.h"
#include "support/TestPictures.h"

namespace quillobe {
namespace {

bool Logged(const MemoryHost& host, const std::string& line) {
  return std::find(host.ui.log.begin(), host.ui.log.end(), line) != host.ui.log.end();
}

using testing::MakeBmp;
using testing::MakeGradient;

TEST(MainTest, CommandLineCases) {
  struct Case {
    const char* name;
    const char* commandLine;
    bool applied;
  } cases[] = {
      {"quoted path with a blank", "\"C:\\My Pictures\\a.jpg\"", true},
      {"unquoted path", "C:\\My Pictures\\a.jpg", true},
      {"upper-case JPG", "C:\\My Pictures\\a.JPG", true},
      {"bmp", "C:\\My Pictures\\a.bmp", true},
      {"two quoted paths", "\"C:\\My Pictures\\a.jpg\" \"C:\\My Pictures\\a.bmp\"", false},
      {"mixed-case Jpg", "C:\\My Pictures\\a.Jpg", true},
      {"jpeg", "C:\\My Pictures\\a.jpeg", true},
      {"gif", "C:\\My Pictures\\a.gif", true},
      {"txt", "C:\\My Pictures\\a.txt", false},
      {"missing file", "C:\\My Pictures\\none.jpg", false},
      {"empty", "", false},
  };
  const auto bmp = MakeBmp(MakeGradient(4, 3));
  for (const Case& c : cases) {
    MemoryHost host;
    for (const char* name : {"a.jpg", "a.JPG", "a.bmp", "a.Jpg", "a.jpeg", "a.gif", "a.txt"}) {
      host.files.AddFile(std::string("C:\\My Pictures\\") + name, bmp);
    }
    host.commandLine = c.commandLine;
    EXPECT_EQ(Main(host), 0);
    EXPECT_EQ(host.desktop.calls.size(), c.applied ? 1u : 0u) << c.name;
    EXPECT_TRUE(host.ui.messages.empty()) << c.name;
    EXPECT_TRUE(Logged(host, "AddNotifyIcon MainForm"));
    EXPECT_TRUE(host.ui.loopRan) << "the first instance stays resident";
    EXPECT_FALSE(Logged(host, "DeleteNotifyIcon MainForm"));
  }
}

TEST(MainTest, SecondInstanceAppliesThenEnds) {
  MemoryHost host;
  host.files.AddFile("C:\\a.bmp", MakeBmp(MakeGradient(4, 3)));
  host.commandLine = "\"C:\\a.bmp\"";
  host.anotherInstance = true;
  EXPECT_EQ(Main(host), 0);
  ASSERT_EQ(host.desktop.calls.size(), 1u);
  EXPECT_EQ(host.desktop.calls[0].path, "C:\\Program Files\\Quillobe\\temp.bmp");
  EXPECT_TRUE(Logged(host, "AddNotifyIcon MainForm"));
  EXPECT_TRUE(Logged(host, "DeleteNotifyIcon MainForm"));
  EXPECT_TRUE(host.ui.quit);
  EXPECT_FALSE(host.ui.loopRan);
}

// Several files chosen at once: the first becomes the wallpaper and one
// message names the others, at most ten of them.
TEST(MainTest, SeveralPathsApplyTheFirstAndNameTheRest) {
  struct Case {
    const char* name;
    size_t leftOver;
    bool second;
  } cases[] = {{"two files", 1, false}, {"two files, second start", 1, true}, {"many", 25, true}};
  for (const Case& c : cases) {
    MemoryHost host;
    host.files.AddFile("C:\a.bmp", MakeBmp(MakeGradient(4, 3)));
    host.commandLine = "C:\a.bmp";
    for (size_t i = 0; i < c.leftOver; ++i) {
      host.argumentsLeftOver.push_back("C:\b" + std::to_string(i) + ".jpg");
    }
    host.anotherInstance = c.second;
    EXPECT_EQ(Main(host), 0) << c.name;
    ASSERT_EQ(host.desktop.calls.size(), 1u) << c.name;
    EXPECT_EQ(host.store.Get(kAppName, kSettingsSection, "CurrentFile"), "C:\a.bmp");
    ASSERT_EQ(host.ui.messages.size(), 1u) << c.name;
    const std::string& text = host.ui.messages[0].text;
    EXPECT_EQ(host.ui.messages[0].caption, "クイロブ");
    EXPECT_TRUE(text.starts_with("壁紙にできるのは一度に1つの画像だけです。")) << text;
    EXPECT_NE(text.find("\nC:\b0.jpg"), std::string::npos) << text;
    EXPECT_EQ(text.find("C:\a.bmp"), std::string::npos) << text;
    EXPECT_EQ(text.find("C:\b10.jpg"), std::string::npos) << text;
    EXPECT_EQ(text.find("ほか 15 個") != std::string::npos, c.leftOver == 25) << text;
  }
}

// The folder menus list whole picture folders; a second start, which never
// shows them, does not make them.
TEST(MainTest, OnlyTheResidentInstanceListsThePictureFolders) {
  for (const bool second : {false, true}) {
    MemoryHost host;
    host.files.AddFile("C:\\a.bmp", MakeBmp(MakeGradient(4, 3)));
    host.files.AddFile(host.files.PicturesFolder() + "\\trip\\b.jpg", "jpeg");
    host.commandLine = "C:\\a.bmp";
    host.anotherInstance = second;
    EXPECT_EQ(Main(host), 0);
    EXPECT_EQ(host.desktop.calls.size(), 1u);
    const bool listed = std::any_of(
        host.files.listed.begin(), host.files.listed.end(),
        [](const std::string& folder) { return folder.find("pictures") != std::string::npos; });
    EXPECT_EQ(listed, !second) << (second ? "second instance" : "first instance");
  }
}

// A relative path on the command line names a file of the current folder,
// and is stored as the full path that names it from anywhere.
TEST(MainTest, ARelativeCommandLinePathIsStoredInFull) {
  MemoryHost host;
  host.files.currentFolder = "D:\\here";
  host.files.AddFile("D:\\here\\a.bmp", MakeBmp(MakeGradient(4, 3)));
  host.commandLine = "a.bmp";
  host.anotherInstance = true;
  EXPECT_EQ(Main(host), 0);
  EXPECT_EQ(host.store.Get(kAppName, kSettingsSection, "CurrentFile"), "D:\\here\\a.bmp");
}

// A second instance whose apply failed says so by its exit code.
TEST(MainTest, ASecondInstanceWhoseApplyFailedEndsWithAnError) {
  struct Case {
    const char* name;
    bool failSaves;
    const char* file;
  } cases[] = {{"the settings cannot be stored", true, "C:\\a.bmp"},
               {"a broken picture", false, "C:\\bad.bmp"},
               {"no such file", false, "C:\\none.bmp"}};
  for (const Case& c : cases) {
    MemoryHost host;
    host.files.AddFile("C:\\a.bmp", MakeBmp(MakeGradient(4, 3)));
    host.files.AddFile("C:\\bad.bmp", "BM not a bitmap");
    host.store.failSaves = c.failSaves;
    host.commandLine = c.file;
    host.anotherInstance = true;
    EXPECT_EQ(Main(host), 1) << c.name;
    EXPECT_TRUE(host.desktop.calls.empty()) << c.name;
  }
}

// A second start that sets its picture stops the resident's rotation, as
// every other apply does; one whose apply failed, or that had no picture,
// leaves it going.
TEST(MainTest, ASecondStartThatAppliesStopsTheResidentsRotation) {
  struct Case {
    const char* name;
    const char* commandLine;
    int code;
    bool stops;
  } cases[] = {{"a picture applied", "C:\\a.bmp", 0, true},
               {"a broken picture", "C:\\bad.bmp", 1, false},
               {"no such file", "C:\\none.bmp", 1, false},
               {"no picture", "", 0, false}};
  const auto bmp = MakeBmp(MakeGradient(4, 3));
  for (const Case& c : cases) {
    MemoryHost resident;
    resident.files.AddFile("D:\\rot\\r1.bmp", bmp);
    resident.files.AddFile("D:\\rot\\r2.bmp", bmp);
    resident.store.Save(kAppName, kSettingsSection, "Timers_Folder", "D:\\rot\\");
    MemoryHost second;
    second.session = resident.session;
    second.anotherInstance = true;
    second.files.AddFile("C:\\a.bmp", bmp);
    second.files.AddFile("C:\\bad.bmp", "BM not a bitmap");
    second.commandLine = c.commandLine;
    bool looped = false;
    resident.ui.duringLoop = [&] {
      looped = true;
      // The rotation turned on in the settings dialog, as a user does.
      resident.ui.popupAnswers.push_back(ui::MenuChoice{"mnu_setting", -1});
      resident.ui.ViewOf("MainForm")->form.UserMouseMove(kWmRButtonDown);
      ASSERT_NE(resident.ui.ViewOf("OpsForm"), nullptr);
      ui::Form& dialog = resident.ui.ViewOf("OpsForm")->form;
      dialog.UserClick("Chk_04");
      dialog.UserClick("cmdOK");
      ASSERT_EQ(resident.ui.timers.size(), 1u) << c.name;
      const uint32_t timer = resident.ui.timers.begin()->first;

      EXPECT_EQ(Main(second), c.code) << c.name;
      EXPECT_EQ(second.session->stopsAsked, c.stops ? 1 : 0) << c.name;
      EXPECT_EQ(resident.ui.timers.empty(), c.stops) << c.name;
      // The next tick changes the wallpaper only when the rotation goes on.
      EXPECT_EQ(resident.ui.FireTimer(timer), !c.stops) << c.name;
      EXPECT_EQ(resident.desktop.calls.size(), c.stops ? 0u : 1u) << c.name;
    };
    EXPECT_EQ(Main(resident), 0) << c.name;
    EXPECT_TRUE(looped) << c.name;
    // An ended resident hears no later start.
    EXPECT_FALSE(second.TellResidentToStopRotation()) << c.name;
  }
}

// "--next" from a command line reaches the resident: its rotation changes at
// once and runs on. With the rotation off it changes nothing; with no
// resident the start says so and fails.
TEST(MainTest, NextFromACommandLineMovesTheResidentsRotationOn) {
  const auto bmp = MakeBmp(MakeGradient(4, 3));
  for (const bool rotating : {true, false}) {
    MemoryHost resident;
    for (const char* name : {"D:\\rot\\r1.bmp", "D:\\rot\\r2.bmp", "D:\\rot\\r3.bmp"}) {
      resident.files.AddFile(name, bmp);
    }
    resident.store.Save(kAppName, kSettingsSection, "Timers_Folder", "D:\\rot\\");
    resident.store.Save(kAppName, kSettingsSection, "Timers_Resume", "true");
    resident.store.Save(kAppName, kSettingsSection, "Timers_Enabled", rotating ? "true" : "false");
    MemoryHost second;
    second.session = resident.session;
    second.anotherInstance = true;
    second.commandLine = "--next";
    resident.ui.duringLoop = [&] {
      EXPECT_EQ(resident.ui.timers.size(), rotating ? 1u : 0u);
      EXPECT_EQ(Main(second), 0);
      EXPECT_EQ(resident.desktop.calls.size(), rotating ? 1u : 0u);
      EXPECT_EQ(resident.store.Get(kAppName, kSettingsSection, "CurrentFile"),
                rotating ? "D:\\rot\\r2.bmp" : "");
      EXPECT_EQ(resident.ui.timers.size(), rotating ? 1u : 0u) << "the rotation runs on";
      EXPECT_TRUE(second.desktop.calls.empty());
      EXPECT_TRUE(second.ui.messages.empty());
    };
    EXPECT_EQ(Main(resident), 0);
    EXPECT_EQ(second.session->nextsAsked, 1);
    // Once the resident has ended, nobody hears it.
    EXPECT_EQ(Main(second), 1);
    ASSERT_EQ(second.ui.messages.size(), 1u);
    EXPECT_NE(second.ui.messages[0].text.find("常駐していない"), std::string::npos);
  }
}

// A path that names nothing to apply is explained in one line on stderr, by
// the first instance and the second alike; a picture that would not load
// has had its message box instead.
TEST(MainTest, APathThatNamesNothingToApplyIsExplainedOnStderr) {
  struct Case {
    const char* name;
    const char* commandLine;
    const char* said;  // empty: nothing on stderr
  } cases[] = {
      {"not a picture's name", "C:\\a.txt",
       "quillobe: \"C:\\a.txt\" は壁紙にしません。壁紙にするのは名前が jpg, jpeg, jpe, jfif, "
       "bmp, dib, avif, gif, heic, heif, png, svg, webp で終わるファイルだけです "
       "(大文字でも小文字でも)。\n"},
      {"missing file", "C:\\none.jpg",
       "quillobe: \"C:\\none.jpg\" は壁紙にしません。そのファイルはないか、読めません。\n"},
      {"damaged picture", "C:\\bad.bmp", ""},
  };
  for (const Case& c : cases) {
    for (bool second : {false, true}) {
      MemoryHost host;
      host.files.AddFile("C:\\a.txt", MakeBmp(MakeGradient(4, 3)));
      host.files.AddFile("C:\\bad.bmp", "BM not a bitmap");
      host.commandLine = c.commandLine;
      host.anotherInstance = second;
      ::testing::internal::CaptureStderr();
      const int code = Main(host);
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said) << c.name;
      EXPECT_EQ(code, second ? 1 : 0) << c.name;
      EXPECT_EQ(host.ui.messages.size(), c.said[0] == '\0' ? 1u : 0u) << c.name;
    }
  }
}

}  // namespace
}  // namespace quillobe
