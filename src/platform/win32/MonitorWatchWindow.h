// The resident's word that the monitors changed: a hidden top-level window
// (a message-only one hears no broadcasts) that takes WM_DISPLAYCHANGE and
// WM_DPICHANGED.
#pragma once

#include <functional>

#include "platform/win32/WinApi.h"

namespace quillobe::win32 {

inline constexpr wchar_t kMonitorWatchClass[] = L"QuillobeMonitorWatch";

class MonitorWatchWindow {
 public:
  explicit MonitorWatchWindow(std::function<void()> changed);
  ~MonitorWatchWindow();
  MonitorWatchWindow(const MonitorWatchWindow&) = delete;
  MonitorWatchWindow& operator=(const MonitorWatchWindow&) = delete;

  bool Made() const { return window_ != nullptr; }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  std::function<void()> changed_;
  HWND window_ = nullptr;
};

}  // namespace quillobe::win32
