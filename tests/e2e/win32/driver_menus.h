// The driver's way into a running quillobe.exe, shared by the end-to-end
// driver and the soak: its main window, the hook DLL set on its UI thread,
// and its popup menus read and worked through the hook (see
// driver_protocol.h). Prints UTF-8.
#pragma once

#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "driver_protocol.h"

namespace quillobe::e2e {

constexpr wchar_t kMainFormClass[] = L"QuillobeMainForm";
constexpr wchar_t kOpsFormClass[] = L"QuillobeOpsForm";
constexpr wchar_t kHookDll[] = L"quillobe_driver_hook.dll";
constexpr UINT kNotifyMessage = 512;
constexpr UINT kIconId = 1;
constexpr DWORD kRequestTimeoutMs = 5000;
// The bound of the waits outside the menus, some of which are meant to
// run out (a dialog that must stay open).
constexpr ULONGLONG kStepTimeoutMs = 5000;

// How long a menu step may take to show its effect: the test's patience
// (QUILLOBE_E2E_PATIENCE, seconds), since a busy machine or Wine server can
// hold a step up for seconds; 5 s outside the tests. Waits end as soon as
// their condition holds.
inline ULONGLONG StepTimeoutMs() {
  wchar_t text[16] = {};
  const DWORD n = GetEnvironmentVariableW(L"QUILLOBE_E2E_PATIENCE", text, 16);
  const int seconds = n > 0 && n < 16 ? _wtoi(text) : 0;
  return seconds > 0 ? static_cast<ULONGLONG>(seconds) * 1000 : 5000;
}

inline void Write(DWORD stream, const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), n,
                      nullptr, nullptr);
  DWORD wrote = 0;
  WriteFile(GetStdHandle(stream), utf8.data(), static_cast<DWORD>(utf8.size()), &wrote, nullptr);
}

inline void Print(const std::wstring& line) { Write(STD_OUTPUT_HANDLE, line + L"\n"); }
inline void Complain(const std::wstring& why) {
  Write(STD_ERROR_HANDLE, L"driver: " + why + L"\n");
}

// Polls `done` every `pollMs` until it holds or `ms` have passed.
inline bool WaitUntil(ULONGLONG ms, const std::function<bool()>& done, DWORD pollMs = 20) {
  const ULONGLONG deadline = GetTickCount64() + ms;
  for (;;) {
    if (done()) return true;
    if (GetTickCount64() >= deadline) return false;
    Sleep(pollMs);
  }
}

inline HWND MainForm() { return FindWindowExW(nullptr, nullptr, kMainFormClass, nullptr); }

inline std::wstring WindowText(HWND window) {
  wchar_t text[512] = {};
  DWORD_PTR unused = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                      kRequestTimeoutMs, &unused);
  return text;
}

inline std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// The hook DLL set on one thread of another process, and the window that
// receives its answers.
class Hooked {
 public:
  explicit Hooked(DWORD thread) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + kHookDll;
    dll_ = LoadLibraryW(path.c_str());
    const auto proc = dll_ ? reinterpret_cast<HOOKPROC>(
                                 reinterpret_cast<void*>(GetProcAddress(dll_, kHookProcName)))
                           : nullptr;
    if (proc) hook_ = SetWindowsHookExW(WH_CALLWNDPROC, proc, dll_, thread);
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = SinkProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"QuillobeDriverSink";
    RegisterClassW(&windowClass);
    sink_ = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            windowClass.hInstance, nullptr);
    request_ = RegisterWindowMessageW(kRequestMessageName);
  }
  ~Hooked() {
    if (hook_) UnhookWindowsHookEx(hook_);
    if (sink_) DestroyWindow(sink_);
  }
  Hooked(const Hooked&) = delete;
  Hooked& operator=(const Hooked&) = delete;

  bool Ready() const { return hook_ && sink_; }

  // Sends the request to `target` (a window of the hooked thread); the
  // answer arrives as a sent message while this waits.
  std::optional<std::wstring> Ask(HWND target, WPARAM request) {
    answer_.reset();
    DWORD_PTR unused = 0;
    if (!SendMessageTimeoutW(target, request_, request, reinterpret_cast<LPARAM>(sink_),
                             SMTO_ABORTIFHUNG, kRequestTimeoutMs, &unused)) {
      return std::nullopt;
    }
    return answer_;
  }

 private:
  static LRESULT CALLBACK SinkProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      answer_ =
          std::wstring(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t));
      return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  static inline std::optional<std::wstring> answer_;
  HMODULE dll_ = nullptr;
  HHOOK hook_ = nullptr;
  HWND sink_ = nullptr;
  UINT request_ = 0;
};

