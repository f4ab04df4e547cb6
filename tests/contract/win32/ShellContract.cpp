// The Windows shell: the Startup and SendTo shortcuts in the known folders,
// read back through the shell's own link object; documents opened by their
// association; and the rotation's timer, which needs no window.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "Win32TestSupport.h"
#include "app/App.h"
#include "platform/win32/Win32Host.h"
#include "platform/win32/Win32Shell.h"
#include "settings/Shortcuts.h"

// After windows.h:
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

namespace quillobe::win32 {
namespace {

// The fields keep their defaults when the file cannot be loaded, so a caller must look at `loaded`
// before it trusts the rest.
struct LinkRead {
  bool loaded = false;
  std::wstring target, description;
  WORD hotkey = 0;
};

LinkRead ReadLink(const std::string& file) {
  LinkRead read;
  // Each successful CoInitializeEx needs one CoUninitialize, also when COM was already running in
  // this mode. A failure, such as a thread already set to another mode, must not be balanced,
  // which is why the result is kept until the end.
  const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  IShellLinkW* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
      if (SUCCEEDED(persist->Load(Widen(file).c_str(), STGM_READ))) {
        read.loaded = true;
        wchar_t text[MAX_PATH * 2] = {};
        // SLGP_RAWPATH gives the path as the link stores it, without expanding variables in it.
        if (SUCCEEDED(link->GetPath(text, MAX_PATH * 2, nullptr, SLGP_RAWPATH))) read.target = text;
        // The buffer is used twice; emptying it keeps the target from being taken for the
        // description.
        text[0] = 0;
        if (SUCCEEDED(link->GetDescription(text, MAX_PATH * 2))) read.description = text;
        link->GetHotkey(&read.hotkey);
      }
      // The interfaces are released before COM is shut down below.
      persist->Release();
    }
    link->Release();
  }
  if (com) CoUninitialize();
  return read;
}

std::wstring KnownFolderPath(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) folder = path;
  // The shell's documentation asks for this release whether the call succeeded or not, and a null
  // pointer is allowed.
  CoTaskMemFree(path);
  return folder;
}

class Win32ShellContract : public ::testing::Test {
 protected:
  Win32ShellContract() : host(L"Local\\QuillobeContract.Shell"), app(host) {}
  // The folders are the real ones of the user, so the shortcuts are removed even when an assertion
  // ended the test early. The body runs before the members are destroyed, so both the host and the
  // app are still there to use.
  ~Win32ShellContract() override {
    for (const char* target : {"startup", "send"}) Shortcut(app, target, "kill");
  }
  // Declared before the app, which is built from it and must be destroyed first.
  Win32Host host;
  App app;
};

TEST_F(Win32ShellContract, ShortcutsAreMadeCheckedKilledAndMadeTwice) {
  struct Case {
    const char* target;
    const KNOWNFOLDERID* folder;
    const wchar_t* name;
    const wchar_t* description;
  };
  const Case cases[] = {
      {"startup", &FOLDERID_Startup, L"クイロブ.lnk", L"壁紙ユーティリティー"},
      {"send", &FOLDERID_SendTo, L"壁紙にする(画像のみ).lnk",
       L"bmp,jpgファイルを壁紙に設定します。"},
  };
  const std::wstring exe = ModuleFilePath();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::wstring folder = KnownFolderPath(*c.folder);
    ASSERT_FALSE(folder.empty());
    const std::string file = Narrow(folder + L"\\" + c.name);
    // ShortcutFile adds the extension itself, so the last four characters are cut from the name:
    // クイロブ.lnk has eight, and クイロブ remains.
    EXPECT_EQ(
        host.Shortcuts().ShortcutFile(
            std::string_view(c.target) == "startup" ? ShortcutKind::Startup : ShortcutKind::SendTo,
            Narrow(std::wstring(c.name).substr(0, wcslen(c.name) - 4))),
        file);

    // A shortcut may or may not be there from before, so the result is of no interest; the check
    // that follows needs a clean start.
    Shortcut(app, c.target, "kill");
    EXPECT_FALSE(Shortcut(app, c.target, "check"));
    EXPECT_TRUE(Shortcut(app, c.target, "make"));
    EXPECT_TRUE(Shortcut(app, c.target, "check"));
    const LinkRead read = ReadLink(file);
    ASSERT_TRUE(read.loaded);
    // Compared without regard to case, as Windows paths are.
    EXPECT_EQ(_wcsicmp(read.target.c_str(), exe.c_str()), 0) << Narrow(read.target);
    EXPECT_EQ(read.description, c.description);
    EXPECT_EQ(read.hotkey, MAKEWORD('W', HOTKEYF_CONTROL | HOTKEYF_SHIFT));

    EXPECT_TRUE(Shortcut(app, c.target, "kill"));
    EXPECT_FALSE(Shortcut(app, c.target, "check"));
    EXPECT_EQ(GetFileAttributesW(Widen(file).c_str()), INVALID_FILE_ATTRIBUTES);

    EXPECT_TRUE(Shortcut(app, c.target, "make"));
    // Making a shortcut that already exists must succeed and leave a link that can be read.
    EXPECT_TRUE(Shortcut(app, c.target, "make"));
    EXPECT_TRUE(ReadLink(file).loaded);
    WIN32_FIND_DATAW found = {};
    int count = 0;
    const HANDLE search = FindFirstFileW((folder + L"\\" + c.name).c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      // FindFirstFileW has already delivered the first match, so it is counted before the next one
      // is asked for.
      do ++count;
      while (FindNextFileW(search, &found));
      FindClose(search);
    }
    EXPECT_EQ(count, 1);
  }
}

