// The driver's hook DLL: loaded by Wine into the hooked thread's process, it
// reads that thread's open popup menus or tooltips in-process and hands them
// back to the driver as text (see driver_protocol.h).
#include <windows.h>
// After windows.h:
#include <commctrl.h>
#include <psapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver_protocol.h"

namespace {

using quillobe::e2e::kDescribeBrowsers;
using quillobe::e2e::kDescribeMenus;
using quillobe::e2e::kDescribeResources;
using quillobe::e2e::kDescribeTips;
using quillobe::e2e::kDescribeWindows;

// The zeroed buffer makes a failed call yield an empty string. A class name longer than 63
// characters comes back cut.
std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// Searches the calling thread's top-level windows. The code runs inside the hook, so that is the
// hooked thread. The class comparison is exact and case-sensitive.
std::vector<HWND> ThreadWindowsOfClass(const wchar_t* className, bool visibleOnly) {
  struct Search {
    const wchar_t* className;
    bool visibleOnly;
    std::vector<HWND> found;
  } search{className, visibleOnly, {}};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM param) -> BOOL {
        // The callback must be a lambda without captures to convert to a plain function pointer,
        // so the search state travels through LPARAM.
        auto& s = *reinterpret_cast<Search*>(param);
        if (ClassOf(window) == s.className && (!s.visibleOnly || IsWindowVisible(window))) {
          s.found.push_back(window);
        }
        // Returning FALSE would end the enumeration at this window and lose the rest.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring WindowTextOf(HWND window) {
  // The extra element is room for the terminator GetWindowTextW writes; the resize to the returned
  // count drops it again. For "abc" the buffer has 4 elements and ends up with 3.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Writes the handle as a decimal number, which the driver turns back into an HWND with
// std::stoull.
std::wstring Number(const void* handle) {
  return std::to_wstring(reinterpret_cast<uintptr_t>(handle));
}

struct OpenMenu {
  HWND window;
  HMENU menu;
};

// Looks at direct children only, not at deeper levels. An invalid menu gives a count of -1, so the
// loop does not run and the answer is false.
bool HasSubmenu(HMENU menu, HMENU sub) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    if (GetSubMenu(menu, i) == sub) return true;
  }
  return false;
}

std::wstring DescribeItem(HMENU menu, int position) {
  wchar_t caption[512] = {};
  MENUITEMINFOW info = {};
  info.cbSize = sizeof info;
  info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_SUBMENU | MIIM_STRING;
  info.dwTypeData = caption;
  // One less than the buffer, so its zeroed last element keeps the caption terminated.
  info.cch = 511;
  // An unreadable item still gets a line of its own, so the items after it keep their positions
  // for the driver's "#N" names.
  if (!GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info)) return L"?\t";
  std::wstring flags;
  if (info.fType & MFT_SEPARATOR) {
    flags = L"-";
  } else {
    // The letters add up: a highlighted item with a submenu gives "hs", a plain enabled one ".".
    // The driver searches this field for 'h' to follow the highlight, and compares it with "-" to
    // pass over separators.
    if (info.fState & MFS_HILITE) flags += L'h';
    if (info.fState & (MFS_DISABLED | MFS_GRAYED)) flags += L'd';
    if (info.hSubMenu) flags += L's';
    if (flags.empty()) flags = L".";
  }
  return flags + L"\t" + caption;
}