inline std::vector<std::wstring> Lines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  std::wistringstream in(text);
  for (std::wstring line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct MenuLine {
  std::wstring flags;
  std::wstring caption;
  bool Highlighted() const { return flags.find(L'h') != std::wstring::npos; }
};

struct OpenMenu {
  HWND window = nullptr;
  std::vector<MenuLine> items;
  int Highlighted() const {
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].Highlighted()) return static_cast<int>(i);
    }
    return -1;
  }
};

// The program's popup menus, read through the hook in its UI thread.
class MenuDriver {
 public:
  MenuDriver(HWND form, DWORD thread) : form_(form), hooked_(thread) {}
  bool Ready() const { return hooked_.Ready(); }

  // Any other request of driver_protocol.h, answered in the program's thread.
  std::optional<std::wstring> Ask(WPARAM request) {
    if (!IsWindow(form_)) return std::nullopt;
    return hooked_.Ask(form_, request);
  }

  // Top level first; empty when no menu is open or the program is gone.
  std::vector<OpenMenu> Read() { return TryRead().value_or(std::vector<OpenMenu>{}); }

  // As Read, but nothing when the program did not answer (busy or gone).
  std::optional<std::vector<OpenMenu>> TryRead() {
    if (!IsWindow(form_)) return std::nullopt;
    const std::optional<std::wstring> answer = hooked_.Ask(form_, kDescribeMenus);
    if (!answer) return std::nullopt;
    std::vector<OpenMenu> menus;
    for (const std::wstring& line : Lines(*answer)) {
      if (line.rfind(L"menu ", 0) == 0) {
        OpenMenu menu;
        menu.window = reinterpret_cast<HWND>(std::stoull(line.substr(5)));
        menus.push_back(menu);
      } else if (!menus.empty()) {
        const size_t tab = line.find(L'\t');
        menus.back().items.push_back({line.substr(0, tab), line.substr(tab + 1)});
      }
    }
    return menus;
  }

  // The popup menu, opened at the pointer as the program opens it, with the
  // pointer first put at the screen's top-left corner: where an earlier
  // test left it, a submenu could open under it. It then rests on the top
  // menu's edge, and Wine turns the pointer events it gets as menus map
  // under it into mouse moves; one handled late, after the keys below,
  // takes the highlight off the deepest menu's item and the Enter or Right
  // key that follows does nothing. Choose and OpenPath press again then.
  bool Open() {
    if (!Read().empty()) return true;
    SetCursorPos(0, 0);
    PostMessageW(form_, kNotifyMessage, kIconId, WM_RBUTTONDOWN);
    return WaitUntil(StepTimeoutMs(), [&] { return !Read().empty(); });
  }

  // Moves the highlight in the deepest menu (at `depth`) to the item named
  // by `name`: its caption, or "#N" for position N.
  bool Highlight(size_t depth, const std::wstring& name) {
    std::vector<OpenMenu> menus;
    if (!ReadAtDepth(depth, menus)) return false;
    const int target = Find(menus.back(), name);
    if (target < 0) return Fail(L"no item \"" + name + L"\" in the open menu");
    const size_t steps = 3 * menus.back().items.size() + 10;
    for (size_t step = 0; step < steps; ++step) {
      const int now = menus.back().Highlighted();
      if (now == target) return true;
      if (!PostKey(menus.back().window, VK_DOWN)) return false;
      const bool moved = WaitUntil(StepTimeoutMs(), [&] {
        const std::optional<std::vector<OpenMenu>> read = TryRead();
        if (!read || read->size() != depth + 1) return false;
        menus = *read;
        return menus.back().Highlighted() != now;
      });
      if (!moved) return Fail(L"the highlight did not move on a Down key" + Shown());
    }
    return Fail(L"the highlight never reached \"" + name + L"\"" + Shown());
  }

  // Opens the submenus named, from the deepest open menu (the popup menu
  // is opened first when none is); returns the depth of the last one.
  std::optional<size_t> OpenPath(const std::vector<std::wstring>& path) {
    if (!Open()) {
      Fail(L"no popup menu opened on 516");
      return std::nullopt;
    }
    size_t depth = Read().size() - 1;
    for (const std::wstring& name : path) {
      // The Right key opens the highlighted item's submenu: should the
      // highlight have left it first, it is put back and the key pressed
      // again.
      const bool opened = Retried([&] {
        if (!Highlight(depth, name)) return std::optional<bool>(false);
        const std::vector<OpenMenu> menus = Read();
        if (menus.size() != depth + 1 || !PostKey(menus.back().window, VK_RIGHT)) {
          return std::optional<bool>(false);
        }
        return Settled([&] { return Read().size() == depth + 2; }, depth, name);
      });
      if (!opened) {
        Fail(L"\"" + name + L"\" opened no submenu" + Shown());
        return std::nullopt;
      }
      ++depth;
    }
    return depth;
  }

