// The Windows host object: the command line after the program's name, the
// program's folder, the single-instance mutex and the hidden MainForm made
// from the program's own declaration.
#include <gtest/gtest.h>

#include "Win32TestSupport.h"
#include "app/MainForm.h"
#include "platform/win32/LaterStartsWindow.h"
#include "platform/win32/MonitorWatchWindow.h"
#include "platform/win32/Win32Host.h"
#include "ui/Form.h"
#include "ui/FormView.h"

namespace quillobe::win32 {
namespace {

// The program's name ends at the first blank or tab outside quotes, and the blanks after it are
// skipped. Quotes switch quoting on and off wherever they stand, even in the middle of the name.
TEST(Win32CommandLineContract, SkipsTheProgramNameAsTheRuntimeDoes) {
  struct Case {
    const wchar_t* line;
    const wchar_t* arguments;
  };
  // The line with two quoted paths and nothing between them has no blank outside quotes, so the
  // second path still belongs to the program's name and the arguments are empty. In the line with
  // a quoted middle, the blank in "quil lobe" is kept, the tab ends the name, and the two blanks
  // after it are dropped to leave x.bmp. Blanks at the far end belong to the arguments and stay.
  const Case cases[] = {
      {L"quillobe.exe", L""},
      {L"quillobe.exe   ", L""},
      {L"quillobe.exe C:\\a.jpg", L"C:\\a.jpg"},
      {L"\"C:\\Program Files\\Quillobe\\quillobe.exe\" \"C:\\My Pictures\\a.jpg\"",
       L"\"C:\\My Pictures\\a.jpg\""},
      {L"\"C:\\Program Files\\Quillobe\\quillobe.exe\"\"C:\\a.jpg\"", L""},
      {L"C:\\Quillobe\\\"quil lobe\".exe\t  x.bmp", L"x.bmp"},
      {L"quillobe.exe \"a.jpg\" \"b.jpg\"", L"\"a.jpg\" \"b.jpg\""},
      {L"quillobe.exe  trailing blanks stay  ", L"trailing blanks stay  "},
      {L"Z:\\설치\\quillobe.exe Z:\\사진\\풍경😀.jpg", L"Z:\\사진\\풍경😀.jpg"},
      {L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Utf8(c.line));
    EXPECT_EQ(ArgumentsAfterProgramName(c.line), c.arguments);
  }
}

TEST(Win32ProgramFolderContract, IsTheExecutablesFolderWithoutATrailingBackslash) {
  struct Case {
    const wchar_t* module;
    const wchar_t* folder;
  };
  // A drive's root is the exception to the cut: it keeps its backslash, because "C:" alone means
  // the current folder of that drive and not its root.
  const Case cases[] = {
      {L"C:\\Quillobe\\quillobe.exe", L"C:\\Quillobe"},
      {L"C:\\quillobe.exe", L"C:\\"},
      {L"\\\\server\\share\\quillobe.exe", L"\\\\server\\share"},
      {L"Z:\\설치 😀\\quillobe.exe", L"Z:\\설치 😀"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Utf8(c.module));
    EXPECT_EQ(FolderOfPath(c.module), c.folder);
  }

  // The table covers the text rule; from here a real host is asked about the running test program.
  Win32Host host(L"Local\\QuillobeContract.Folder");
  const std::string folder = host.ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.back(), '\\');
  // This ties the test to the executable's file name: it must be built as contract_tests.exe and
  // lie in the reported folder.
  EXPECT_TRUE(host.Files().CanOpenForReading(folder + "\\contract_tests.exe"));
}

TEST(Win32SingleInstanceContract, TheFirstHostHoldsTheMutexForItsLife) {
  const wchar_t kName[] = L"Local\\QuillobeContract.Instance";
  // Held through a pointer so that the test can end this host's life at a chosen point, before the
  // function returns.
  auto first = std::make_unique<Win32Host>(kName);
  EXPECT_FALSE(first->AnotherInstanceRunning());
  {
    // The inner scope destroys the second host before the next check, which needs just the first
    // one alive.
    Win32Host second(kName);
    EXPECT_TRUE(second.AnotherInstanceRunning());
  }
  // The second's end does not release the first's claim.
  EXPECT_TRUE(Win32Host(kName).AnotherInstanceRunning());
  // With the first host gone no handle to the mutex is left, and Windows drops a named object with
  // its last handle. The temporary host below therefore finds the name free.
  first.reset();
  EXPECT_FALSE(Win32Host(kName).AnotherInstanceRunning());
}

// The resident's message-only window answers its two requests only: the
// message with other values does nothing.
TEST(Win32SingleInstanceContract, OnlyTheStopRequestStopsTheRotationAndNextIsItsOwn) {
  const wchar_t kName[] = L"Local\\QuillobeContract.LaterStarts";
  Win32Host resident(kName);
  int stops = 0;
  int nexts = 0;
  // Both callbacks count separately, so a request that reached the wrong one would show in the
  // table below.
  resident.OnNextWallpaperAsked([&] { ++nexts; });
  ASSERT_TRUE(resident.ListenForLaterStarts([&] { ++stops; }));
  // Message-only windows are children of HWND_MESSAGE. FindWindowW looks through top-level windows
  // and would miss this one.
  const HWND window = FindWindowExW(HWND_MESSAGE, nullptr, kLaterStartsClass, nullptr);
  ASSERT_NE(window, nullptr);
  // The same text gives the same message number in every process of the session, which is how a
  // later start and the resident agree on it. Zero means that the registration failed.
  const UINT message = RegisterWindowMessageW(kLaterStartsMessage);
  ASSERT_NE(message, 0u);
  // PostMessageW just queues the message. This empties the thread's queue without waiting, so the
  // counters are settled when it returns.
  auto dispatch = [] {
    MSG queued;
    while (PeekMessageW(&queued, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&queued);
  };
  // A request is the pair of a known wParam and an lParam of zero. A wParam of 3 is neither
  // request, and an lParam of 7 spoils a right one; both must leave the two counters at 0.
  struct Case {
    const char* name;
    WPARAM wParam;
    LPARAM lParam;
    int stops, nexts;
  } cases[] = {{"another request", 3, 0, 0, 0},
               {"the request with a value after it", kStopRotationRequest, 7, 0, 0},
               {"next with a value after it", kNextWallpaperRequest, 7, 0, 0},
               {"the request", kStopRotationRequest, 0, 1, 0},
               {"next", kNextWallpaperRequest, 0, 0, 1}};
  for (const Case& c : cases) {
    stops = 0;
    nexts = 0;
    ASSERT_TRUE(PostMessageW(window, message, c.wParam, c.lParam)) << c.name;
    dispatch();
    EXPECT_EQ(stops, c.stops) << c.name;
    EXPECT_EQ(nexts, c.nexts) << c.name;
  }
  // A later start's "next" reaches it as such.
  nexts = 0;
  // The temporary host plays the later start. It finds the resident's window by itself, and the
  // dispatch below delivers what it queued.
  EXPECT_TRUE(Win32Host(kName).TellResidentNextWallpaper());
  dispatch();
  EXPECT_EQ(nexts, 1);
  // Once the resident stops listening, its window is gone.
  ASSERT_TRUE(resident.ListenForLaterStarts({}));
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, kLaterStartsClass, nullptr), nullptr);
  // With no window to tell, both requests report failure, which lets a caller know that no
  // resident heard it.
  EXPECT_FALSE(Win32Host(kName).TellResidentToStopRotation());
  EXPECT_FALSE(Win32Host(kName).TellResidentNextWallpaper());
}