// The open menus in their chain from the top level down: each one after
// the first is a submenu of the one before.
std::wstring DescribeMenus() {
  std::vector<OpenMenu> open;
  // #32768 is the system's window class for popup menus.
  for (HWND w : ThreadWindowsOfClass(L"#32768", true)) {
    const auto menu = reinterpret_cast<HMENU>(SendMessageW(w, MN_GETHMENU, 0, 0));
    if (menu) open.push_back({w, menu});
  }
  std::vector<OpenMenu> chain;
  // The top menu is the one no other open menu holds as a submenu. The order comes from these
  // links, not from the enumeration: if C, A, B are found and A opens B, which opens C, the chain
  // becomes A, B, C.
  auto top = std::find_if(open.begin(), open.end(), [&](const OpenMenu& candidate) {
    return std::none_of(open.begin(), open.end(), [&](const OpenMenu& other) {
      return other.menu != candidate.menu && HasSubmenu(other.menu, candidate.menu);
    });
  });
  if (top != open.end()) chain.push_back(*top);
  // The size bound ends the loop even if the menus' links formed a circle.
  while (!chain.empty() && chain.size() < open.size()) {
    auto next = std::find_if(open.begin(), open.end(), [&](const OpenMenu& candidate) {
      return HasSubmenu(chain.back().menu, candidate.menu);
    });
    if (next == open.end()) break;
    chain.push_back(*next);
  }
  std::wstring text;
  for (const OpenMenu& m : chain) {
    // The "menu " prefix starts a new menu for the driver; the lines up to the next one are its
    // items.
    text += L"menu " + Number(m.window) + L"\n";
    const int count = GetMenuItemCount(m.menu);
    for (int i = 0; i < count; ++i) text += DescribeItem(m.menu, i) + L"\n";
  }
  return text;
}

// Gives one line per registered tool: owner window, rectangle, a tab, then the text. Hidden
// tooltip windows are included, since a tooltip control keeps its tools while it shows nothing.
std::wstring DescribeTips() {
  std::wstring text;
  for (HWND tip : ThreadWindowsOfClass(TOOLTIPS_CLASSW, false)) {
    const auto count = static_cast<int>(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      // The structure has no field for the buffer's length, so the buffer is made large and is
      // fresh and zeroed for each tool.
      std::vector<wchar_t> buffer(4096, L'\0');
      TTTOOLINFOW info = {};
      info.cbSize = sizeof info;
      info.lpszText = buffer.data();
      if (!SendMessageW(tip, TTM_ENUMTOOLSW, static_cast<WPARAM>(i),
                        reinterpret_cast<LPARAM>(&info))) {
        continue;
      }
      // If the control put another pointer in lpszText, the buffer does not hold the text, and the
      // column stays empty.
      const bool hasText = info.lpszText == buffer.data();
      text += Number(info.hwnd) + L" " + std::to_wstring(info.rect.left) + L" " +
              std::to_wstring(info.rect.top) + L" " + std::to_wstring(info.rect.right) + L" " +
              std::to_wstring(info.rect.bottom) + L"\t" +
              (hasText ? std::wstring(buffer.data()) : std::wstring()) + L"\n";
    }
  }
  return text;
}

// Wine's handle tables take a handle's index alone, without its generation
// bits, for any live object of the table; the GDI and the USER table of a
// process hold only its own objects (windows aside, which are shared).
constexpr UINT_PTR kHandleIndexEnd = 0x10000;
constexpr UINT_PTR kFirstUserHandle = 0x20;

DWORD CountGdiHandles() {
  DWORD count = 0;
  // Tries each index from 1, as 0 is the null handle. GetObjectType returns 0 where no object
  // answers.
  for (UINT_PTR i = 1; i < kHandleIndexEnd; ++i) {
    if (GetObjectType(reinterpret_cast<HGDIOBJ>(i)) != 0) ++count;
  }
  return count;
}

// Walks the siblings under `parent` and recurses into each window of the process, adding to the
// one shared `count`. A window of another process is skipped together with everything below it.
void AddOwnWindows(HWND parent, DWORD process, DWORD& count) {
  for (HWND w = FindWindowExW(parent, nullptr, nullptr, nullptr); w;
       w = FindWindowExW(parent, w, nullptr, nullptr)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner != process) continue;
    ++count;
    AddOwnWindows(w, process, count);
  }
}

