// The end-to-end driver: works a running quillobe.exe from inside the same
// Wine session as a user would, through its notification icon, its popup
// menu and its open-file dialog, and prints what it sees (UTF-8). Menus and
// tooltips are read in the owning thread by the hook DLL beside this file;
// keys go to the open menu as posted keyboard messages, which the menu's
// own loop takes from its queue.
//   driver icon MS             0 once MainForm's icon (uID 1) is in the
//                              notification area, 1 at the deadline
//   driver tips                the tip of every icon in the notification area
//   driver icon-forget         the notification area drops MainForm's icon, as
//                              one that ends and starts again holds none of
//                              the icons it had; 1 when it held none
//   driver taskbar-created     broadcasts "TaskbarCreated", as a notification
//                              area that has started does
//   driver icon-point TIP      "x y": the screen centre of the icon with that tip
//   driver notify N            posts message 512 with N to MainForm
//   driver menu-open CAPTION...   opens the submenus named, one in the other,
//                              from the deepest open menu (after opening the
//                              popup menu with 516 when none is open); prints
//                              the deepest one
//   driver menu-choose CAPTION... CAPTION   the same, then chooses the last
//                              item; waits for the menu to close. "#N" names
//                              the item at position N
//   driver menu-show           prints the deepest open menu (1: none open)
//   driver menu-escape         Escape: closes the deepest open menu
//   driver menu-opened MS      0 once a popup menu is open, 1 at the deadline
//   driver menu-closed MS      0 once no popup menu is open, 1 at the deadline
//   driver dialog-wait TITLE MS   0 once the program shows a dialog with that title
//   driver dialog-filters TITLE   the lines of its file-type list ("*" marks the chosen)
//   driver dialog-ok TITLE PATH   types PATH as the file name and presses OK
//   driver dialog-cancel TITLE    presses Cancel
//   driver dialog-text TITLE      the texts of its static controls (a message box's message)
//   driver window-wait TITLE MS   0 once a top-level window with that title is shown
//   driver window-gone TITLE MS   0 once no window with that title is left
//   driver window-active TITLE MS   0 once that window is the foreground window
//   driver window-click TITLE CAPTION   presses the shown button with that
//                              caption in the window (posted: a dialog it
//                              opens does not hold the driver)
//   driver window-type TITLE N TEXT   puts TEXT into the window's Nth edit box
//                              (from 0, in creation order), as typing does
//   driver window-text TITLE N    prints the Nth edit box's text
//   driver window-bar-timed TITLE N COUNT LOW HIGH   drags the window's Nth
//                              scroll bar (from 0) COUNT times between the
//                              native positions LOW and HIGH, each move sent
//                              and its owner window's repaint forced; prints
//                              the median and the slowest in milliseconds
//   driver window-key TITLE VK    posts the key (decimal virtual-key code) to
//                              the window's focused control
//   driver window-close TITLE  the system command SC_CLOSE, as Alt+F4 sends it
//   driver form-wait MS        0 once the settings dialog (OpsForm) is shown
//   driver form-gone MS        0 once no settings dialog is shown
//   driver form-count          the number of settings dialog windows
//   driver form-click CAPTION  clicks its button or check box with that caption
//   driver form-check CAPTION  prints 1 when that check box is ticked, else 0
//   driver form-tab            prints the selected tab (1-based)
//   driver form-style [N]      prints the drop-down's chosen line (-1: none);
//                              with N, chooses line N as a user does
//   driver form-close          the close box: the system command SC_CLOSE
//   driver form-keys KEY       brings the dialog to the front and presses KEY
//                              through the system's input: ctrl+tab,
//                              ctrl+shift+tab, enter or escape
//   driver resources           "gdi N user N private BYTES": the GDI and USER
//                              objects and the private memory of the program
//   driver start-timed EXE     starts EXE; prints "icon MS" and "menu MS", the
//                              times from its start until its icon is there
//                              and until its popup menu opens
// Menu lines read "<flags>\t<caption>" (flags as in driver_protocol.h, less
// the highlight), a separator "-".
// Exit status: 0 done, 1 not found or not in time, 64 bad usage; also
// written to the file QUILLOBE_DRIVER_STATUS names (when set), since Wine's
// loader has been seen to abort a process on its way out, after the command
// was done, with a status of its own.
#include <windows.h>
// After windows.h:
#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "driver_menus.h"