// The system's broadcasts reach the watch (a message-only window would hear
// none of them); only those that say the monitors changed count.
TEST(Win32MonitorWatchContract, TheDisplaysBroadcastsReachTheWatch) {
  Win32Host resident(L"Local\\QuillobeContract.MonitorWatch");
  int changes = 0;
  ASSERT_TRUE(resident.WatchMonitors([&] { ++changes; }));
  // FindWindowW sees top-level windows, the kind that broadcasts reach, so finding the watch here
  // is already part of the contract.
  ASSERT_NE(FindWindowW(kMonitorWatchClass, nullptr), nullptr);
  struct Case {
    const char* name;
    UINT message;
    WPARAM wParam;
    int changes;
  } cases[] = {{"a display change", WM_DISPLAYCHANGE, 32, 1},
               {"a setting", WM_SETTINGCHANGE, SPI_SETWORKAREA, 0},
               {"a DPI change", 0x02E0, 0x00600060, 1}};
  for (const Case& c : cases) {
    changes = 0;
    DWORD_PTR result = 0;
    // The call returns after the top-level windows have answered or timed out, at most 5000 ms for
    // each one, so the count can be read at once without a message loop. SMTO_ABORTIFHUNG keeps a
    // hung window elsewhere from using up its time.
    SendMessageTimeoutW(HWND_BROADCAST, c.message, c.wParam, 0, SMTO_ABORTIFHUNG, 5000, &result);
    EXPECT_EQ(changes, c.changes) << c.name;
  }
  // An empty callback ends the watch and takes its window away.
  ASSERT_TRUE(resident.WatchMonitors({}));
  EXPECT_EQ(FindWindowW(kMonitorWatchClass, nullptr), nullptr);
}

