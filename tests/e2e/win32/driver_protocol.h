// What the end-to-end driver and its hook DLL say to each other. The driver
// hooks a thread of another process (the program's, or the notification
// area's) and sends one of its windows kRequestMessage; the hook, running in
// that thread, answers with a WM_COPYDATA of UTF-16 text to the driver's
// window. Menus and tooltips of another process cannot be read from outside
// it under Wine, hence the detour.
#pragma once

#include <windows.h>

namespace quillobe::e2e {

inline constexpr wchar_t kRequestMessageName[] = L"QuillobeDriverRequest";
inline constexpr char kHookProcName[] = "QuillobeDriverHook";

// wParam of the request; lParam is the driver's window for the answer.
enum Request : WPARAM {
  // Every open popup menu of the thread, top level first:
  //   "menu <window>" then one line per item: "<flags>\t<caption>", where
  //   flags has h (highlighted), d (disabled), s (submenu), or is "-" for a
  //   separator and "." for none of them.
  kDescribeMenus = 1,
  // Every tooltip tool of the thread:
  //   "<owner window> <left> <top> <right> <bottom>\t<text>"
  kDescribeTips = 2,
  // What the process holds, counted inside it:
  //   "gdi <n> user <n> private <bytes>"
  // GetGuiResources where it answers; else the live handles of the
  // process's own GDI and USER tables (Wine's GetGuiResources is a stub),
  // and the committed private memory of its address space.
  kDescribeResources = 3,
  // Every shown folder browser of the thread (a dialog holding a tree):
  //   "<left> <top> <right> <bottom>\t<title>\t<the selected item's text>"
  kDescribeBrowsers = 4,
  // The screen, then every shown top-level window of the thread and each of
  // its shown controls, in screen pixels, with what its text needs in its
  // own font (its height to the last line's baseline) against the room its
  // box gives (0 0 for a control whose text is not measured: edits and
  // lists scroll):
  //   "screen <width> <height>"
  //   "window <class> <left> <top> <right> <bottom>\t<title>"
  //   "control <class> <left> <top> <right> <bottom> <need w> <need h> <room w> <room h>\t<text>"
  // and after a list box each of its lines as a "control ListBoxLine" (its
  // text's width against the list's; a list that cuts its own lines in the
  // middle needs no more than it has).
  kDescribeWindows = 5,
};

}  // namespace quillobe::e2e