namespace {

using quillobe::e2e::ClassOf;
using quillobe::e2e::Complain;
using quillobe::e2e::Hooked;
using quillobe::e2e::IconThere;
using quillobe::e2e::kDescribeResources;
using quillobe::e2e::kDescribeTips;
using quillobe::e2e::kIconId;
using quillobe::e2e::kNotifyMessage;
using quillobe::e2e::kOpsFormClass;
using quillobe::e2e::kRequestTimeoutMs;
using quillobe::e2e::kStepTimeoutMs;
using quillobe::e2e::Lines;
using quillobe::e2e::MainForm;
using quillobe::e2e::MenuDriver;
using quillobe::e2e::OpenMenu;
using quillobe::e2e::Print;
using quillobe::e2e::WaitUntil;
using quillobe::e2e::WindowText;
using quillobe::e2e::Write;

// Posts, or says why it could not (a silent failure made a test stop with
// no reason given).
bool Posted(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (PostMessageW(window, message, wParam, lParam)) return true;
  const DWORD error = GetLastError();
  Complain(L"message " + std::to_wstring(message) + L" not posted to " + ClassOf(window) +
           L" (error " + std::to_wstring(error) + L", window " +
           (IsWindow(window) ? L"there)" : L"gone)"));
  return false;
}

constexpr int kFileNameEdit = 0x480;   // edt1
constexpr int kFileNameCombo = 0x47c;  // cmb13
constexpr int kFileTypeCombo = 0x470;  // cmb1

// The notification area's tooltips: one per icon, with its place.
struct Tip {
  HWND owner = nullptr;
  RECT rect = {};
  std::wstring text;
};

std::optional<std::vector<Tip>> ReadTips() {
  const HWND tray = FindWindowW(L"Shell_TrayWnd", nullptr);
  if (!tray) return std::nullopt;
  Hooked hooked(GetWindowThreadProcessId(tray, nullptr));
  if (!hooked.Ready()) return std::nullopt;
  const std::optional<std::wstring> answer = hooked.Ask(tray, kDescribeTips);
  if (!answer) return std::nullopt;
  std::vector<Tip> tips;
  for (const std::wstring& line : Lines(*answer)) {
    const size_t tab = line.find(L'\t');
    Tip tip;
    std::wistringstream numbers(line.substr(0, tab));
    unsigned long long owner = 0;
    numbers >> owner >> tip.rect.left >> tip.rect.top >> tip.rect.right >> tip.rect.bottom;
    tip.owner = reinterpret_cast<HWND>(owner);
    tip.text = tab == std::wstring::npos ? L"" : line.substr(tab + 1);
    tips.push_back(tip);
  }
  return tips;
}

HWND FindDialog(const std::wstring& title) {
  struct Search {
    const std::wstring* title;
    DWORD process;
    HWND found;
  } search{&title, 0, nullptr};
  const HWND form = MainForm();
  if (!form) return nullptr;
  GetWindowThreadProcessId(form, &search.process);
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(param);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == s.process && IsWindowVisible(window) && ClassOf(window) == L"#32770" &&
            WindowText(window) == *s.title) {
          s.found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The file-name box: a plain edit in older dialogs, a combo's edit in newer.
HWND FileNameBox(HWND dialog) {
  for (int id : {kFileNameEdit, kFileNameCombo}) {
    HWND box = GetDlgItem(dialog, id);
    if (!box) continue;
    if (ClassOf(box) == L"Edit") return box;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_CHILD)) {
      if (ClassOf(child) == L"Edit") return child;
    }
  }
  return nullptr;
}

bool CloseDialog(HWND dialog, int button) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
  return WaitUntil(kStepTimeoutMs, [&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); });
}

double MillisecondsSince(const LARGE_INTEGER& start) {
  LARGE_INTEGER now = {}, frequency = {};
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 /
         static_cast<double>(frequency.QuadPart);
}