TEST_F(Win32ShellContract, AShortcutThatCannotBeWrittenOrRemovedIsReported) {
  // A folder where the shortcut file should be: it can be neither written
  // nor removed as a file.
  const std::string file =
      host.Shortcuts().ShortcutFile(ShortcutKind::SendTo, "壁紙にする(画像のみ)");
  ASSERT_FALSE(file.empty());
  // Clears away a real shortcut, whose file would keep the folder from being created under that
  // name.
  Shortcut(app, "send", "kill");
  ASSERT_TRUE(CreateDirectoryW(Widen(file).c_str(), nullptr));
  for (const char* mode : {"make", "kill"}) {
    std::string why;
    EXPECT_FALSE(Shortcut(app, "send", mode, &why));
    EXPECT_EQ(why, "\"" + file + "\" はフォルダです。") << mode;
  }
  EXPECT_TRUE(RemoveDirectoryW(Widen(file).c_str()));
  // Nothing in the way that the program can see: the system's reason.
  const ShortcutInfo info{"x", "x", "CTRL+SHIFT+W", host.Shortcuts().ProgramFile()};
  // The folder itself is missing here, so the failure comes from the system and its text is read
  // right after the call.
  EXPECT_FALSE(
      host.Shortcuts().WriteShortcut(ShortcutKind::SendTo, "C:\\no such folder\\x.lnk", info));
  EXPECT_EQ(host.Shortcuts().LastFailure(), "フォルダが見つかりません");
}

TEST_F(Win32ShellContract, HotkeyTextsBecomeTheLinksHotkeyWord) {
  // The key goes into the low byte and the modifiers into the high one: 'W' is 0x57, and Shift (1)
  // with Control (2) is 3, which makes 0x0357.
  EXPECT_EQ(HotkeyWord("CTRL+SHIFT+W"), MAKEWORD('W', HOTKEYF_CONTROL | HOTKEYF_SHIFT));
  EXPECT_EQ(HotkeyWord("ALT+1"), MAKEWORD('1', HOTKEYF_ALT));
  // Zero stands for no hotkey. The texts fail in turn for being empty, for having no key, for a
  // small letter, for an unknown modifier and for a key of two letters.
  for (const char* bad : {"", "CTRL+", "CTRL+SHIFT+w", "META+W", "CTRL+WW"}) {
    EXPECT_EQ(HotkeyWord(bad), 0) << bad;
  }
}

