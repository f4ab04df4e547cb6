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
constexpr ULONGLONG kStepTimeoutMs = 5000;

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
  std::vector<OpenMenu> Read() {
    std::vector<OpenMenu> menus;
    if (!IsWindow(form_)) return menus;
    const std::optional<std::wstring> answer = hooked_.Ask(form_, kDescribeMenus);
    if (!answer) return menus;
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

  bool Open() {
    if (!Read().empty()) return true;
    PostMessageW(form_, kNotifyMessage, kIconId, WM_RBUTTONDOWN);
    return WaitUntil(kStepTimeoutMs, [&] { return !Read().empty(); });
  }

  // Moves the highlight in the deepest menu (at `depth`) to the item named
  // by `name`: its caption, or "#N" for position N.
  bool Highlight(size_t depth, const std::wstring& name) {
    std::vector<OpenMenu> menus = Read();
    if (menus.size() != depth + 1)
      return Fail(L"the menu at depth " + std::to_wstring(depth) + L" is not the deepest open one");
    const int target = Find(menus.back(), name);
    if (target < 0) return Fail(L"no item \"" + name + L"\" in the open menu");
    const size_t steps = 3 * menus.back().items.size() + 10;
    for (size_t step = 0; step < steps; ++step) {
      const int now = menus.back().Highlighted();
      if (now == target) return true;
      PostKey(menus.back().window, VK_DOWN);
      const bool moved = WaitUntil(kStepTimeoutMs, [&] {
        menus = Read();
        return menus.size() == depth + 1 && menus.back().Highlighted() != now;
      });
      if (!moved) return Fail(L"the highlight did not move on a Down key");
    }
    return Fail(L"the highlight never reached \"" + name + L"\"");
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
      if (!Highlight(depth, name)) return std::nullopt;
      PostKey(Read().back().window, VK_RIGHT);
      if (!WaitUntil(kStepTimeoutMs, [&] { return Read().size() == depth + 2; })) {
        Fail(L"\"" + name + L"\" opened no submenu");
        return std::nullopt;
      }
      ++depth;
    }
    return depth;
  }

  // Enter on the item; true once every menu has closed.
  bool Choose(size_t depth, const std::wstring& name) {
    if (!Highlight(depth, name)) return false;
    PostMessageW(Read().back().window, WM_CHAR, L'\r', 1);
    return WaitUntil(kStepTimeoutMs, [&] { return Read().empty(); }) ||
           Fail(L"the menu stayed open after Enter on \"" + name + L"\"");
  }

  bool Escape() {
    const std::vector<OpenMenu> menus = Read();
    if (menus.empty()) return Fail(L"no menu is open");
    PostKey(menus.back().window, VK_ESCAPE);
    return WaitUntil(kStepTimeoutMs, [&] { return Read().size() < menus.size(); }) ||
           Fail(L"Escape closed no menu");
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

  static void PostKey(HWND window, WPARAM key) {
    const UINT scan = MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC);
    PostMessageW(window, WM_KEYDOWN, key, static_cast<LPARAM>(1 | (scan << 16)));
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
