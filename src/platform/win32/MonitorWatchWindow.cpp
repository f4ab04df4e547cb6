/*
 * Turns Windows' notices of a changed display layout or DPI into calls of one callback. The
 * constructor makes a hidden window and stores the object's address in it; the window procedure
 * reads the address back to find the callback, and the destructor clears it before the window
 * goes.
 */
#include "platform/win32/MonitorWatchWindow.h"

#include <utility>

namespace quillobe::win32 {
namespace {

// WM_DPICHANGED, which older headers lack.
constexpr UINT kDpiChanged = 0x02E0;

bool SaysMonitorsChanged(UINT message) {
  return message == WM_DISPLAYCHANGE || message == kDpiChanged;
}

}  // namespace

MonitorWatchWindow::MonitorWatchWindow(std::function<void()> changed)
    : changed_(std::move(changed)) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = Procedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kMonitorWatchClass;
  if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return;
  // Never shown; a tool window never reaches the taskbar should anything show it.
  window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kMonitorWatchClass, L"", WS_POPUP, 0, 0, 0, 0,
                            nullptr, nullptr, instance, nullptr);
  // Stored after creation, so messages sent during CreateWindowExW find null and get only the
  // default handling.
  if (window_) SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

MonitorWatchWindow::~MonitorWatchWindow() {
  if (window_) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

LRESULT CALLBACK MonitorWatchWindow::Procedure(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
  if (SaysMonitorsChanged(message)) {
    auto* self = reinterpret_cast<MonitorWatchWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && self->changed_) {
      // The callback may end the watch: call a copy.
      std::function<void()> changed = self->changed_;
      changed();
    }
  }
  // The callback may have destroyed the object, so nothing after the call reads `self`; the
  // default handling needs only the message's own values.
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace quillobe::win32
