// The Linux shell: the Startup and SendTo shortcuts as desktop entries in
// the XDG folders, read back by GLib's own launcher, and documents opened
// through an argument vector without waiting for the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "ContractHost.h"
#include "app/App.h"
#include "linux/LinuxContract.h"
#include "platform/linux/LinuxShell.h"
#include "platform/linux/PosixFileSystem.h"
#include "platform/linux/XdgFolders.h"
#include "platform/linux/desktops/ProcessRunner.h"
#include "settings/Help.h"
#include "settings/Shortcuts.h"
#include "support/TestPictures.h"

// Runs the shell against XDG folders of the test's own and judges it by the files it leaves and by
// the arguments that started programs receive. Recorder scripts take the place of real programs:
// each writes down its arguments, and the test waits for that record before comparing it. One test
// starts the built program instead, and uses its instance lock to learn when it is ready. The
// fixture redirects the environment before a test body makes its host or shell, and environ hands
// the same variables on to the spawned program.
extern char** environ;

namespace {

using quillobe::ShortcutInfo;
using quillobe::ShortcutKind;

// The keys of the [Desktop Entry] group, values as written.
std::map<std::string, std::string> EntryKeys(const std::string& text) {
  std::map<std::string, std::string> keys;
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  // The group header has to be the very first line; empty text fails here too.
  EXPECT_EQ(line, "[Desktop Entry]");
  while (std::getline(lines, line)) {
    // Splits at the first equals sign, so a value may contain more of them: A=b=c gives the key A
    // and the value b=c. Lines without one are skipped.
    const size_t eq = line.find('=');
    if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

std::vector<std::string> VisibleEntries(const std::string& folder) {
  std::vector<std::string> names = contract::AllEntries(folder);
  std::erase_if(names, [](const std::string& name) { return name.starts_with('.'); });
  return names;
}

// Polls every 10 ms, because a launched program goes on by itself after its launcher has returned.
// Gives up with false after 10 seconds. It tests only that the file exists, so the writer must
// make it appear complete.
bool WaitForFile(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (access(path.c_str(), F_OK) != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Writes an executable script that records its own path and then its arguments, one per line, so a
// blank inside an argument does not split it. The lines go to a .tmp file that is renamed at the
// end, so WaitForFile cannot see half a record. The extra commands run after the rename, when the
// record can already be read. The record path stands in single quotes in the script and must not
// contain one itself.
std::string MakeRecorder(const std::string& path, const std::string& record,
                         const std::string& extra = "") {
  const std::string script =
      "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record +
      ".tmp'\nmv '" + record + ".tmp' '" + record + "'\n" + extra;
  EXPECT_TRUE(contract::WriteFileBytes(path, script));
  chmod(path.c_str(), 0755);
  return path;
}

class LinuxShellTest : public testing::Test {
 protected:
  // A member of the fixture, so it outlives the hosts and shells that a test body makes as locals.
  contract::ScopedXdgEnvironment env;
};

TEST_F(LinuxShellTest, ShortcutsAreDesktopEntriesMadeCheckedAndKilled) {
  auto host = contract::MakeLinuxHost();
  quillobe::App app(*host);
  const std::string startup = env.ConfigHome() + "/autostart/quillobe.desktop";
  const std::string sendTo = env.DataHome() + "/applications/quillobe-sendto.desktop";
  const std::string program = host->Shortcuts().ProgramFile();
  ASSERT_FALSE(program.empty());

  for (const char* target : {"startup", "send"}) {
    SCOPED_TRACE(target);
    EXPECT_FALSE(quillobe::Shortcut(app, target, "check"));
    EXPECT_TRUE(quillobe::Shortcut(app, target, "make"));
    EXPECT_TRUE(quillobe::Shortcut(app, target, "make"));  // replaces it
    EXPECT_TRUE(quillobe::Shortcut(app, target, "check"));
  }
  const auto start = EntryKeys(contract::ReadFileBytes(startup));
  EXPECT_EQ(start.at("Type"), "Application");
  EXPECT_EQ(start.at("Name"), "クイロブ");
  EXPECT_EQ(start.at("Comment"), "壁紙ユーティリティー");
  EXPECT_EQ(start.at("Exec"), "\"" + program + "\"");
  EXPECT_EQ(start.at("Icon"), quillobe::kFallbackIcon);
  EXPECT_EQ(start.count("MimeType"), 0u);
  const auto send = EntryKeys(contract::ReadFileBytes(sendTo));
  EXPECT_EQ(send.at("Name"), "壁紙にする(画像のみ)");
  EXPECT_EQ(send.at("Comment"), "bmp,jpgファイルを壁紙に設定します。");
  EXPECT_EQ(send.at("Exec"), "\"" + program + "\" %F");
  EXPECT_EQ(send.at("Icon"), quillobe::kFallbackIcon);
  // Its types are in the user's Open With list, where it follows others.
  EXPECT_EQ(send.count("MimeType"), 0u);
  // One entry each that a desktop reads (the writer's own files are hidden
  // and end in no ".desktop").
  EXPECT_EQ(VisibleEntries(env.ConfigHome() + "/autostart"),
            std::vector<std::string>{"quillobe.desktop"});
  EXPECT_EQ(VisibleEntries(env.DataHome() + "/applications"),
            std::vector<std::string>{"quillobe-sendto.desktop"});

  for (const char* target : {"startup", "send"}) {
    EXPECT_TRUE(quillobe::Shortcut(app, target, "kill"));
    EXPECT_FALSE(quillobe::Shortcut(app, target, "check"));
  }
  EXPECT_NE(access(startup.c_str(), F_OK), 0);
  EXPECT_NE(access(sendTo.c_str(), F_OK), 0);
}

// An installed program finds its icon in the hicolor theme beside it.
TEST_F(LinuxShellTest, EntriesNameTheInstalledIconElseTheThemes) {
  const std::string prefix = contract::MakeScratchFolder() + "usr";
  ASSERT_TRUE(quillobe::MakeFolders(prefix + "/share/icons/hicolor/48x48/apps", 0700));
  EXPECT_EQ(quillobe::EntryIcon(prefix + "/bin/quillobe"), quillobe::kFallbackIcon);
  ASSERT_TRUE(
      contract::WriteFileBytes(prefix + "/share/icons/hicolor/48x48/apps/quillobe.png", ""));
  EXPECT_EQ(quillobe::EntryIcon(prefix + "/bin/quillobe"), "quillobe");
}

// What the desktop reports as a type's opener, from GLib and from xdg-utils.
std::string Openers(const std::string& type) {
  const quillobe::ProcessResult gio = quillobe::RunProcess({"gio", "mime", type});
  const quillobe::ProcessResult xdg = quillobe::RunProcess({"xdg-mime", "query", "default", type});
  const std::string firstLine = gio.out.substr(0, gio.out.find('\n'));
  return "gio: " + firstLine + " | xdg-mime: " + xdg.out;
}

// The Open With entry is offered for JPEG and BMP files as soon as it is
// written, never becomes the opener of either (not even after a rebuilt
// MIME cache), and "kill" leaves the user's list byte for byte as it was.
TEST_F(LinuxShellTest, TheOpenWithEntryIsOfferedButNeverTheDefault) {
  // A system of our own: one viewer for JPEG and nothing for BMP.
  const std::string system = contract::MakeScratchFolder();
  ASSERT_TRUE(quillobe::MakeFolders(system + "share/applications", 0700));
  ASSERT_TRUE(contract::WriteFileBytes(system + "share/applications/viewer.desktop",
                                       "[Desktop Entry]\nType=Application\nName=Viewer\n"
                                       "Exec=/bin/true %F\nMimeType=image/jpeg;\n"));
  ASSERT_TRUE(contract::WriteFileBytes(system + "share/applications/mimeinfo.cache",
                                       "[MIME Cache]\nimage/jpeg=viewer.desktop;\n"));
  contract::ScopedVariable dataDirs("XDG_DATA_DIRS", system + "share");
  contract::ScopedVariable configDirs("XDG_CONFIG_DIRS", system + "etc");
  contract::ScopedVariable desktop("XDG_CURRENT_DESKTOP", "");
  contract::ScopedVariable session("DESKTOP_SESSION", "");
  // The user's own list, whose every line must stay.
  const std::string list = env.ConfigHome() + "/mimeapps.list";
  const std::string original =
      "# mine\n[Default Applications]\ntext/plain=vim.desktop\n\n"
      "[Added Associations]\ntext/plain=vim.desktop;\n";
  ASSERT_TRUE(quillobe::MakeFolders(env.ConfigHome(), 0700));
  ASSERT_TRUE(contract::WriteFileBytes(list, original));
  const std::string jpegBefore = Openers("image/jpeg");
  const std::string bmpBefore = Openers("image/bmp");
  ASSERT_NE(jpegBefore.find("viewer.desktop"), std::string::npos) << jpegBefore;

  auto host = contract::MakeLinuxHost();
  quillobe::App app(*host);
  ASSERT_TRUE(quillobe::Shortcut(app, "send", "make"));
  const std::string listed = contract::ReadFileBytes(list);
  ASSERT_TRUE(quillobe::Shortcut(app, "send", "make"));
  EXPECT_EQ(contract::ReadFileBytes(list), listed) << "a second make changes nothing";
  EXPECT_TRUE(listed.starts_with(original)) << listed;
  const quillobe::ProcessResult offered = quillobe::RunProcess({"gio", "mime", "image/jpeg"});
  EXPECT_NE(offered.out.find("quillobe-sendto.desktop"), std::string::npos) << offered.out;
  EXPECT_EQ(Openers("image/jpeg"), jpegBefore);
  EXPECT_EQ(Openers("image/bmp"), bmpBefore);
  // Whatever rebuilds the user's MIME cache.
  const quillobe::ProcessResult rebuilt =
      quillobe::RunProcess({"update-desktop-database", env.DataHome() + "/applications"});
  ASSERT_TRUE(rebuilt.Succeeded()) << rebuilt.err;
  EXPECT_EQ(Openers("image/jpeg"), jpegBefore);
  EXPECT_EQ(Openers("image/bmp"), bmpBefore);

  ASSERT_TRUE(quillobe::Shortcut(app, "send", "kill"));
  EXPECT_EQ(contract::ReadFileBytes(list), original);
  EXPECT_EQ(Openers("image/jpeg"), jpegBefore);

  // Without a list of the user's, the one made goes again with the entry.
  ASSERT_EQ(unlink(list.c_str()), 0);
  ASSERT_TRUE(quillobe::Shortcut(app, "send", "make"));
  EXPECT_EQ(Openers("image/jpeg"), jpegBefore);
  ASSERT_TRUE(quillobe::Shortcut(app, "send", "kill"));
  EXPECT_EQ(contract::ReadFileBytes(list).find_first_not_of('\n'), std::string::npos)
      << contract::ReadFileBytes(list);
}

// A list that cannot be read or replaced fails the make and writes no entry.
TEST_F(LinuxShellTest, AnOpenWithListThatCannotBeReadFailsTheMake) {
  auto host = contract::MakeLinuxHost();
  quillobe::App app(*host);
  ASSERT_TRUE(quillobe::MakeFolders(env.ConfigHome() + "/mimeapps.list", 0700));
  EXPECT_FALSE(quillobe::Shortcut(app, "send", "make"));
  EXPECT_FALSE(quillobe::Shortcut(app, "send", "check"));
}

TEST_F(LinuxShellTest, AShortcutThatCannotBeWrittenOrRemovedIsReported) {
  auto host = contract::MakeLinuxHost();
  quillobe::App app(*host);
  // The applications folder cannot be made: a file stands in its place.
  ASSERT_EQ(mkdir(env.DataHome().c_str(), 0700) == 0 || errno == EEXIST, true);
  ASSERT_TRUE(contract::WriteFileBytes(env.DataHome() + "/applications", "a file"));
  std::string why;
  EXPECT_FALSE(quillobe::Shortcut(app, "send", "make", &why));
  EXPECT_EQ(why, "\"" + env.DataHome() + "/applications\" がフォルダではなくファイルなので、\"" +
                     env.DataHome() + "/applications/quillobe-sendto.desktop\" を作れません。");
  EXPECT_FALSE(quillobe::Shortcut(app, "send", "check"));
  // Something that is not a file can neither be replaced nor removed as one.
  const std::string startup = env.ConfigHome() + "/autostart/quillobe.desktop";
  ASSERT_TRUE(quillobe::MakeFolders(startup + "/inside", 0700));
  for (const char* mode : {"kill", "make"}) {
    EXPECT_FALSE(quillobe::Shortcut(app, "startup", mode, &why));
    EXPECT_EQ(why, "\"" + startup + "\" はフォルダです。") << mode;
  }
  // A name longer than the system takes: the system's reason.
  contract::ScopedVariable deep("XDG_CONFIG_HOME", env.ConfigHome() + "/" + std::string(300, 'x'));
  EXPECT_FALSE(quillobe::Shortcut(app, "startup", "make", &why));
  EXPECT_TRUE(why.ends_with("\": パスが長すぎます。")) << why;
}

TEST_F(LinuxShellTest, AnExecutablePathWithBlanksQuotesAndDollarsStaysOneArgument) {
  // GLib reads the entry as every file manager does and starts the program.
  const std::string folder = contract::MakeScratchFolder() + "we ird \"q\" 's' $HOME `x` \\ end";
  ASSERT_TRUE(quillobe::MakeFolders(folder, 0700));
  // Kept out of the oddly named folder, whose single quotes would break the quoted record path in
  // the script.
  const std::string record = contract::MakeScratchFolder() + "argv.txt";
  const std::string program = MakeRecorder(folder + "/run me.sh", record);
  quillobe::PosixFileSystem files;
  quillobe::LinuxShell shell(files);
  const std::string entry = shell.ShortcutFile(ShortcutKind::SendTo, "壁紙にする(画像のみ)");
  ASSERT_TRUE(shell.WriteShortcut(ShortcutKind::SendTo, entry,
                                  ShortcutInfo{"壁紙にする(画像のみ)", "説明", "", program}));
  // The file need not exist, as only its name is passed on. A shell would split the name at the
  // blank and the semicolon and run the command in it, and a second expansion would replace the
  // %f.
  const std::string picture = "/tmp/a b;$(touch nothing) %f.jpg";
  const quillobe::ProcessResult launched = quillobe::RunProcess({"gio", "launch", entry, picture});
  ASSERT_TRUE(launched.Succeeded()) << launched.err;
  ASSERT_TRUE(WaitForFile(record));
  // The first line is the script's own path as it was started, which shows that the quoted Exec
  // value was read back to the exact file name.
  EXPECT_EQ(contract::ReadFileBytes(record), program + "\n" + picture + "\n");

  // Several files: one start with all of them, as the Send To menu does.
  ASSERT_EQ(unlink(record.c_str()), 0);
  const quillobe::ProcessResult two =
      quillobe::RunProcess({"gio", "launch", entry, "/tmp/one.jpg", "/tmp/two.bmp"});
  ASSERT_TRUE(two.Succeeded()) << two.err;
  ASSERT_TRUE(WaitForFile(record));
  // One start for each file would leave a record with a single picture in it, since every run
  // replaces the record.
  EXPECT_EQ(contract::ReadFileBytes(record), program + "\n/tmp/one.jpg\n/tmp/two.bmp\n");
}

// Tries to take the lock without waiting: a failure means that somebody holds it. A file that
// cannot be opened counts as not held, and the probe does not create it. Closing the descriptor
// gives back a lock that the probe itself obtained.
bool LockIsHeld(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return held;
}

TEST_F(LinuxShellTest, APictureOpenedWithTheSendToEntryIsAppliedByTheProgram) {
  // The virtual display's root window, never a desktop of the user's.
  contract::ScopedVariable desktop("XDG_CURRENT_DESKTOP", "");
  contract::ScopedVariable session("DESKTOP_SESSION", "");
  contract::ScopedVariable sway("SWAYSOCK", "");
  contract::ScopedVariable wayland("WAYLAND_DISPLAY", "");
  const std::string picture = contract::MakeScratchFolder() + "sent.bmp";
  const std::vector<uint8_t> bmp =
      quillobe::testing::MakeBmp(quillobe::testing::MakeGradient(8, 6));
  ASSERT_TRUE(contract::WriteFileBytes(picture, std::string(bmp.begin(), bmp.end())));

  quillobe::PosixFileSystem files;
  quillobe::LinuxShell shell(files);
  const std::string entry = shell.ShortcutFile(ShortcutKind::SendTo, "");
  ASSERT_TRUE(shell.WriteShortcut(
      ShortcutKind::SendTo, entry,
      ShortcutInfo{"壁紙にする(画像のみ)", "bmp,jpgファイルを壁紙に設定します。", "",
                   QUILLOBE_LINUX_EXE}));

  // A resident first instance, as at logon; the one the file manager starts
  // applies the picture and ends.
  std::string program = QUILLOBE_LINUX_EXE;
  // posix_spawn wants a writable, null-terminated array, which is why the path is held in a
  // non-const string.
  char* argv[] = {program.data(), nullptr};
  pid_t resident = 0;
  ASSERT_EQ(posix_spawn(&resident, program.c_str(), nullptr, nullptr, argv, environ), 0);
  const std::string lock = env.RuntimeDir() + "/quillobe.lock";
  // One limit of 20 seconds covers both waits, the one for the lock and the one for the settings.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The picture may be sent only once the first instance holds the lock; otherwise the program
  // started by gio could become the resident one.
  while (!LockIsHeld(lock) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(LockIsHeld(lock));
  const quillobe::ProcessResult launched = quillobe::RunProcess({"gio", "launch", entry, picture});
  EXPECT_TRUE(launched.Succeeded()) << launched.err;
  std::string settings;
  // The line break is part of the search, so a longer path that merely begins with this one does
  // not match. The file is read again on each turn, because gio returns without waiting for the
  // picture to be applied.
  while (settings.find("CurrentFile=" + picture + "\n") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    settings = contract::ReadFileBytes(env.SettingsFile());
  }
  EXPECT_NE(settings.find("CurrentFile=" + picture + "\n"), std::string::npos) << settings;
  // With WNOHANG, waitpid gives 0 while the child still runs and its process id once it has ended.
  EXPECT_EQ(waitpid(resident, nullptr, WNOHANG), 0) << "the resident instance ended";
  kill(resident, SIGTERM);
  // Waits for the end, so that no child is left behind when the fixture restores the environment.
  waitpid(resident, nullptr, 0);
}

TEST_F(LinuxShellTest, TextsAnEntryCannotHoldAreRefused) {
  quillobe::PosixFileSystem files;
  quillobe::LinuxShell shell(files);
  const std::string entry = shell.ShortcutFile(ShortcutKind::Startup, "x");
  // A line break would begin a new line in the entry, the byte 0xff never occurs in UTF-8, and an
  // empty target names no program.
  for (const std::string target : {"/opt/line\nbreak", "/opt/bad\xff", ""}) {
    EXPECT_FALSE(
        shell.WriteShortcut(ShortcutKind::Startup, entry, ShortcutInfo{"n", "d", "", target}));
  }
  // A refusal must not leave a file behind, not even a partial one.
  EXPECT_NE(access(entry.c_str(), F_OK), 0);
}

TEST_F(LinuxShellTest, DocumentsOpenByArgumentVectorWithoutWaiting) {
  const std::string scratch = contract::MakeScratchFolder();
  const std::string record = scratch + "argv.txt";
  // The opener looks for this file up to 200 times, 0.05 seconds apart, so it ends by itself after
  // about 10 seconds even if a failed assertion leaves the file unwritten.
  const std::string release = scratch + "release";
  // The opener stays until the test lets it go: OpenDocument must not wait.
  const std::string opener =
      MakeRecorder(scratch + "opener.sh", record,
                   "for i in $(seq 200); do [ -e '" + release + "' ] && break; sleep 0.05; done\n");
  quillobe::PosixFileSystem files;
  quillobe::LinuxShell shell(files, opener);
  // Quotes, blanks and a command substitution in the name would come out changed if the path went
  // through a shell.
  const std::string page = scratch + "help 'page' $(id).htm";
  ASSERT_TRUE(shell.OpenDocument(page));
  ASSERT_TRUE(WaitForFile(record));
  EXPECT_EQ(contract::ReadFileBytes(record), opener + "\n" + page + "\n");
  EXPECT_TRUE(contract::WriteFileBytes(release, ""));

  quillobe::LinuxShell missing(files, "quillobe-no-such-opener");
  // A program that cannot be started still has to be reported, although OpenDocument does not wait
  // for one that can.
  EXPECT_FALSE(missing.OpenDocument(page));
}

// The timers and message boxes an opener's watch needs, run by hand.
class TimerUi final : public quillobe::UserInterface {
 public:
  std::map<uint32_t, std::function<void()>> timers;
  std::vector<std::string> messages;
  void FireAll() {
    for (auto& [id, tick] : std::map(timers)) {
      if (timers.count(id) != 0) tick();
    }
  }
  int32_t MessageBox(const std::string& text, const std::string&, uint32_t) override {
    messages.push_back(text);
    return quillobe::kIdOk;
  }
  std::string InputBox(const std::string&, const std::string&, const std::string&) override {
    return {};
  }
  std::unique_ptr<quillobe::ui::FormView> CreateView(quillobe::ui::Form&) override {
    return nullptr;
  }
  bool GetOpenFileName(quillobe::OpenFileRecord&) override { return false; }
  std::optional<quillobe::FolderChoice> BrowseForFolder(const std::string&, const std::string&,
                                                        quillobe::ui::WindowHandle) override {
    return std::nullopt;
  }
  quillobe::ui::WindowHandle ForegroundWindow() override { return 0; }
  void RunMessageLoop() override {}
  void Quit() override {}
  uint32_t SetTimer(uint32_t, std::function<void()> tick) override {
    timers[next] = std::move(tick);
    return next++;
  }
  void KillTimer(uint32_t id) override { timers.erase(id); }

 private:
  uint32_t next = 1;
};

// 'R' running, 'Z' ended and not yet collected, 0 when gone.
char ProcessState(pid_t pid) {
  const std::string stat = contract::ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// Each opener is collected once it ends, by the watch on the UI's timers
// (none is left a zombie), and one that fails is said in a message box; an
// opener that cannot be started says why at once.
TEST_F(LinuxShellTest, AnOpenerIsCollectedWhenItEndsAndItsFailureIsSaid) {
  const std::string scratch = contract::MakeScratchFolder();
  const std::string page = scratch + "index.htm";
  for (const int code : {0, 3}) {
    SCOPED_TRACE(code);
    const std::string pidFile = scratch + "pid" + std::to_string(code);
    const std::string opener = scratch + "opener" + std::to_string(code) + ".sh";
    ASSERT_TRUE(contract::WriteFileBytes(opener, "#!/bin/sh\necho $$ > '" + pidFile +
                                                     ".tmp'\nmv '" + pidFile + ".tmp' '" + pidFile +
                                                     "'\nexit " + std::to_string(code) + "\n"));
    chmod(opener.c_str(), 0755);
    quillobe::PosixFileSystem files;
    TimerUi ui;
    quillobe::LinuxShell shell(files, opener, &ui);
    ASSERT_TRUE(shell.OpenDocument(page));
    ASSERT_TRUE(WaitForFile(pidFile));
    const pid_t pid = std::stoi(contract::ReadFileBytes(pidFile));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ProcessState(pid) != 'Z' && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(ProcessState(pid), 'Z') << "the opener has not ended";
    ASSERT_EQ(ui.timers.size(), 1u);
    ui.FireAll();
    EXPECT_EQ(ProcessState(pid), 0) << "the ended opener was not collected";
    EXPECT_EQ(shell.RunningOpeners(), 0u);
    EXPECT_TRUE(ui.timers.empty()) << "the watch goes on with nothing to watch";
    if (code == 0) {
      EXPECT_TRUE(ui.messages.empty());
    } else {
      EXPECT_EQ(ui.messages,
                std::vector<std::string>{
                    "\"" + page + "\" を開けませんでした。\n" + opener +
                    ": このファイルを開くアプリケーション（ブラウザー）が見つかりません"
                    "（終了コード 3）。"});
    }
  }
  quillobe::PosixFileSystem files;
  quillobe::LinuxShell missing(files, "quillobe-no-such-opener");
  EXPECT_FALSE(missing.OpenDocument(page));
  EXPECT_EQ(missing.LastFailure(),
            "\"quillobe-no-such-opener\" が見つかりません（xdg-utils を入れてください）");
}

TEST_F(LinuxShellTest, HelpOpensThePageOfTheDataFolderWithXdgOpen) {
  // xdg-open as the PATH finds it: a stand-in that records what it was given.
  const std::string bin = contract::MakeScratchFolder();
  const std::string record = bin + "argv.txt";
  MakeRecorder(bin + "xdg-open", record);
  const char* path = std::getenv("PATH");
  // The scratch folder ends in a slash, which is dropped because the PATH search adds its own.
  // Otherwise the script would record /x//xdg-open where /x/xdg-open is expected below.
  const std::string folder = bin.substr(0, bin.size() - 1);
  // The old PATH stays behind the new folder, since the recorder script itself needs mv.
  contract::ScopedVariable searched("PATH", folder + ":" + (path ? path : "/usr/bin:/bin"));
  auto host = contract::MakeLinuxHost();
  quillobe::App app(*host);
  // Nothing beside the test executable: the page of the program's data folder.
  const std::string page = env.DataHome() + "/quillobe/helpweb/index.htm";
  ASSERT_TRUE(quillobe::MakeFolders(env.DataHome() + "/quillobe/helpweb", 0700));
  ASSERT_TRUE(contract::WriteFileBytes(page, "<html></html>"));
  // Checked before the page is shown, so a wrong choice of page can be told from a failed start.
  EXPECT_EQ(quillobe::HelpPagePath(app), page);
  quillobe::ShowHelp(app);
  ASSERT_TRUE(WaitForFile(record));
  EXPECT_EQ(contract::ReadFileBytes(record), bin + "xdg-open\n" + page + "\n");
}

TEST_F(LinuxShellTest, TheProgramFileIsTheRunningExecutable) {
  quillobe::PosixFileSystem files;
  quillobe::LinuxShell shell(files);
  char self[4096] = {};
  // readlink adds no terminator; the zeroed buffer and the one byte held back supply it.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  EXPECT_EQ(shell.ProgramFile(), self);
}

}  // namespace
