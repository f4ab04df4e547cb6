// Shortcut and ShowHelp on the in-memory host's shell: the shortcut files
// made, found and removed, failures reported, and the help page found.
#include <gtest/gtest.h>

#include <functional>

#include "app/App.h"
#include "platform/memory/MemoryHost.h"
#include "settings/Help.h"
#include "settings/Shortcuts.h"

namespace quillobe {
namespace {

// Both links are spelled from the in-memory shell's own folder constants. The target "startup"
// must lead to this file and "send" to the one below.
const std::string kStartupLink = std::string(MemoryShell::kStartupFolder) + "\\クイロブ.lnk";
const std::string kSendToLink =
    std::string(MemoryShell::kSendToFolder) + "\\壁紙にする(画像のみ).lnk";
const std::string kExe = "C:\\Program Files\\Quillobe\\quillobe.exe";

// Each test gets its own host and App. The host is declared first because members are built in
// declaration order and app is constructed from it.
class ShortcutTest : public ::testing::Test {
 protected:
  ShortcutTest() : app(host) { LoadSettings(app); }
  MemoryHost host;
  App app;
};

// Both targets go through the same cycle on one host: absent, made, found, removed, absent, then
// made twice. The links made for "startup" are still there while "send" runs.
TEST_F(ShortcutTest, MakeCheckKillAndMakeTwice) {
  struct Case {
    const char* target;
    std::string file;
    const char* description;
  } cases[] = {
      {"startup", kStartupLink, "壁紙ユーティリティー"},
      {"send", kSendToLink, "bmp,jpgファイルを壁紙に設定します。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_FALSE(Shortcut(app, c.target, "check"));
    EXPECT_TRUE(Shortcut(app, c.target, "make"));
    EXPECT_TRUE(host.files.Exists(c.file));
    EXPECT_TRUE(Shortcut(app, c.target, "check"));
    const ShortcutInfo& info = host.shell.written.at(c.file);
    EXPECT_EQ(info.target, kExe);
    EXPECT_EQ(info.description, c.description);
    // The hotkey is the same for both targets, so it stands here and not in the table.
    EXPECT_EQ(info.hotkey, "CTRL+SHIFT+W");

    EXPECT_TRUE(Shortcut(app, c.target, "kill"));
    EXPECT_FALSE(host.files.Exists(c.file));
    EXPECT_FALSE(Shortcut(app, c.target, "check"));

    // The count is taken afresh for each target because earlier makes add to it. For "startup" it
    // is 1 after the first make and must end at 3. For "send" it is 4 and must end at 6. So a make
    // over an existing link writes again and is not skipped.
    const int writes = host.shell.writes;
    EXPECT_TRUE(Shortcut(app, c.target, "make"));
    EXPECT_TRUE(Shortcut(app, c.target, "make"));
    EXPECT_EQ(host.shell.writes, writes + 2);
    // Cutting one past the last backslash keeps the separator on the folder. One *.lnk in the
    // listing shows that the second make replaced the file and did not add a numbered copy.
    const std::string folder = c.file.substr(0, c.file.rfind('\\') + 1);
    EXPECT_EQ(host.files.ListFolder(folder, "*.lnk").size(), 1u);
  }
  // Removing what is not there leaves it not there.
  EXPECT_TRUE(Shortcut(app, "startup", "kill"));
  // The loop left the startup link in place, so the kill above removes a real file. This one finds
  // nothing and must still return true.
  EXPECT_TRUE(Shortcut(app, "startup", "kill"));
}

// Targets and modes must match exactly, letter case included.
TEST_F(ShortcutTest, OtherModesAndTargetsChangeNothing) {
  // A real link is made first, so that a wrong mode such as "delete" has something it could remove
  // by mistake.
  EXPECT_TRUE(Shortcut(app, "send", "make"));
  // The first entry spells out std::pair to let the compiler deduce the element type. The bare
  // braces after it convert to that type.
  for (auto [target, mode] : {std::pair{"send", "Make"},
                              {"send", ""},
                              {"send", "delete"},
                              {"Startup", "make"},
                              {"", "check"},
                              {"sendto", "kill"}}) {
    SCOPED_TRACE(std::string(target) + " " + mode);
    EXPECT_FALSE(Shortcut(app, target, mode));
  }
  // The one write is the make at the start of the test, so none of the refused calls reached the
  // shell's writer.
  EXPECT_EQ(host.shell.writes, 1);
  EXPECT_TRUE(host.files.Exists(kSendToLink));
  EXPECT_FALSE(host.files.Exists(kStartupLink));
}

TEST_F(ShortcutTest, AShortcutThatCannotBeWrittenOrRemovedIsReported) {
  host.files.FailWritesTo(kStartupLink);
  EXPECT_FALSE(Shortcut(app, "startup", "make"));
  // After the failed make, check must not find a link either: no partial file may stay behind.
  EXPECT_FALSE(Shortcut(app, "startup", "check"));

  // Read-only does not hide the link from check, but it must stop kill and leave the file where it
  // is.
  host.files.AddFile(kSendToLink, std::string("link"), kFileAttributeReadOnly);
  EXPECT_TRUE(Shortcut(app, "send", "check"));
  EXPECT_FALSE(Shortcut(app, "send", "kill"));
  EXPECT_TRUE(host.files.Exists(kSendToLink));

  // No known folder: nothing can be found, made or removed.
  host.shell.noFolders = true;
  // The read-only link from above still exists here, so check returns false because the folder is
  // unknown, not because the file is gone.
  for (const char* mode : {"make", "check", "kill"}) EXPECT_FALSE(Shortcut(app, "send", mode));
}

// A shortcut that cannot be made or removed comes with its path and what is
// in the way, else the system's reason.
TEST_F(ShortcutTest, AShortcutNotDoneSaysWhereAndWhy) {
  // The table's one [&] lambda refers to this string. That is fine because the lambdas run inside
  // this test, while the string is alive.
  const std::string sendTo = MemoryShell::kSendToFolder;
  const struct {
    const char* name;
    const char* mode;
    std::function<void(MemoryHost&)> arrange;
    std::string why;
  } cases[] = {
      {"a folder where the shortcut goes", "make",
       [](MemoryHost& h) { h.files.AddFolder(kSendToLink); },
       "\"" + kSendToLink + "\" はフォルダです。"},
      {"a folder to remove", "kill", [](MemoryHost& h) { h.files.AddFolder(kSendToLink); },
       "\"" + kSendToLink + "\" はフォルダです。"},
      {"a read-only shortcut to remove", "kill",
       [](MemoryHost& h) {
         h.files.AddFile(kSendToLink, std::string("link"), kFileAttributeReadOnly);
       },
       "\"" + kSendToLink + "\" は読み取り専用です。"},
      {"a file where a folder should be", "make",
       [&](MemoryHost& h) { h.files.AddFile(sendTo, std::string("a file")); },
       "\"" + sendTo + "\" がフォルダではなくファイルなので、\"" + kSendToLink +
           "\" を作れません。"},
      {"a write that fails", "make", [](MemoryHost& h) { h.files.FailWritesTo(kSendToLink); },
       "\"" + kSendToLink +
           "\" "
           "に書き込みできません（読み取り専用か、書き込めない場所にあるか、ディスクがいっぱいです"
           "）。"},
      {"no known folder", "make", [](MemoryHost& h) { h.shell.noFolders = true; },
       "ショートカットを置くフォルダが見つかりません。"},
  };
  for (const auto& c : cases) {
    // Each case has its own host, so a folder or read-only file placed for one cannot be in the
    // way of the next. The fixture's host and app are not touched.
    MemoryHost fresh;
    App freshApp(fresh);
    c.arrange(fresh);
    std::string why;
    EXPECT_FALSE(Shortcut(freshApp, "send", c.mode, &why)) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
  }
}

TEST_F(ShortcutTest, HelpOpensThePageInTheProgramFolder) {
  const std::string page = "C:\\Program Files\\Quillobe\\helpweb\\index.htm";
  host.files.AddFile(page, std::string("<html>"));
  ShowHelp(app);
  // Comparing the whole vector also proves that the page was opened exactly once.
  EXPECT_EQ(host.shell.opened, std::vector<std::string>{page});
  EXPECT_TRUE(host.ui.messages.empty());
}

TEST_F(ShortcutTest, HelpPrefersThePageBesideTheExecutable) {
  const std::string beside = "D:\\build\\helpweb\\index.htm";
  const std::string inProgramFolder = "C:\\Program Files\\Quillobe\\helpweb\\index.htm";
  host.shell.programFile = "D:\\build\\quillobe.exe";
  // No page exists anywhere on this host yet. The program folder's path is the fallback and comes
  // back without its file being there.
  EXPECT_EQ(HelpPagePath(app), inProgramFolder);  // none beside it
  host.files.AddFile(beside, std::string("<html>"));
  EXPECT_EQ(HelpPagePath(app), beside);
  // An executable in the drive root is the edge case for joining paths: "D:\" already ends in a
  // backslash, and the result must not have two.
  host.shell.programFile = "D:\\quillobe.exe";
  host.files.AddFile("D:\\helpweb\\index.htm", std::string("<html>"));
  EXPECT_EQ(HelpPagePath(app), "D:\\helpweb\\index.htm");
}

TEST_F(ShortcutTest, HelpFindsThePagesOfAnInstalledPackage) {
  host.shell.programFile = "C:\\usr\\bin\\quillobe";
  const std::string installed = "C:\\usr\\share\\quillobe\\helpweb\\index.htm";
  host.files.AddFile(installed, std::string("<html>"));
  EXPECT_EQ(HelpPagePath(app), installed);
  // Pages beside the executable still come first.
  host.files.AddFile("C:\\usr\\bin\\helpweb\\index.htm", std::string("<html>"));
  EXPECT_EQ(HelpPagePath(app), "C:\\usr\\bin\\helpweb\\index.htm");
}

TEST_F(ShortcutTest, HelpThatCannotBeOpenedIsSaid) {
  ShowHelp(app);  // no page: nothing is asked to open it
  EXPECT_TRUE(host.shell.opened.empty());
  host.files.AddFile("C:\\Program Files\\Quillobe\\helpweb\\index.htm", std::string("<html>"));
  host.shell.refuseOpen = true;  // no browser could be started
  ShowHelp(app);
  // The shell records a request even when it refuses it. One entry therefore means that the first
  // ShowHelp, without a page, never asked.
  EXPECT_EQ(host.shell.opened.size(), 1u);
  // One message came from each call, with the same text: a missing page and a refused open look
  // alike to the user. ASSERT stops the test here if the count is off, before the later index into
  // the list.
  ASSERT_EQ(host.ui.messages.size(), 2u);
  for (const MemoryUi::Message& message : host.ui.messages) {
    EXPECT_EQ(message.text,
              "ヘルプを開けませんでした。\nC:\\Program Files\\Quillobe\\helpweb\\index.htm");
    EXPECT_EQ(message.caption, "クイロブ");
  }
  // The shell's reason, where it has one.
  host.shell.failure = "\"opener\" が見つかりません";
  // The failure text has no closing mark of its own. The message puts it on a new line and adds
  // the Japanese full stop.
  ShowHelp(app);
  ASSERT_EQ(host.ui.messages.size(), 3u);
  EXPECT_EQ(host.ui.messages[2].text,
            "ヘルプを開けませんでした。\nC:\\Program Files\\Quillobe\\helpweb\\index.htm\n"
            "\"opener\" が見つかりません。");
}

}  // namespace
}  // namespace quillobe