TEST_F(Win32ShellContract, DocumentsOpenWithTheirAssociatedProgram) {
  testing::ScratchFolder scratch;
  // The blank in the name shows that the path reaches the program as one argument, through the
  // quotes around %1 in the command.
  const std::string document = scratch.Path("help page.qbtestdoc");
  const std::string record = scratch.Path("opened.txt");
  ASSERT_TRUE(testing::WriteRaw(document, {'o', 'k'}));
  // The association a browser would have for .htm: here a copy of the file.
  const std::wstring classes = L"Software\\Classes\\";
  // An empty value name sets the key's default value, where Windows looks up the type that belongs
  // to an extension. Writing under HKEY_LOCAL_MACHINE needs the rights for it.
  ASSERT_TRUE(testing::RawRegSetString(HKEY_LOCAL_MACHINE, classes + L".qbtestdoc", L"",
                                       L"Quillobe.TestDocument"));
  ASSERT_TRUE(testing::RawRegSetString(
      HKEY_LOCAL_MACHINE, classes + L"Quillobe.TestDocument\\shell\\open\\command", L"",
      L"C:\\windows\\system32\\cmd.exe /c copy \"%1\" \"" + Widen(record) + L"\""));
  EXPECT_TRUE(host.Shortcuts().OpenDocument(document));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The program runs on its own after OpenDocument returns, so the copy is waited for, 30 seconds
  // at most.
  while (testing::ReadRaw(record).empty() && std::chrono::steady_clock::now() < deadline) {
    Sleep(50);
  }
  EXPECT_EQ(testing::ReadRaw(record), (std::vector<uint8_t>{'o', 'k'}));
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, (classes + L"Quillobe.TestDocument").c_str());
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, (classes + L".qbtestdoc").c_str());

  EXPECT_FALSE(host.Shortcuts().OpenDocument(scratch.Path("missing.htm")));
}

TEST_F(Win32ShellContract, TheTimerTicksWithoutAWindowUntilKilled) {
  int ticks = 0;
  const uint32_t id = host.Ui().SetTimer(20, [&ticks] { ++ticks; });
  ASSERT_NE(id, 0u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  MSG message;
  while (ticks < 2 && std::chrono::steady_clock::now() < deadline) {
    // Only thread messages: no window of ours exists.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      // A timer without a window posts its ticks to the thread with a null window, and
      // DispatchMessageW then calls the timer's procedure.
      EXPECT_EQ(message.hwnd, nullptr);
      DispatchMessageW(&message);
    }
    // Sleeps until a message arrives but no longer than 50 ms, so that the deadline is looked at
    // again even if no tick comes.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
  EXPECT_GE(ticks, 2);
  host.Ui().KillTimer(id);
  // Gone from the system: killing it again finds nothing.
  EXPECT_FALSE(::KillTimer(nullptr, id));
}

// Looks through the windows of the calling thread alone, so it has to be called on the thread that
// shows the box, as the timer callbacks below are.
HWND FindMessageBox(const wchar_t* title) {
  struct Search {
    const wchar_t* title;
    HWND found;
  } search{title, nullptr};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        // A Windows callback cannot capture variables, so the search record travels through the
        // LPARAM.
        auto* s = reinterpret_cast<Search*>(data);
        wchar_t text[64] = {};
        GetWindowTextW(window, text, 64);
        if (IsWindowVisible(window) && wcscmp(text, s->title) == 0) s->found = window;
        // Returning FALSE ends the enumeration at the first match.
        return s->found == nullptr;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

TEST_F(Win32ShellContract, TheTimerTicksWhileAMessageBoxWaits) {
  // Static, so that the deadline's procedure can use it without a capture, which a plain function
  // pointer would not allow.
  static constexpr wchar_t kTitle[] = L"クイロブ タイマー";
  int ticks = 0;
  // The third tick answers the box, as a user would; the box's own loop
  // is what delivers the ticks.
  const uint32_t id = host.Ui().SetTimer(20, [&ticks] {
    // Equal to 3 and not at least 3, so that later ticks do not answer the box again.
    if (++ticks == 3) {
      if (HWND box = FindMessageBox(kTitle)) PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
  });
  ASSERT_NE(id, 0u);
  // A deadline: a box the ticks never reach is closed after 10 s.
  const UINT_PTR deadline = ::SetTimer(nullptr, 0, 10000, [](HWND, UINT, UINT_PTR, DWORD) {
    // If this has to close the box, fewer than three ticks have come and the last check fails,
    // where the test would otherwise hang.
    if (HWND box = FindMessageBox(kTitle)) PostMessageW(box, WM_COMMAND, IDOK, 0);
  });
  // Blocks until the box is answered; meanwhile no loop of the test's own is running.
  host.Ui().MessageBox("待っています", Narrow(kTitle), kMbOk);
  ::KillTimer(nullptr, deadline);
  host.Ui().KillTimer(id);
  EXPECT_GE(ticks, 3);
}

}  // namespace
}  // namespace quillobe::win32
