// The Linux host as a whole: its folders, its command line, the instance
// lock across processes, and the hidden main window with its message loop.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "ContractHost.h"
#include "app/App.h"
#include "app/MainForm.h"
#include "linux/LinuxContract.h"
#include "settings/SettingsDialog.h"
#include "ui/Form.h"

// After the portable headers: Xlib defines None as a macro.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/linux/XErrors.h"

namespace {

// One argument is the command line; of several paths the first is, and
// the rest are left over, unless together they name one file (a path with
// a blank typed without quotes).
TEST(LinuxHost, TheCommandLineIsTheFirstArgumentAndTheRestAreLeftOver) {
  const std::string folder = contract::MakeScratchFolder();
  ASSERT_TRUE(contract::WriteFileBytes(folder + "My Pictures.bmp", "BM"));
  struct Case {
    std::vector<std::string> arguments;
    std::string commandLine;
    std::vector<std::string> leftOver;
  } cases[] = {
      {{}, "", {}},
      {{"/home/u/My Pictures/a.jpg"}, "/home/u/My Pictures/a.jpg", {}},
      {{"\"a.jpg\"", "b.bmp"}, "\"a.jpg\"", {"b.bmp"}},
      {{"/p/a.jpg", "/p/b.bmp", "/p/c d.jpg"}, "/p/a.jpg", {"/p/b.bmp", "/p/c d.jpg"}},
      {{folder + "My", "Pictures.bmp"}, folder + "My Pictures.bmp", {}},
  };
  for (const Case& c : cases) {
    auto host = contract::MakeLinuxHost(c.arguments);
    EXPECT_EQ(host->CommandLine(), c.commandLine);
    EXPECT_EQ(host->ArgumentsLeftOver(), c.leftOver) << c.commandLine;
  }
}

// The captions that name the system's features say what Linux has, in the
// popup menu and in the settings dialog the program opens.
TEST(LinuxHost, TheMenuAndTheDialogUseTheLinuxWords) {
  contract::ScopedXdgEnvironment env;
  auto host = contract::MakeLinuxHost();
  quillobe::App app(*host);
  ASSERT_TRUE(quillobe::LoadMainForm(app));
  quillobe::ui::Form& menu = *app.mainForm;
  EXPECT_EQ(menu.Menu("mnu_013").Caption(), "ピクチャ");
  EXPECT_EQ(menu.Menu("mnu_014").Caption(), "wallpapersフォルダ");
  EXPECT_EQ(menu.Menu("mnu_015").Caption(), "backgroundsフォルダ");
  ASSERT_TRUE(host->QtUi().StartToolkit());
  quillobe::ShowSettingsDialog(app);
  ASSERT_TRUE(app.opsForm && app.opsForm->IsOpen());
  const quillobe::ui::Form& dialog = *app.opsForm;
  EXPECT_EQ(dialog.Ctl("fraSample3", 1).Caption(), "「別のアプリケーションで開く」");
  EXPECT_EQ(dialog.Ctl("Chk_send").Caption(), "「別のアプリケーションで開く」に登録する。");
  EXPECT_NE(dialog.Ctl("Lbl_exam", 11).Caption().find("ファイルマネージャー"), std::string::npos);
  for (const quillobe::ui::Control* control :
       {&dialog.Ctl("Lbl_exam", 2), &dialog.Ctl("Lbl_exam", 11)}) {
    for (const char* windows : {"Windows", "SendTo", "「送る」"}) {
      EXPECT_EQ(control->Caption().find(windows), std::string::npos) << control->Caption();
    }
  }
  quillobe::UnloadMainForm(app);
}

// The Qt module is looked for beside the executable, then in the program's
// own library folder beside its bin folder; never relative to the working
// folder.
TEST(LinuxHost, TheQtModuleIsLookedForOnlyInTheProgramsOwnFolders) {
  const std::vector<std::string> installed = quillobe::QtModuleCandidates("/usr/bin/quillobe");
  ASSERT_EQ(installed.size(), 2u);
  EXPECT_EQ(installed[0], "/usr/bin/libquillobe-qt.so");
  // Only the start and the end are fixed, so both /usr/lib/quillobe and /usr/lib64/quillobe would
  // pass.
  EXPECT_TRUE(installed[1].starts_with("/usr/lib")) << installed[1];
  EXPECT_TRUE(installed[1].ends_with("/quillobe/libquillobe-qt.so")) << installed[1];
  // A path such as /usr/lib/../lib64/quillobe/libquillobe-qt.so would pass the two checks above
  // and fail here.
  EXPECT_EQ(installed[1].find(".."), std::string::npos) << installed[1];
  for (const char* relative : {"", "quillobe", "bin/quillobe", "./quillobe"}) {
    EXPECT_TRUE(quillobe::QtModuleCandidates(relative).empty()) << relative;
  }
}

TEST(LinuxHost, TheProgramFolderIsMadeUnderXdgDataHome) {
  // Declared before the host, so the variables are redirected before the host is made and restored
  // only after it is destroyed.
  contract::ScopedXdgEnvironment env;
  auto host = contract::MakeLinuxHost();
  EXPECT_EQ(host->ProgramFolder(), env.DataHome() + "/quillobe");
  struct stat info {};
  ASSERT_EQ(stat(host->ProgramFolder().c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(quillobe::SettingsFilePath(), env.ConfigHome() + "/quillobe/settings.ini");
  EXPECT_EQ(quillobe::InstanceLockPath(), env.RuntimeDir() + "/quillobe.lock");
}

// Whether a host made in a child process sees another instance.
bool ChildSeesAnotherInstance() {
  const pid_t child = fork();
  if (child == 0) {
    auto host = contract::MakeLinuxHost();
    const bool another = host->AnotherInstanceRunning();
    // _exit runs no destructors, so the host has to be destroyed by hand first.
    host.reset();
    // _exit also skips the exit handlers and the flushing of stdio, so the child's copy of the
    // test runner cannot print buffered output a second time.
    _exit(another ? 10 : 20);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The exit code has a meaning only after a normal exit; a child ended by a signal fails here.
  EXPECT_TRUE(WIFEXITED(status));
  return WEXITSTATUS(status) == 10;
}

TEST(LinuxHost, TheInstanceLockHoldsAcrossProcessesWhileTheHostLives) {
  contract::ScopedXdgEnvironment env;
  EXPECT_FALSE(ChildSeesAnotherInstance()) << "nobody holds the lock";
  auto host = contract::MakeLinuxHost();
  EXPECT_FALSE(host->AnotherInstanceRunning());
  EXPECT_TRUE(ChildSeesAnotherInstance());
  host.reset();
  EXPECT_FALSE(ChildSeesAnotherInstance()) << "released with the host";
}

TEST(LinuxHost, WithoutAUsableRuntimeFolderTheLockLivesInTheTemporaryFolder) {
  contract::ScopedXdgEnvironment env;
  contract::ScopedVariable runtime("XDG_RUNTIME_DIR", env.RuntimeDir() + "/missing");
  // A folder of the test's own: another run's fallback lock is not this one's.
  contract::ScopedVariable tmp("TMPDIR", env.RuntimeDir() + "/");
  ASSERT_EQ(quillobe::FallbackLockPath(),
            env.RuntimeDir() + "/quillobe-" + std::to_string(getuid()) + ".lock");
  auto first = contract::MakeLinuxHost();
  auto second = contract::MakeLinuxHost();
  EXPECT_FALSE(first->AnotherInstanceRunning());
  EXPECT_TRUE(second->AnotherInstanceRunning()) << quillobe::FallbackLockPath();
}

class MainForm : public testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    host_ = contract::MakeLinuxHost();
  }
  void TearDown() override {
    host_.reset();
    XCloseDisplay(display_);
  }
  // The attributes may be read only after a true result. Asking about a window that is gone raises
  // an X error, which Xlib's default handler answers by ending the process, hence the trap around
  // the request.
  bool Exists(Window window, XWindowAttributes& attributes) {
    quillobe::XErrorTrap trap(display_);
    const Status status = XGetWindowAttributes(display_, window, &attributes);
    return trap.Sync() && status != 0;
  }

  std::string NameOf(Window window) {
    char* name = nullptr;
    // A window without a name gives an empty string, which the polling test below takes as "not
    // yet".
    if (XFetchName(display_, window, &name) == 0 || name == nullptr) return {};
    std::string text = name;
    XFree(name);
    return text;
  }

  Display* display_ = nullptr;
  std::unique_ptr<quillobe::LinuxHost> host_;
};

TEST_F(MainForm, IsAnUnmappedWindowNamedMainFormOnceTheProgramIsResident) {
  quillobe::ui::Form form(quillobe::MainFormSpec());
  ASSERT_TRUE(form.Open(host_->Ui().CreateView(form)));
  // A second start that only applies never reaches the display.
  EXPECT_FALSE(host_->QtUi().Started());
  // Opening the form makes only the view. The handle stays 0 until StartToolkit, so it must be
  // read after that call.
  EXPECT_EQ(form.View()->Handle(), 0);
  ASSERT_TRUE(host_->QtUi().StartToolkit());
  const auto window = static_cast<Window>(form.View()->Handle());
  XWindowAttributes attributes{};
  ASSERT_TRUE(Exists(window, attributes));
  EXPECT_EQ(attributes.map_state, IsUnmapped);
  // The toolkit sends the name when its queue is next flushed, which on a
  // busy machine may come after the window is seen here.
  std::string name;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((name = NameOf(window)) != "MainForm" && std::chrono::steady_clock::now() < deadline) {
    // No message loop runs in this test, so the toolkit's events have to be pumped by hand.
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(name, "MainForm");
  // Looked at again because the events handled while waiting could have mapped the window.
  ASSERT_TRUE(Exists(window, attributes));
  EXPECT_EQ(attributes.map_state, IsUnmapped);
}

TEST_F(MainForm, TheMessageLoopEndsOnSigtermAndSigint) {
  for (int signal : {SIGTERM, SIGINT}) {
    auto host = contract::MakeLinuxHost();
    quillobe::ui::Form form(quillobe::MainFormSpec());
    bool unloaded = false;
    form.On(quillobe::ui::EventType::Unload, "MainForm",
            [&](quillobe::ui::Form&, const auto&) { unloaded = true; });
    ASSERT_TRUE(form.Open(host->Ui().CreateView(form)));
    // The handler only notes the signal; the loop then closes MainForm as
    // Exit does.
    ASSERT_TRUE(host->QtUi().StartToolkit());
    // The timer fires only once the loop runs. Nothing else in the test ends the loop, so its
    // return shows that the signal did.
    QTimer::singleShot(0, [signal] { ASSERT_EQ(raise(signal), 0); });
    host->Ui().RunMessageLoop();
    EXPECT_TRUE(unloaded) << strsignal(signal);
    EXPECT_FALSE(form.IsOpen()) << strsignal(signal);
  }
}

TEST_F(MainForm, ASignalWhileAMessageBoxWaitsClosesItAndEndsTheLoop) {
  auto host = contract::MakeLinuxHost();
  quillobe::ui::Form form(quillobe::MainFormSpec());
  bool unloaded = false;
  form.On(quillobe::ui::EventType::Unload, "MainForm",
          [&](quillobe::ui::Form&, const auto&) { unloaded = true; });
  ASSERT_TRUE(form.Open(host->Ui().CreateView(form)));
  ASSERT_TRUE(host->QtUi().StartToolkit());
  bool boxReturned = false;
  QTimer::singleShot(0, [&] {
    // Set before the box is shown, because MessageBox does not return until the box is closed. The
    // 100 ms let the box come up first, so the signal meets a box that is already waiting.
    QTimer::singleShot(100, [] { ASSERT_EQ(raise(SIGTERM), 0); });
    host->Ui().MessageBox("待っています", "クイロブ", quillobe::kMbOk);
    boxReturned = true;
  });
  host->Ui().RunMessageLoop();
  // The box is shown from a callback of the outer loop, so MessageBox must return and let that
  // callback finish before RunMessageLoop can return.
  EXPECT_TRUE(boxReturned);
  EXPECT_TRUE(unloaded);
  EXPECT_FALSE(form.IsOpen());
}

}  // namespace