// Searches by class name among top-level windows of every process, so a MainForm open elsewhere on
// the desktop would be found too.
HWND FindMainForm() { return FindWindowW(L"QuillobeMainForm", nullptr); }

TEST(Win32MainFormContract, IsAHiddenTopLevelWindowWhoseCloseGoesThroughUnload) {
  struct Case {
    const char* rule;
    UINT message;
    WPARAM wParam;
  };
  const Case cases[] = {
      {"closed by WM_CLOSE", WM_CLOSE, 0},
      {"closed when the session ends", WM_ENDSESSION, TRUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    Win32Host host(L"Local\\QuillobeContract.MainForm");
    ui::Form form(MainFormSpec());
    int unloads = 0;
    // Unload has to quit the loop itself: without this Quit, RunMessageLoop below would go on
    // waiting after the window had closed.
    form.On(ui::EventType::Unload, "MainForm", [&](ui::Form&, const ui::Event&) {
      ++unloads;
      host.Ui().Quit();
    });
    ASSERT_TRUE(form.Open(host.Ui().CreateView(form)));
    const HWND window = FindMainForm();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(reinterpret_cast<HWND>(form.View()->Handle()), window);
    EXPECT_FALSE(IsWindowVisible(window));
    // For a top-level window GetParent gives the owner, so null says that the form has neither
    // parent nor owner.
    EXPECT_EQ(GetParent(window), nullptr);
    EXPECT_NE(GetClassLongPtrW(window, GCLP_HICON), 0);
    wchar_t title[32] = {};
    GetWindowTextW(window, title, 32);
    EXPECT_STREQ(title, L"クイロブ");

    // Posted and not sent, so that the message is handled inside the loop, as in the running
    // program. For WM_ENDSESSION a wParam of TRUE says that the session really ends; FALSE would
    // mean that the end was called off.
    PostMessageW(window, c.message, c.wParam, 0);
    host.Ui().RunMessageLoop();  // returns once Unload has quit
    // Exactly one: closing and destroying the window must not each raise Unload.
    EXPECT_EQ(unloads, 1);
    EXPECT_FALSE(form.IsOpen());
    EXPECT_FALSE(IsWindow(window));
  }
}

TEST(Win32MainFormContract, AfterQuitTheLoopReturnsAtOnceAndNoEventIsHandled) {
  Win32Host host(L"Local\\QuillobeContract.MainForm");
  ui::Form form(MainFormSpec());
  int moves = 0;
  form.On(ui::EventType::MouseMove, "MainForm", [&](ui::Form&, const ui::Event&) { ++moves; });
  ASSERT_TRUE(form.Open(host.Ui().CreateView(form)));
  const auto window = reinterpret_cast<HWND>(form.View()->Handle());
  // Still in the queue when Quit is called, so the loop has something it could wrongly dispatch.
  PostMessageW(window, kNotifyCallbackMessage, 1, kWmLButtonDblClk);
  host.Ui().Quit();
  host.Ui().RunMessageLoop();  // Quit came first: no wait, no dispatch
  // SendMessageW calls the window procedure directly, past the queue. This shows that events stay
  // unhandled after Quit even when the loop plays no part.
  SendMessageW(window, kNotifyCallbackMessage, 1, kWmRButtonDown);
  EXPECT_EQ(moves, 0);
  // Quit stops the events but leaves the window standing; closing the form is what destroys it.
  form.Close();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(FindMainForm(), nullptr);
}

}  // namespace
}  // namespace quillobe::win32