// Starts the program and times, from the start of its process, its icon
// appearing and its popup menu opening on a 516 posted as soon as its window
// exists: the menu opens only once start-up has built every submenu and the
// program takes messages. Leaves the program resident with the menu closed.
int StartTimed(const std::wstring& exe) {
  std::wstring commandLine = L"\"" + exe + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  // No standard handles: the resident program would otherwise hold the
  // caller's output pipe open after this driver ends.
  startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION process = {};
  LARGE_INTEGER start = {};
  QueryPerformanceCounter(&start);
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    Complain(L"could not start " + exe);
    return 1;
  }
  CloseHandle(process.hThread);
  HWND form = nullptr;
  double iconMs = -1, menuMs = -1;
  const auto exited = [&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; };
  const auto formThere = [&] { return (form = MainForm()) != nullptr || exited(); };
  const auto iconThere = [&] {
    if (IconThere(form)) iconMs = MillisecondsSince(start);
    return iconMs >= 0 || exited();
  };
  constexpr DWORD kFinePollMs = 2;
  if (!WaitUntil(60000, formThere, kFinePollMs) || !form) {
    Complain(L"no MainForm");
    CloseHandle(process.hProcess);
    return 1;
  }
  PostMessageW(form, kNotifyMessage, kIconId, WM_RBUTTONDOWN);
  // The icon first: asking for the menus blocks until the program takes
  // messages, which would hold back the icon's sampling.
  WaitUntil(60000, iconThere, kFinePollMs);
  MenuDriver menus(form, GetWindowThreadProcessId(form, nullptr));
  const auto menuOpen = [&] {
    if (!menus.Read().empty()) menuMs = MillisecondsSince(start);
    return menuMs >= 0 || exited();
  };
  const bool ready = iconMs >= 0 && WaitUntil(120000, menuOpen, kFinePollMs);
  CloseHandle(process.hProcess);
  if (!ready || menuMs < 0) {
    Complain(L"the popup menu never opened");
    return 1;
  }
  menus.Escape();
  Print(L"icon " + std::to_wstring(iconMs));
  Print(L"menu " + std::to_wstring(menuMs));
  return 0;
}

HWND OpsForm() {
  const HWND form = FindWindowExW(nullptr, nullptr, kOpsFormClass, nullptr);
  return form && IsWindowVisible(form) ? form : nullptr;
}

std::vector<HWND> ChildrenOf(HWND window, const std::wstring& className);

int CountOpsForms() {
  int count = 0;
  for (HWND w = FindWindowExW(nullptr, nullptr, kOpsFormClass, nullptr); w;
       w = FindWindowExW(nullptr, w, kOpsFormClass, nullptr)) {
    ++count;
  }
  return count;
}