DWORD CountUserHandles() {
  DWORD count = 0;
  const DWORD process = GetCurrentProcessId();
  AddOwnWindows(nullptr, process, count);
  // Message-only windows are not among the desktop's children, so they need a walk of their own.
  AddOwnWindows(HWND_MESSAGE, process, count);
  // Steps over even values only, 0x20, 0x22 and so on, which makes 32752 candidates. The else-if
  // chain counts a handle at most once.
  for (UINT_PTR i = kFirstUserHandle; i < kHandleIndexEnd; i += 2) {
    const auto handle = reinterpret_cast<HANDLE>(i);
    ICONINFO icon = {};
    if (IsMenu(static_cast<HMENU>(handle))) {
      ++count;
    } else if (CopyAcceleratorTableW(static_cast<HACCEL>(handle), nullptr, 0) > 0) {
      ++count;
    } else if (GetIconInfo(static_cast<HICON>(handle), &icon)) {
      // The bitmaps are copies made for the caller.
      if (icon.hbmColor) DeleteObject(icon.hbmColor);
      // Without these deletions, each icon counted would leave bitmaps behind and raise the GDI
      // count of the next request.
      if (icon.hbmMask) DeleteObject(icon.hbmMask);
      ++count;
    }
  }
  return count;
}

// Committed private memory: the process's PrivateUsage where the system
// keeps it, else the sum of its committed private regions.
SIZE_T PrivateBytes() {
  PROCESS_MEMORY_COUNTERS_EX counters = {};
  counters.cb = sizeof counters;
  if (GetProcessMemoryInfo(GetCurrentProcess(),
                           reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                           sizeof counters) &&
      counters.PrivateUsage > 0) {
    return counters.PrivateUsage;
  }
  SIZE_T bytes = 0;
  MEMORY_BASIC_INFORMATION region = {};
  // Each step jumps to the end of the region just read: base 0x10000 with size 0x2000 continues at
  // 0x12000. VirtualQuery fails past the last user address, which ends the loop.
  for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
       at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) bytes += region.RegionSize;
  }
  return bytes;
}

std::wstring DescribeBrowsers() {
  std::wstring text;
  // #32770 is the system's dialog class. Dialogs without a tree view as a direct child are passed
  // over.
  for (HWND dialog : ThreadWindowsOfClass(L"#32770", true)) {
    const HWND tree = FindWindowExW(dialog, nullptr, WC_TREEVIEWW, nullptr);
    if (!tree) continue;
    wchar_t title[256] = {};
    GetWindowTextW(dialog, title, 256);
    wchar_t selected[MAX_PATH] = {};
    TVITEMW item = {};
    item.mask = TVIF_TEXT;
    item.hItem = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    item.pszText = selected;
    item.cchTextMax = MAX_PATH;
    // The item structure and its text pointer are valid only in the control's own process, which
    // is why this is asked from within the hook. With nothing selected, the text stays empty.
    if (item.hItem) SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    RECT place = {};
    GetWindowRect(dialog, &place);
    text += std::to_wstring(place.left) + L" " + std::to_wstring(place.top) + L" " +
            std::to_wstring(place.right) + L" " + std::to_wstring(place.bottom) + L"\t" + title +
            L"\t" + selected + L"\n";
  }
  return text;
}

std::wstring Place(HWND window) {
  RECT place = {};
  GetWindowRect(window, &place);
  return std::to_wstring(place.left) + L" " + std::to_wstring(place.top) + L" " +
         std::to_wstring(place.right) + L" " + std::to_wstring(place.bottom);
}

// Drops the '&' that marks an access key and keeps the character after it: "Save && &Exit" becomes
// "Save & Exit". A lone '&' at the end has nothing to mark and is kept.
std::wstring WithoutPrefixes(const std::wstring& text) {
  std::wstring plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'&' && i + 1 < text.size()) ++i;
    plain += text[i];
  }
  return plain;
}

