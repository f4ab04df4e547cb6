// The settings record: defaults on a first start, the round trip through
// the store, and the text and path routines.
#include <gtest/gtest.h>

#include "app/App.h"
#include "app/PathRoutines.h"
#include "app/Settings.h"
#include "platform/memory/MemoryHost.h"

namespace quillobe {
namespace {

// Drives LoadSettings and SaveSettings through a MemoryHost's store, and checks the quote,
// separator, name and path routines beside them. A settings test puts texts into host.store, or
// leaves it empty, and only then calls LoadSettings, which fills app.settings from it. What is
// saved lives in the host and not in the App, so a second App on the same host reads it back,
// while a new host starts with an empty store.
TEST(SettingsTest, FirstStartTakesEveryDefault) {
  MemoryHost host;
  App app(host);
  // Starts as the opposite of the value expected at the end, so the last check proves that
  // LoadSettings resets the flag.
  app.TimerEnabled = "true";
  LoadSettings(app);
  const std::string programFolder = "C:\\Program Files\\Quillobe\\";
  EXPECT_EQ(app.settings.foldername, programFolder);
  EXPECT_EQ(app.settings.displayname, programFolder);
  EXPECT_EQ(app.settings.Timers_Folder, programFolder);
  EXPECT_EQ(app.settings.Timers_FolderName, programFolder);
  EXPECT_EQ(app.settings.Pos, "0");
  EXPECT_EQ(app.settings.Style, "0");
  EXPECT_EQ(app.settings.Save, 0);
  EXPECT_EQ(app.settings.Magnify, "false");
  EXPECT_EQ(app.settings.NoMargin, "false");
  EXPECT_EQ(app.settings.ShowRecent, "false");
  EXPECT_EQ(app.settings.Timers_Interval, 1000);
  EXPECT_EQ(app.settings.Favrite_count, 0);
  EXPECT_EQ(app.TimerEnabled, "false");
}

TEST(SettingsTest, ProgramFolderAtADriveRootGetsNoSecondBackslash) {
  MemoryHost host;
  host.programFolder = "D:\\";
  App app(host);
  LoadSettings(app);
  // The separator is added only where the folder lacks one; adding it blindly would give two
  // backslashes here.
  EXPECT_EQ(app.settings.foldername, "D:\\");
}

TEST(SettingsTest, StoredTextsAreKeptAsTheyAre) {
  MemoryHost host;
  for (auto [key, text] :
       std::initializer_list<std::pair<const char*, const char*>>{{"foldername", "E:\\壁紙"},
                                                                  {"Pos", "1"},
                                                                  {"Style", "2"},
                                                                  {"Save", "3"},
                                                                  {"Magnify", "True"},
                                                                  {"NoMargin", "yes"},
                                                                  {"Timers_Interval", "60000"},
                                                                  {"ShowRecent", "true"},
                                                                  {"Favrite_count", "4"}}) {
    host.store.Save(kAppName, kSettingsSection, key, text);
  }
  App app(host);
  LoadSettings(app);
  // A stored folder comes back without a trailing backslash, unlike the default one: LoadSettings
  // adds nothing to it.
  EXPECT_EQ(app.settings.foldername, "E:\\壁紙");
  EXPECT_EQ(app.settings.Pos, "1");
  EXPECT_EQ(app.settings.Style, "2");
  EXPECT_EQ(app.settings.Save, 3);
  EXPECT_EQ(app.settings.Magnify, "True");  // kept, but not "true": the fit stays off
  EXPECT_EQ(app.settings.NoMargin, "yes");
  EXPECT_EQ(app.settings.Timers_Interval, 60000);
  EXPECT_EQ(app.settings.ShowRecent, "true");
  EXPECT_EQ(app.settings.Favrite_count, 4);
}

// The whole text must be a number that fits int32_t, with an optional sign: "12x" gives 1000
// rather than 12, one blank is enough to refuse " 7", and 99999999999 is beyond 2147483647. A
// negative number passes, so -5 is kept.
TEST(SettingsTest, NumbersThatAreNotWholeNumbersTakeTheirDefault) {
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {{"abc", 1000},         {"12x", 1000}, {"1.5", 1000}, {" 7", 1000},
               {"99999999999", 1000}, {"-5", -5},    {"+42", 42},   {"2147483647", 2147483647}};
  for (const Case& c : cases) {
    MemoryHost host;
    host.store.Save(kAppName, kSettingsSection, "Timers_Interval", c.text);
    App app(host);
    LoadSettings(app);
    EXPECT_EQ(app.settings.Timers_Interval, c.expected) << c.text;
  }
}

TEST(SettingsTest, SaveSettingsStoresItsKeysInOrderAndTheyLoadBack) {
  MemoryHost host;
  App app(host);
  LoadSettings(app);
  // Set after LoadSettings, which would otherwise replace these values with the defaults.
  app.settings.Pos = "0";
  app.settings.Style = "2";
  app.settings.Save = 3;
  app.settings.Magnify = "true";
  app.settings.NoMargin = "true";
  app.settings.ShowRecent = "true";
  app.settings.Favrite_count = 2;
  // The folder and its display name are passed in; the other seven values come from app.settings.
  SaveSettings(app, "F:\\Pics\\", "Pics");
  // The log must match entry for entry, so an added, dropped or moved key breaks this check. It
  // also shows that LoadSettings on an empty store writes no defaults back, since nothing stands
  // before foldername.
  EXPECT_EQ(host.store.saveLog,
            (std::vector<std::string>{"Settings/foldername", "Settings/displayname", "Settings/Pos",
                                      "Settings/Style", "Settings/Save", "Settings/Magnify",
                                      "Settings/NoMargin", "Settings/Favrite_count",
                                      "Settings/ShowRecent"}));
  EXPECT_EQ(host.store.Get(kAppName, kSettingsSection, "Save"), "3");

  App again(host);
  LoadSettings(again);
  EXPECT_EQ(again.settings.foldername, "F:\\Pics\\");
  EXPECT_EQ(again.settings.displayname, "Pics");
  EXPECT_EQ(again.settings.Style, "2");
  EXPECT_EQ(again.settings.Save, 3);
  EXPECT_EQ(again.settings.Magnify, "true");
  EXPECT_EQ(again.settings.NoMargin, "true");
  EXPECT_EQ(again.settings.ShowRecent, "true");
  EXPECT_EQ(again.settings.Favrite_count, 2);
  // The timer keys are not SaveSettings' to write.
  EXPECT_EQ(host.store.Get(kAppName, kSettingsSection, "Timers_Interval"), "");
}

// At most one quote goes from each end, and each end is judged by itself. A lone quote is both the
// first and the last character and must be removed once only. Quotes inside stay, so two quoted
// names in one text lose just the outer pair.
TEST(PathRoutinesTest, StripQuotes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"\"C:\\My Pictures\\a.jpg\"", "C:\\My Pictures\\a.jpg"},
      {"\"a.jpg\" \"b.jpg\"", "a.jpg\" \"b.jpg"},
      {"\"", ""},
      {"\"\"", ""},
      {"\"a.jpg", "a.jpg"},
      {"a.jpg\"", "a.jpg"},
      {"a\"b", "a\"b"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(StripQuotes(c.in), c.out) << c.in;
}

TEST(PathRoutinesTest, AddBackslash) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:\\", "C:\\"}, {"C:\\Pics\\", "C:\\Pics\\"}, {"C:\\Pics", "C:\\Pics\\"}, {"", "\\"}};
  // An empty folder becomes a lone separator, which names a root and not the current folder.
  for (const Case& c : cases) EXPECT_EQ(AddBackslash(c.in), c.out) << c.in;
  EXPECT_EQ(AddBackslash("/home/u", '/'), "/home/u/");
}

TEST(PathRoutinesTest, OnlyAPlainNameStaysInsideItsFolder) {
  // Near misses that must pass: console, COM10 and nul_x only begin like a device name, and a
  // leading dot is allowed.
  for (const char* name :
       {"no1.bmp", "夕焼け.bmp", "a.b.bmp", "console.bmp", "COM10.bmp", "nul_x", ".hidden"}) {
    EXPECT_TRUE(IsPlainFileName(name)) << name;
  }
  // Separators of either kind, a colon, wildcards, control characters and two dots in a row are
  // refused anywhere in the name. Windows drops a trailing dot or blank, so such a name would mean
  // another file. Device names count in any letter case and with an extension; the bytes C2 B9 are
  // a superscript 1 in UTF-8, which Windows also takes as a port digit.
  for (const char* name : {"",
                           "../../escaped.bmp",
                           "..\\..\\victim.txt",
                           "..",
                           ".",
                           "a..b",
                           "sub/no1.bmp",
                           "sub\\no1.bmp",
                           "C:victim.bmp",
                           "C:\\victim.bmp",
                           "/etc/passwd",
                           "\\\\server\\share",
                           "no1.bmp:stream",
                           "no1.bmp.",
                           "no1.bmp ",
                           "a\tb",
                           "a*.bmp",
                           "CON",
                           "nul.bmp",
                           "Nul .bmp",
                           "aux",
                           "PRN.txt",
                           "com1.bmp",
                           "LPT9",
                           "COM\xC2\xB9.bmp",
                           "CONOUT$"}) {
    EXPECT_FALSE(IsPlainFileName(name)) << name;
  }
}

TEST(PathRoutinesTest, FileExistsTurnsEveryFailureIntoFalse) {
  MemoryHost host;
  host.files.AddFile("C:\\a.jpg", "x");
  host.files.AddFile("C:\\locked.jpg", "x");
  host.files.Lock("C:\\locked.jpg");
  host.files.AddFolder("C:\\folder.jpg");
  EXPECT_TRUE(FileExists(host.files, "C:\\a.jpg"));
  EXPECT_TRUE(FileExists(host.files, "c:\\A.JPG"));
  EXPECT_FALSE(FileExists(host.files, "C:\\missing.jpg"));
  EXPECT_FALSE(FileExists(host.files, "C:\\folder.jpg"));
  EXPECT_FALSE(FileExists(host.files, "C:\\locked.jpg"));
  EXPECT_FALSE(FileExists(host.files, ""));
  // The length 10 keeps the NUL and the x behind the 8 characters of the path. Cut at the NUL, the
  // path would name the existing a.jpg and give true.
  EXPECT_FALSE(FileExists(host.files, std::string("C:\\a.jpg\0x", 10)));
}

TEST(PathRoutinesTest, WindowsFolderEndsWithBackslash) {
  MemoryHost host;
  EXPECT_EQ(GetWindowsFolder(host.files), "C:\\Windows\\");
}

}  // namespace
}  // namespace quillobe