  // Enter on the item; true once every menu has closed. Pressed again only
  // when the menu is still open with the highlight gone from the item.
  bool Choose(size_t depth, const std::wstring& name) {
    const bool chosen = Retried([&] {
      if (!Highlight(depth, name)) return std::optional<bool>(false);
      if (!Post(Read().back().window, WM_CHAR, L'\r', 1)) return std::optional<bool>(false);
      return Settled([&] { return Read().empty(); }, depth, name);
    });
    return chosen || Fail(L"the menu stayed open after Enter on \"" + name + L"\"" + Shown());
  }

  bool Escape() {
    const std::vector<OpenMenu> menus = Read();
    if (menus.empty()) return Fail(L"no menu is open");
    if (!PostKey(menus.back().window, VK_ESCAPE)) return false;
    return WaitUntil(StepTimeoutMs(), [&] { return Read().size() < menus.size(); }) ||
           Fail(L"Escape closed no menu" + Shown());
  }

  static void PrintMenu(const OpenMenu& menu) {
    for (const MenuLine& item : menu.items) {
      // The highlight is where the driver's keys left it: not worth comparing.
      std::wstring flags;
      for (wchar_t c : item.flags) {
        if (c != L'h') flags += c;
      }
      if (flags == L"-") {
        Print(flags);
      } else {
        Print((flags.empty() ? L"." : flags) + L"\t" + item.caption);
      }
    }
  }

 private:
  static int Find(const OpenMenu& menu, const std::wstring& name) {
    if (name.size() > 1 && name[0] == L'#') {
      const int at = _wtoi(name.c_str() + 1);
      return at >= 0 && at < static_cast<int>(menu.items.size()) ? at : -1;
    }
    for (size_t i = 0; i < menu.items.size(); ++i) {
      if (menu.items[i].caption == name && menu.items[i].flags != L"-") return static_cast<int>(i);
    }
    return -1;
  }

  static bool Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (PostMessageW(window, message, wParam, lParam)) return true;
    return Fail(L"message " + std::to_wstring(message) + L" not posted (error " +
                std::to_wstring(GetLastError()) + L")");
  }

  static bool PostKey(HWND window, WPARAM key) {
    const UINT scan = MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC);
    return Post(window, WM_KEYDOWN, key, static_cast<LPARAM>(1 | (scan << 16)));
  }

  // The open menus once the program answers, the deepest at `depth`.
  bool ReadAtDepth(size_t depth, std::vector<OpenMenu>& menus) {
    std::optional<std::vector<OpenMenu>> read;
    WaitUntil(StepTimeoutMs(), [&] { return (read = TryRead()).has_value(); });
    if (!read) return Fail(L"the program did not answer");
    menus = *read;
    if (menus.size() != depth + 1) {
      return Fail(L"the menu at depth " + std::to_wstring(depth) + L" is not the deepest open one" +
                  Shown());
    }
    return true;
  }

  // Waits for `done`; nullopt (try again) when the menu at `depth` is
  // still the deepest with the highlight gone from `name`.
  std::optional<bool> Settled(const std::function<bool()>& done, size_t depth,
                              const std::wstring& name) {
    std::optional<bool> result;
    WaitUntil(StepTimeoutMs(), [&] {
      if (done()) {
        result = true;
        return true;
      }
      const std::optional<std::vector<OpenMenu>> menus = TryRead();
      if (menus && menus->size() == depth + 1 &&
          menus->back().Highlighted() != Find(menus->back(), name)) {
        result = std::nullopt;
        return true;
      }
      result = false;
      return false;
    });
    return result;
  }

  // Runs `step` until it settles, at most three times.
  static bool Retried(const std::function<std::optional<bool>()>& step) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      const std::optional<bool> settled = step();
      if (settled) return *settled;
      Complain(L"the highlight left the item; trying again");
    }
    return false;
  }

  // The open menus as a line for a complaint.
  std::wstring Shown() {
    const std::optional<std::vector<OpenMenu>> menus = TryRead();
    if (!menus) return L" (the program did not answer)";
    std::wstring text = L" (open menus:";
    for (const OpenMenu& menu : *menus) {
      text += L" [" + std::to_wstring(menu.items.size()) + L" items, highlight " +
              std::to_wstring(menu.Highlighted()) + L"]";
    }
    return text + L")";
  }

  static bool Fail(const std::wstring& why) {
    Complain(why);
    return false;
  }

  HWND form_;
  Hooked hooked_;
};

inline bool IconThere(HWND form) {
  NOTIFYICONDATAW record = {};
  record.cbSize = sizeof record;
  record.hWnd = form;
  record.uID = kIconId;
  // Changes nothing; fails when the tray holds no icon (form, uID).
  return Shell_NotifyIconW(NIM_MODIFY, &record) != FALSE;
}

}  // namespace quillobe::e2e