// The first control of `className` in the dialog, at any depth, whose text
// is `caption` (any text when empty).
HWND FindControl(HWND form, const std::wstring& className, const std::wstring& caption) {
  struct Search {
    const std::wstring* className;
    const std::wstring* caption;
    HWND found;
  } search{&className, &caption, nullptr};
  EnumChildWindows(
      form,
      [](HWND window, LPARAM param) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(param);
        if (ClassOf(window) == *s.className &&
            (s.caption->empty() || WindowText(window) == *s.caption)) {
          s.found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool PressKeys(HWND form, const std::wstring& keys) {
  std::vector<WORD> held;
  WORD key = 0;
  if (keys == L"ctrl+tab") {
    held = {VK_CONTROL};
    key = VK_TAB;
  } else if (keys == L"ctrl+shift+tab") {
    held = {VK_CONTROL, VK_SHIFT};
    key = VK_TAB;
  } else if (keys == L"enter") {
    key = VK_RETURN;
  } else if (keys == L"escape") {
    key = VK_ESCAPE;
  } else {
    return false;
  }
  SetForegroundWindow(form);
  if (!WaitUntil(kStepTimeoutMs, [&] { return GetForegroundWindow() == form; })) {
    Complain(L"the dialog did not come to the front");
    return false;
  }
  std::vector<INPUT> inputs;
  const auto add = [&](WORD vk, bool up) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    inputs.push_back(input);
  };
  for (WORD vk : held) add(vk, false);
  add(key, false);
  add(key, true);
  for (auto it = held.rbegin(); it != held.rend(); ++it) add(*it, true);
  if (SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) == inputs.size()) {
    return true;
  }
  Complain(L"the keys were not sent (error " + std::to_wstring(GetLastError()) + L")");
  return false;
}

int FormCommand(const std::wstring& command, const std::vector<std::wstring>& args) {
  if (command == L"form-wait" || command == L"form-gone") {
    const bool shown = command == L"form-wait";
    const auto ms = static_cast<ULONGLONG>(args.empty() ? 0 : _wtoi(args[0].c_str()));
    return WaitUntil(ms, [&] { return (OpsForm() != nullptr) == shown; }) ? 0 : 1;
  }
  if (command == L"form-count") {
    Print(std::to_wstring(CountOpsForms()));
    return 0;
  }
  const HWND form = OpsForm();
  if (!form) {
    Complain(L"no settings dialog");
    return 1;
  }
  if ((command == L"form-click" || command == L"form-check") && !args.empty()) {
    const HWND button = FindControl(form, L"Button", args[0]);
    if (!button) {
      Complain(L"no button \"" + args[0] + L"\"");
      return 1;
    }
    if (command == L"form-check") {
      Print(SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED ? L"1" : L"0");
      return 0;
    }
    // Posted: the click may open a message box that waits for the user.
    return Posted(button, BM_CLICK, 0, 0) ? 0 : 1;
  }
  if (command == L"form-tab") {
    const HWND tabs = FindControl(form, L"SysTabControl32", L"");
    if (!tabs) return 1;
    Print(std::to_wstring(SendMessageW(tabs, TCM_GETCURSEL, 0, 0) + 1));
    return 0;
  }
  if (command == L"form-style") {
    const HWND list = FindControl(form, L"ComboBox", L"");
    if (!list) return 1;
    if (!args.empty()) {
      const int line = _wtoi(args[0].c_str());
      SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(line), 0);
      PostMessageW(GetParent(list), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(list));
    }
    Print(std::to_wstring(SendMessageW(list, CB_GETCURSEL, 0, 0)));
    return 0;
  }
  if (command == L"form-keys" && !args.empty()) return PressKeys(form, args[0]) ? 0 : 1;
  if (command == L"form-close") return PostMessageW(form, WM_SYSCOMMAND, SC_CLOSE, 0) ? 0 : 1;
  if (command == L"form-line" && !args.empty()) {
    // The list box a user sees (on the shown page) chooses LINE, as a click
    // on it does; sent, so it returns once the program has handled it.
    for (const HWND list : ChildrenOf(form, L"ListBox")) {
      if (!IsWindowVisible(list)) continue;
      RECT rect = {};
      GetWindowRect(list, &rect);
      const POINT centre = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
      if (WindowFromPoint(centre) != list) continue;
      SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(_wtoi(args[0].c_str())), 0);
      SendMessageW(GetParent(list), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), LBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(list));
      return 0;
    }
    Complain(L"no list box in sight");
    return 1;
  }
  return 64;
}

int Resources() {
  const HWND form = MainForm();
  if (!form) {
    Complain(L"no MainForm");
    return 1;
  }
  MenuDriver program(form, GetWindowThreadProcessId(form, nullptr));
  const std::optional<std::wstring> answer = program.Ask(kDescribeResources);
  if (!program.Ready() || !answer) {
    Complain(L"the program did not answer");
    return 1;
  }
  Write(STD_OUTPUT_HANDLE, *answer);
  return 0;
}

int Usage();

