// The soak of the resident quillobe.exe, run inside its Wine session (or on
// Windows): COUNT applies, each of the files given chosen in turn from the
// user-folder submenu of the popup menu, by message 512 with 515 (the
// recorded wallpaper, set to the file first) and by a second instance with
// the file's path. A good file must become CurrentFile; a bad one must be
// refused with the program's message box (closed here) and leave CurrentFile
// as it was; a gone one (listed in the submenu at start-up, removed since)
// changes nothing either: its menu item and a second instance do nothing
// (the second ends with 1), the recorded wallpaper names it in a refusal. Every SAMPLE applies the
// program's GDI and USER objects and its private memory are read through the driver's hook DLL.
//   soak COUNT SAMPLE EXE good|bad|gone:PATH...
// Prints "start ...", "sample N ..." and "end ..." lines, each with
// "gdi N user N private BYTES refused-starts N" (the last: second instances
// that the system would not start at the first try); a sample and the end
// line also begin with "ms-per-apply N", the mean time of an apply since the
// line before, so a run that slows down shows it. Exit status: 0 when every apply did what it
// should, 1 at the first that did not, 64 bad usage. The limits on the
// figures are the calling script's (bench/wine_soak.sh).
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "driver_menus.h"

namespace {

using quillobe::e2e::ClassOf;
using quillobe::e2e::Complain;
using quillobe::e2e::kDescribeResources;
using quillobe::e2e::kIconId;
using quillobe::e2e::kNotifyMessage;
using quillobe::e2e::MainForm;
using quillobe::e2e::MenuDriver;
using quillobe::e2e::Print;
using quillobe::e2e::WaitUntil;
using quillobe::e2e::WindowText;

constexpr wchar_t kCaption[] = L"クイロブ";
constexpr wchar_t kRefusal[] = L"壁紙にできませんでした。";
constexpr wchar_t kSettingsKey[] = L"Software\\Quillobe\\Settings";
constexpr wchar_t kDesktopKey[] = L"Control Panel\\Desktop";
constexpr ULONGLONG kApplyTimeoutMs = 60000;

enum class Kind { kGood, kBad, kGone };
enum Way { kMenu = 0, kRecorded = 1, kSecond = 2 };

struct Picture {
  std::wstring path;
  std::wstring caption;  // its item in the user-folder submenu
  Kind kind = Kind::kGood;

  bool Good() const { return kind == Kind::kGood; }
  bool Refused(int way) const {
    return kind == Kind::kBad || (kind == Kind::kGone && way == kRecorded);
  }
};

std::wstring CurrentFile() {
  wchar_t value[2048] = {};
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, L"CurrentFile", RRF_RT_REG_SZ, nullptr, value,
                   &size) != ERROR_SUCCESS) {
    return L"";
  }
  return value;
}

bool SetRecordedWallpaper(const std::wstring& path) {
  return RegSetKeyValueW(HKEY_CURRENT_USER, kDesktopKey, L"Wallpaper", REG_SZ, path.c_str(),
                         static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// The program's message box (of the resident or of a second instance).
HWND MessageBoxOf(DWORD process) {
  struct Search {
    DWORD process;
    HWND found;
  } search{process, nullptr};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s.process && IsWindowVisible(window) && ClassOf(window) == L"#32770" &&
            WindowText(window) == kCaption) {
          s.found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The box's text, read from its static controls.
std::wstring BoxText(HWND box) {
  std::wstring text;
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (ClassOf(child) == L"Static") text += WindowText(child);
  }
  return text;
}

// Waits for the refusal's box of `process`, checks it is one and closes it.
bool CloseRefusal(DWORD process, const std::wstring& path) {
  HWND box = nullptr;
  if (!WaitUntil(kApplyTimeoutMs, [&] { return (box = MessageBoxOf(process)) != nullptr; })) {
    Complain(L"no message box for the bad file " + path);
    return false;
  }
  const std::wstring text = BoxText(box);
  if (text.find(kRefusal) == std::wstring::npos) {
    Complain(L"the box for " + path + L" says: " + text);
    return false;
  }
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  return WaitUntil(kApplyTimeoutMs, [&] { return !IsWindow(box) || !IsWindowVisible(box); }) ||
         (Complain(L"the message box stayed"), false);
}

// Second instances the system would not start at the first try.
long gRefusedStarts = 0;

// What the second instances print, and what Wine's debugger prints for one
// that crashed (it writes to the crashed process's output).
HANDLE SecondInstancesLog() {
  static const HANDLE log = [] {
    SECURITY_ATTRIBUTES inherited = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(L"second-instances.log", FILE_APPEND_DATA,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }();
  return log;
}

// Runs EXE "PATH" and waits for it to end, closing its box for a bad file.
bool ApplyAsSecond(const std::wstring& exe, const Picture& picture) {
  std::wstring commandLine = L"\"" + exe + L"\" \"" + picture.path + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  const HANDLE log = SecondInstancesLog();
  const bool logged = log != INVALID_HANDLE_VALUE;
  if (logged) startup.hStdOutput = startup.hStdError = log;
  PROCESS_INFORMATION process = {};
  // A start that the system refuses is told apart from the program's own
  // failures: tried once more, and counted.
  for (int attempt = 0;; ++attempt) {
    if (CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, logged, 0, nullptr,
                       nullptr, &startup, &process)) {
      break;
    }
    const DWORD error = GetLastError();
    Complain(L"could not start " + exe + L" (error " + std::to_wstring(error) + L")");
    if (attempt == 1) return false;
    ++gRefusedStarts;
    Sleep(1000);
  }
  CloseHandle(process.hThread);
  bool ok = !picture.Refused(kSecond) || CloseRefusal(process.dwProcessId, picture.path);
  if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(kApplyTimeoutMs)) != WAIT_OBJECT_0) {
    Complain(L"the second instance did not end: " + picture.path);
    TerminateProcess(process.hProcess, 1);
    ok = false;
  }
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  if (ok && picture.Good() != (status == 0)) {
    Complain(L"the second instance ended with " + std::to_wstring(status) + L" for " +
             picture.path);
    ok = false;
  }
  return ok;
}