// What the control's text needs, measured as the control draws it, and the
// room its box has for it: "<need w> <need h> <room w> <room h>".
std::wstring MeasureText(HWND control, const std::wstring& text) {
  const std::wstring kind = ClassOf(control);
  const LONG style = GetWindowLongW(control, GWL_STYLE);
  RECT client = {};
  GetClientRect(control, &client);
  LONG roomWidth = client.right;
  LONG roomHeight = client.bottom;
  SIZE need = {};
  const HDC dc = GetDC(control);
  auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  // The font must be selected before measuring, or the sizes would be those of the DC's default
  // font. The old one goes back in before the DC is released.
  const HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICW metrics = {};
  GetTextMetricsW(dc, &metrics);
  bool measured = false;
  if (_wcsicmp(kind.c_str(), L"Button") == 0) {
    const LONG type = style & BS_TYPEMASK;
    const std::wstring shown = WithoutPrefixes(text);
    GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &need);
    if (type == BS_GROUPBOX) {
      roomWidth -= 16;  // the line's start and end beside the title
      // The title sits on the frame's line, so only its width can fail to fit; the height is set
      // to match.
      roomHeight = need.cy;
    } else if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
               type == BS_AUTORADIOBUTTON || type == BS_3STATE || type == BS_AUTO3STATE) {
      roomWidth -= GetSystemMetrics(SM_CXMENUCHECK) + 4;
    } else {
      roomWidth -= 4;  // the button's edges
    }
    measured = true;
  } else if (_wcsicmp(kind.c_str(), L"Static") == 0) {
    const LONG type = style & SS_TYPEMASK;
    if (style & SS_ELLIPSISMASK) {
      // Cut with "..." where it does not fit: one line, whole in its box.
      need = {roomWidth, metrics.tmHeight};
      measured = true;
    } else if (type <= SS_RIGHT || type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP) {
      UINT flags = DT_CALCRECT | DT_EXPANDTABS | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0);
      // Left, centred and right-aligned labels wrap at the box's width, so for them a long text
      // shows up as extra height. The other types stay on one line and show it as extra width.
      if (type <= SS_RIGHT) flags |= DT_WORDBREAK;
      RECT box = {0, 0, client.right, 0};
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, flags);
      need = {box.right, box.bottom};
      measured = true;
    }
  }
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  // The same four zeros stand for an empty caption, so a control that is not measured never seems
  // too small.
  if (!measured) return L"0 0 0 0";
  // Down to the last line's baseline: what lies below it is the descent,
  // which the box may cut without cutting a glyph's body.
  need.cy -= metrics.tmDescent;
  return std::to_wstring(need.cx) + L" " + std::to_wstring(need.cy) + L" " +
         std::to_wstring(roomWidth) + L" " + std::to_wstring(roomHeight);
}

// A list box's lines as controls of their own: each line's text against the
// list's width. A list that draws its lines itself cuts them in the middle.
std::wstring DescribeLines(HWND list) {
  std::wstring text;
  const LONG style = GetWindowLongW(list, GWL_STYLE);
  const bool cutsItself = (style & LBS_OWNERDRAWFIXED) && (style & LBS_HASSTRINGS);
  RECT client = {};
  GetClientRect(list, &client);
  const HDC dc = GetDC(list);
  auto font = reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0));
  const HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
  const auto count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
  // Reads at most 100 lines; a failed count of -1 reads none.
  for (int i = 0; i < std::min(count, 100); ++i) {
    const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    if (length <= 0) continue;
    std::wstring line(static_cast<size_t>(length) + 1, L'\0');
    line.resize(static_cast<size_t>(SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i),
                                                 reinterpret_cast<LPARAM>(line.data()))));
    SIZE need = {};
    GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &need);
    const LONG room = client.right - 4;  // the line's margins
    // With room for 196, a text of 250 is reported as 196, so a line the list shortens does not
    // count as too wide.
    if (cutsItself) need.cx = std::min(need.cx, room);
    RECT place = {};
    SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&place));
    // The item's rectangle is relative to the list; the other rectangles in the answer are in
    // screen coordinates.
    MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&place), 2);
    text += L"control ListBoxLine " + std::to_wstring(place.left) + L" " +
            std::to_wstring(place.top) + L" " + std::to_wstring(place.right) + L" " +
            std::to_wstring(place.bottom) + L" " + std::to_wstring(need.cx) + L" 0 " +
            std::to_wstring(room) + L" 0\t" + line + L"\n";
  }
  SelectObject(dc, old);
  ReleaseDC(list, dc);
  return text;
}