// The window's child controls of `className` in creation order (which is
// the order EnumChildWindows walks them in).
std::vector<HWND> ChildrenOf(HWND window, const std::wstring& className) {
  struct Search {
    std::wstring className;
    std::vector<HWND> found;
  } search{className, {}};
  EnumChildWindows(
      window,
      [](HWND child, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (_wcsicmp(ClassOf(child).c_str(), s->className.c_str()) == 0) s->found.push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND ShownWindow(const std::wstring& title) {
  const HWND window = FindWindowW(nullptr, title.c_str());
  return window && IsWindowVisible(window) ? window : nullptr;
}

int WindowCommand(const std::wstring& command, const std::vector<std::wstring>& args) {
  if (args.empty()) return Usage();
  const std::wstring& title = args[0];
  const ULONGLONG ms = args.size() > 1 ? static_cast<ULONGLONG>(_wtoi(args[1].c_str())) : 0;
  if (command == L"window-wait") {
    return WaitUntil(ms, [&] { return ShownWindow(title) != nullptr; }) ? 0 : 1;
  }
  if (command == L"window-gone") {
    return WaitUntil(ms, [&] { return FindWindowW(nullptr, title.c_str()) == nullptr; }) ? 0 : 1;
  }
  const HWND window = ShownWindow(title);
  if (!window) {
    Complain(L"no window \"" + title + L"\"");
    return 1;
  }
  if (command == L"window-active") {
    return WaitUntil(ms, [&] { return GetForegroundWindow() == window; }) ? 0 : 1;
  }
  if (command == L"window-click" && args.size() > 1) {
    // The one a user sees: the pages of a tab strip may hold buttons of the
    // same caption, and a page laid under another still counts as visible.
    for (HWND button : ChildrenOf(window, L"Button")) {
      if (WindowText(button) != args[1] || !IsWindowVisible(button)) continue;
      RECT rect = {};
      GetWindowRect(button, &rect);
      const POINT centre = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
      if (WindowFromPoint(centre) == button) return Posted(button, BM_CLICK, 0, 0) ? 0 : 1;
    }
    Complain(L"no button \"" + args[1] + L"\"");
    return 1;
  }
  if ((command == L"window-type" || command == L"window-text") && args.size() > 1) {
    const std::vector<HWND> edits = ChildrenOf(window, L"Edit");
    const auto n = static_cast<size_t>(_wtoi(args[1].c_str()));
    if (n >= edits.size()) {
      Complain(L"no edit box " + args[1]);
      return 1;
    }
    if (command == L"window-text") {
      Print(WindowText(edits[n]));
      return 0;
    }
    if (args.size() < 3) return Usage();
    DWORD_PTR unused = 0;
    SendMessageTimeoutW(edits[n], WM_SETTEXT, 0, reinterpret_cast<LPARAM>(args[2].c_str()),
                        SMTO_ABORTIFHUNG, kRequestTimeoutMs, &unused);
    return WindowText(edits[n]) == args[2] ? 0 : 1;
  }
  if (command == L"window-bar-timed" && args.size() > 4) {
    const std::vector<HWND> bars = ChildrenOf(window, L"ScrollBar");
    const auto n = static_cast<size_t>(_wtoi(args[1].c_str()));
    const int count = _wtoi(args[2].c_str());
    const int low = _wtoi(args[3].c_str()), high = _wtoi(args[4].c_str());
    const HWND owner = GetWindow(window, GW_OWNER);
    if (n >= bars.size() || count < 1 || !owner) return Usage();
    const UINT message =
        (GetWindowLongPtrW(bars[n], GWL_STYLE) & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    LARGE_INTEGER frequency = {}, start = {}, end = {};
    QueryPerformanceFrequency(&frequency);
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
      const int position = i % 2 == 0 ? high : low;
      DWORD_PTR unused = 0;
      QueryPerformanceCounter(&start);
      SendMessageTimeoutW(window, message, MAKEWPARAM(SB_THUMBTRACK, position),
                          reinterpret_cast<LPARAM>(bars[n]), SMTO_ABORTIFHUNG, kRequestTimeoutMs,
                          &unused);
      RedrawWindow(owner, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
      QueryPerformanceCounter(&end);
      times.push_back(static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 /
                      static_cast<double>(frequency.QuadPart));
    }
    DWORD_PTR unused = 0;
    SendMessageTimeoutW(window, message, MAKEWPARAM(SB_ENDSCROLL, 0),
                        reinterpret_cast<LPARAM>(bars[n]), SMTO_ABORTIFHUNG, kRequestTimeoutMs,
                        &unused);
    std::sort(times.begin(), times.end());
    Print(L"median " + std::to_wstring(times[times.size() / 2]) + L" ms, slowest " +
          std::to_wstring(times.back()) + L" ms");
    return 0;
  }
  if (command == L"window-close") {
    // As Alt+F4 asks, also of a window without a close box.
    return PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0) ? 0 : 1;
  }
  if (command == L"window-key" && args.size() > 1) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    // The focused control when it is the window's; the window itself when
    // another window of the program (a closed popup menu's) has the focus.
    const HWND target =
        GetGUIThreadInfo(thread, &info) && info.hwndFocus && IsChild(window, info.hwndFocus)
            ? info.hwndFocus
            : window;
    const auto key = static_cast<WPARAM>(_wtoi(args[1].c_str()));
    return Posted(target, WM_KEYDOWN, key, 1) && Posted(target, WM_KEYUP, key, 1) ? 0 : 1;
  }
  return Usage();
}

int Usage() {
  Complain(
      L"usage: driver icon MS | icon-forget | taskbar-created | tips | icon-point TIP | notify N | "
      L"menu-open CAPTION... | "
      L"menu-choose CAPTION... | menu-show | menu-escape | menu-opened MS | menu-closed MS | "
      L"dialog-wait TITLE MS | "
      L"dialog-filters TITLE | dialog-ok TITLE PATH | dialog-cancel TITLE | "
      L"dialog-answer TITLE ID | dialog-text TITLE | form-wait MS | "
      L"form-gone MS | form-count | form-click CAPTION | form-check CAPTION | form-tab | "
      L"form-style [N] | form-keys KEY | form-close | form-line LINE | resources | "
      L"window-wait TITLE MS | window-gone TITLE MS | window-active TITLE MS | "
      L"window-click TITLE CAPTION | "
      L"window-type TITLE N TEXT | window-text TITLE N | window-key TITLE VK | window-close TITLE "
      L"| "
      L"window-bar-timed TITLE N COUNT LOW HIGH | start-timed EXE");
  return 64;
}

int MenuCommand(const std::wstring& command, const std::vector<std::wstring>& args) {
  const HWND form = MainForm();
  if (!form) {
    Complain(L"no MainForm");
    return 1;
  }
  MenuDriver menus(form, GetWindowThreadProcessId(form, nullptr));
  if (!menus.Ready()) {
    Complain(L"the hook DLL could not be set");
    return 1;
  }
  if (command == L"menu-open") {
    if (!menus.OpenPath(args)) return 1;
    MenuDriver::PrintMenu(menus.Read().back());
    return 0;
  }
  if (command == L"menu-choose") {
    if (args.empty()) return Usage();
    const std::optional<size_t> depth =
        menus.OpenPath(std::vector<std::wstring>(args.begin(), args.end() - 1));
    if (!depth) return 1;
    return menus.Choose(*depth, args.back()) ? 0 : 1;
  }
  if (command == L"menu-show") {
    const std::vector<OpenMenu> open = menus.Read();
    if (open.empty()) return 1;
    MenuDriver::PrintMenu(open.back());
    return 0;
  }
  if (command == L"menu-escape") return menus.Escape() ? 0 : 1;
  if ((command == L"menu-opened" || command == L"menu-closed") && !args.empty()) {
    const bool open = command == L"menu-opened";
    return WaitUntil(static_cast<ULONGLONG>(_wtoi(args[0].c_str())),
                     [&] { return menus.Read().empty() != open; })
               ? 0
               : 1;
  }
  return Usage();
}

int DialogCommand(const std::wstring& command, const std::vector<std::wstring>& args) {
  if (args.empty()) return Usage();
  const std::wstring& title = args[0];
  if (command == L"dialog-wait") {
    const auto ms = static_cast<ULONGLONG>(args.size() > 1 ? _wtoi(args[1].c_str()) : 0);
    return WaitUntil(ms, [&] { return FindDialog(title) != nullptr; }) ? 0 : 1;
  }
  const HWND dialog = FindDialog(title);
  if (!dialog) {
    Complain(L"no dialog \"" + title + L"\"");
    return 1;
  }
  if (command == L"dialog-filters") {
    const HWND list = GetDlgItem(dialog, kFileTypeCombo);
    const auto count = static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0));
    const auto chosen = static_cast<int>(SendMessageW(list, CB_GETCURSEL, 0, 0));
    for (int i = 0; i < count; ++i) {
      wchar_t text[512] = {};
      SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      Print(std::wstring(i == chosen ? L"*" : L" ") + L"\t" + text);
    }
    return 0;
  }
  if (command == L"dialog-ok" && args.size() > 1) {
    const HWND box = FileNameBox(dialog);
    if (!box) {
      Complain(L"no file-name box in the dialog");
      return 1;
    }
    DWORD_PTR unused = 0;
    SendMessageTimeoutW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(args[1].c_str()),
                        SMTO_ABORTIFHUNG, kRequestTimeoutMs, &unused);
    if (WindowText(box) != args[1]) {
      Complain(L"the file-name box did not take the path");
      return 1;
    }
    return CloseDialog(dialog, IDOK) ? 0 : 1;
  }
  if (command == L"dialog-cancel") return CloseDialog(dialog, IDCANCEL) ? 0 : 1;
  if (command == L"dialog-text") {
    std::vector<std::wstring> texts;
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM found) {
          wchar_t kind[32] = {};
          GetClassNameW(child, kind, 32);
          const std::wstring text = WindowText(child);
          if (_wcsicmp(kind, L"Static") == 0 && !text.empty()) {
            reinterpret_cast<std::vector<std::wstring>*>(found)->push_back(text);
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    for (const std::wstring& text : texts) Print(text);
    return texts.empty() ? 1 : 0;
  }
  // A message box's button by its number (IDOK 1, IDYES 6...).
  if (command == L"dialog-answer" && args.size() > 1) {
    return CloseDialog(dialog, _wtoi(args[1].c_str())) ? 0 : 1;
  }
  return Usage();
}