class Soak {
 public:
  Soak(HWND form, std::wstring exe)
      : form_(form),
        exe_(std::move(exe)),
        menus_(form, GetWindowThreadProcessId(form, &process_)) {}

  bool Ready() const { return menus_.Ready(); }

  std::optional<std::wstring> Resources() { return menus_.Ask(kDescribeResources); }

  // One apply of `picture` by `way`; true when it did what it should.
  bool Apply(int way, const Picture& picture) {
    const std::wstring before = CurrentFile();
    bool ok = false;
    if (way == kSecond) {
      ok = ApplyAsSecond(exe_, picture);
    } else {
      if (way == kMenu) {
        ok = Choose(picture.caption);
      } else {
        ok = SetRecordedWallpaper(picture.path) &&
             PostMessageW(form_, kNotifyMessage, kIconId, WM_LBUTTONDBLCLK);
      }
      ok = ok && (!picture.Refused(way) || CloseRefusal(process_, picture.path)) && Sync();
    }
    if (!ok) return false;
    if (HWND box = MessageBoxOf(process_)) {
      Complain(L"a message box after " + picture.path + L": " + BoxText(box));
      return false;
    }
    const std::wstring now = CurrentFile();
    const std::wstring& expected = picture.Good() ? picture.path : before;
    if (now != expected) {
      Complain(L"CurrentFile is " + now + L" after " + picture.path + L", expected " + expected);
      return false;
    }
    return true;
  }

 private:
  bool Choose(const std::wstring& caption) {
    const std::optional<size_t> depth = menus_.OpenPath({L"壁紙", L"ユーザー指定フォルダ"});
    return depth && menus_.Choose(*depth, caption);
  }

  // Returns once the program has handled everything sent before: its popup
  // menu opens only after every earlier message and handler is done.
  bool Sync() { return menus_.Open() && menus_.Escape(); }

  HWND form_;
  std::wstring exe_;
  DWORD process_ = 0;
  MenuDriver menus_;
};

int Usage() {
  Complain(L"usage: soak COUNT SAMPLE EXE good|bad|gone:PATH...");
  return 64;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) return Usage();
  const long count = _wtol(argv[1]);
  const long sample = _wtol(argv[2]);
  const std::wstring exe = argv[3];
  std::vector<Picture> pictures;
  for (int i = 4; i < argc; ++i) {
    const std::wstring arg = argv[i];
    const size_t colon = arg.find(L':');
    if (colon == std::wstring::npos) return Usage();
    const std::wstring kind = arg.substr(0, colon);
    Picture picture;
    if (kind == L"bad") {
      picture.kind = Kind::kBad;
    } else if (kind == L"gone") {
      picture.kind = Kind::kGone;
    } else if (kind != L"good") {
      return Usage();
    }
    picture.path = arg.substr(colon + 1);
    picture.caption = picture.path.substr(picture.path.find_last_of(L"\\/") + 1);
    pictures.push_back(picture);
  }
  if (count < 0 || sample <= 0) return Usage();

  const HWND form = MainForm();
  if (!form) {
    Complain(L"no MainForm");
    return 1;
  }
  Soak soak(form, exe);
  std::optional<std::wstring> figures = soak.Resources();
  if (!soak.Ready() || !figures) {
    Complain(L"the program did not answer");
    return 1;
  }
  Print(L"start " + figures->substr(0, figures->find(L'\n')) + L" refused-starts 0");
  const auto n = static_cast<long>(pictures.size());
  ULONGLONG since = GetTickCount64();
  long sinceApply = 0;
  for (long i = 0; i < count; ++i) {
    // Each file by each way, in every order of the two over a cycle.
    const auto way = static_cast<int>((i / n) % 3);
    const Picture& picture = pictures[static_cast<size_t>(i % n)];
    if (!soak.Apply(way, picture)) {
      Complain(L"apply " + std::to_wstring(i + 1) + L" failed (way " + std::to_wstring(way) + L")");
      return 1;
    }
    if ((i + 1) % sample == 0 || i + 1 == count) {
      figures = soak.Resources();
      if (!figures) {
        Complain(L"the program did not answer after apply " + std::to_wstring(i + 1));
        return 1;
      }
      const ULONGLONG now = GetTickCount64();
      const ULONGLONG perApply = (now - since) / static_cast<ULONGLONG>(i + 1 - sinceApply);
      since = now;
      sinceApply = i + 1;
      Print((i + 1 == count ? L"end " : L"sample " + std::to_wstring(i + 1) + L" ") +
            L"ms-per-apply " + std::to_wstring(perApply) + L" " +
            figures->substr(0, figures->find(L'\n')) + L" refused-starts " +
            std::to_wstring(gRefusedStarts));
    }
  }
  return 0;
}
