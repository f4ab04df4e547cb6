// Shell_NotifyIconW with the fields of the record; the icon is the
// program's own, taken from the window's class.
#include "platform/win32/NotifyIcon.h"

// After windows.h:
#include <shellapi.h>

#include <algorithm>

#include "platform/win32/WideText.h"

namespace quillobe::win32 {
namespace {

NOTIFYICONDATAW MakeData(HWND window, const ui::NotifyIconRecord& record) {
  NOTIFYICONDATAW data = {};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = record.uID;
  data.uFlags = record.uFlags;
  data.uCallbackMessage = record.uCallbackMessage;
  auto icon = reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICONSM));
  if (!icon) icon = reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICON));
  data.hIcon = icon;
  // The field holds 127 characters and its NUL; a longer tip is cut.
  const std::wstring tip = Widen(record.tip);
  const size_t n = std::min(tip.size(), std::size(data.szTip) - 1);
  tip.copy(data.szTip, n);
  data.szTip[n] = L'\0';
  return data;
}

}  // namespace

bool NotifyIcon::Add(HWND window, const ui::NotifyIconRecord& record) {
  NOTIFYICONDATAW data = MakeData(window, record);
  const bool added = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
  // Kept even when the add failed: a notification area that comes later
  // announces itself, and the icon then goes in.
  added_ = record;
  return added;
}

bool NotifyIcon::Delete(HWND window, const ui::NotifyIconRecord& record) {
  added_.reset();
  NOTIFYICONDATAW data = MakeData(window, record);
  return Shell_NotifyIconW(NIM_DELETE, &data) != FALSE;
}

void NotifyIcon::Remove(HWND window) {
  if (added_) Delete(window, *added_);
}

void NotifyIcon::Restore(HWND window) {
  if (!added_) return;
  NOTIFYICONDATAW data = MakeData(window, *added_);
  Shell_NotifyIconW(NIM_ADD, &data);
}

}  // namespace quillobe::win32