void WriteStatus(int status) {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetEnvironmentVariableW(L"QUILLOBE_DRIVER_STATUS", path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  const HANDLE file =
      CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string text = std::to_string(status);
  DWORD wrote = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
  CloseHandle(file);
}

int Run(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  const std::vector<std::wstring> args(argv + (argc > 2 ? 2 : argc), argv + argc);
  if (command == L"icon" && !args.empty()) {
    const auto ms = static_cast<ULONGLONG>(_wtoi(args[0].c_str()));
    return WaitUntil(ms,
                     [] {
                       const HWND form = MainForm();
                       return form && IconThere(form);
                     })
               ? 0
               : 1;
  }
  if (command == L"icon-forget") {
    NOTIFYICONDATAW record = {};
    record.cbSize = sizeof record;
    record.hWnd = MainForm();
    record.uID = kIconId;
    return record.hWnd && Shell_NotifyIconW(NIM_DELETE, &record) ? 0 : 1;
  }
  if (command == L"taskbar-created") {
    const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    return message && SendNotifyMessageW(HWND_BROADCAST, message, 0, 0) ? 0 : 1;
  }
  if (command == L"tips") {
    const std::optional<std::vector<Tip>> tips = ReadTips();
    if (!tips) return 1;
    for (const Tip& tip : *tips) Print(tip.text);
    return 0;
  }
  if (command == L"icon-point" && !args.empty()) {
    const std::optional<std::vector<Tip>> tips = ReadTips();
    if (!tips) return 1;
    for (const Tip& tip : *tips) {
      if (tip.text != args[0]) continue;
      RECT rect = tip.rect;
      if (IsRectEmpty(&rect)) {
        // Wine's own tray leaves the tools' rectangles empty; its icons are
        // square cells in a row, so a lone icon fills the first one.
        if (tips->size() != 1) {
          Complain(L"several icons and no places for them");
          return 1;
        }
        GetClientRect(tip.owner, &rect);
        rect.right = rect.left + (rect.bottom - rect.top);
      }
      POINT centre = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
      ClientToScreen(tip.owner, &centre);
      Print(std::to_wstring(centre.x) + L" " + std::to_wstring(centre.y));
      return 0;
    }
    return 1;
  }
  if (command == L"notify" && !args.empty()) {
    const HWND form = MainForm();
    if (!form) return 1;
    return PostMessageW(form, kNotifyMessage, kIconId, _wtoi(args[0].c_str())) ? 0 : 1;
  }
  if (command == L"start-timed" && !args.empty()) return StartTimed(args[0]);
  if (command == L"resources") return Resources();
  if (command.rfind(L"menu-", 0) == 0) return MenuCommand(command, args);
  if (command.rfind(L"dialog-", 0) == 0) return DialogCommand(command, args);
  if (command.rfind(L"window-", 0) == 0) return WindowCommand(command, args);
  if (command.rfind(L"form-", 0) == 0) {
    const int status = FormCommand(command, args);
    return status == 64 ? Usage() : status;
  }
  return Usage();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int status = Run(argc, argv);
  WriteStatus(status);
  return status;
}
