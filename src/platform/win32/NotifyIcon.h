// The notification-area icon of a window: added and removed with the
// window's record, and added again when Explorer makes a new notification
// area (its "TaskbarCreated" broadcast), which drops every icon it had.
#pragma once

#include <optional>

#include "platform/win32/WinApi.h"
#include "ui/FormView.h"

namespace quillobe::win32 {

class NotifyIcon {
 public:
  NotifyIcon() = default;
  NotifyIcon(const NotifyIcon&) = delete;
  NotifyIcon& operator=(const NotifyIcon&) = delete;

  // NIM_ADD with the record and the window class's small icon.
  bool Add(HWND window, const ui::NotifyIconRecord& record);
  // NIM_DELETE; the icon is not restored afterwards.
  bool Delete(HWND window, const ui::NotifyIconRecord& record);
  // On "TaskbarCreated": adds the icon again when it was added.
  void Restore(HWND window);
  // Removes the icon added last, as when its window goes.
  void Remove(HWND window);
  bool Added() const { return added_.has_value(); }

 private:
  std::optional<ui::NotifyIconRecord> added_;
};

}  // namespace quillobe::win32