// Line breaks and tabs separate the answer's lines and fields, so inside a text they become
// spaces.
std::wstring OneLine(std::wstring text) {
  for (wchar_t& c : text) {
    if (c == L'\r' || c == L'\n' || c == L'\t') c = L' ';
  }
  return text;
}

std::wstring DescribeWindows() {
  std::wstring text = L"screen " + std::to_wstring(GetSystemMetrics(SM_CXSCREEN)) + L" " +
                      std::to_wstring(GetSystemMetrics(SM_CYSCREEN)) + L"\n";
  std::vector<HWND> windows;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM found) -> BOOL {
        if (IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  for (HWND window : windows) {
    text += L"window " + ClassOf(window) + L" " + Place(window) + L"\t" +
            OneLine(WindowTextOf(window)) + L"\n";
    std::vector<HWND> controls;
    // Enumerates nested children too, so controls inside panels are listed flat under their
    // top-level window.
    EnumChildWindows(
        window,
        [](HWND control, LPARAM found) -> BOOL {
          if (IsWindowVisible(control)) {
            reinterpret_cast<std::vector<HWND>*>(found)->push_back(control);
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&controls));
    for (HWND control : controls) {
      // Measured with its line breaks, which affect the height, and flattened only for output.
      const std::wstring caption = WindowTextOf(control);
      text += L"control " + ClassOf(control) + L" " + Place(control) + L" " +
              (caption.empty() ? std::wstring(L"0 0 0 0") : MeasureText(control, caption)) + L"\t" +
              OneLine(caption) + L"\n";
      if (_wcsicmp(ClassOf(control).c_str(), L"ListBox") == 0) text += DescribeLines(control);
    }
  }
  return text;
}

std::wstring DescribeResources() {
  DWORD gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  // A zero is taken to mean the system keeps no such count, and the handles are then counted by
  // probing.
  if (gdi == 0) gdi = CountGdiHandles();
  DWORD user = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
  if (user == 0) user = CountUserHandles();
  return L"gdi " + std::to_wstring(gdi) + L" user " + std::to_wstring(user) + L" private " +
         std::to_wstring(PrivateBytes()) + L"\n";
}

// Runs on the hooked thread while the driver waits in Hooked::Ask. An unknown request still sends
// an empty text, which the driver can tell from no answer at all.
void Answer(WPARAM request, HWND driver) {
  std::wstring text;
  if (request == kDescribeMenus) {
    text = DescribeMenus();
  } else if (request == kDescribeTips) {
    text = DescribeTips();
  } else if (request == kDescribeResources) {
    text = DescribeResources();
  } else if (request == kDescribeBrowsers) {
    text = DescribeBrowsers();
  } else if (request == kDescribeWindows) {
    text = DescribeWindows();
  }
  COPYDATASTRUCT data = {};
  data.dwData = request;
  // The size is in bytes and leaves out the terminator; the driver's sink divides it back, so "ab"
  // travels as 4 bytes and arrives as 2 characters.
  data.cbData = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  data.lpData = text.data();
  DWORD_PTR unused = 0;
  // Must be sent, not posted: `text` has to live until the receiver has copied it. The timeout
  // keeps a stuck driver from holding up the program's UI thread for good.
  SendMessageTimeoutW(driver, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                      5000, &unused);
}

}  // namespace

// Called before a window procedure of the hooked thread receives a sent message. Posted messages
// do not pass here, so the driver must send its request.
extern "C" __declspec(dllexport) LRESULT CALLBACK
    QuillobeDriverHook(int code, WPARAM wParam, LPARAM lParam) {
  // Both processes register the same name and so get the same message number.
  static const UINT request = RegisterWindowMessageW(quillobe::e2e::kRequestMessageName);
  if (code == HC_ACTION) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    // The request's wParam says what to describe, and its lParam is the driver's window that takes
    // the answer.
    if (sent->message == request) Answer(sent->wParam, reinterpret_cast<HWND>(sent->lParam));
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
