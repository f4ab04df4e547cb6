// What a later start tells the resident instance on Windows: a registered
// message of our own, posted to the resident's message-only window of class
// kLaterStartsClass on this desktop, once the window is known to belong to
// a process of this user in this session. The window procedure runs in
// whatever loop the resident is in (a menu's, a message box's), as timers do.
#pragma once

#include <functional>

#include "platform/win32/WinApi.h"

namespace quillobe::win32 {

inline constexpr wchar_t kLaterStartsClass[] = L"QuillobeLaterStarts";
inline constexpr wchar_t kLaterStartsMessage[] = L"Quillobe.LaterStart";
// The message's wParam: the request.
inline constexpr WPARAM kStopRotationRequest = 1;
inline constexpr WPARAM kNextWallpaperRequest = 2;

// The resident's window; made on the user-interface thread and gone with
// this object.
class LaterStartsWindow {
 public:
  LaterStartsWindow(std::function<void()> stopRotation, std::function<void()> nextWallpaper);
  ~LaterStartsWindow();
  LaterStartsWindow(const LaterStartsWindow&) = delete;
  LaterStartsWindow& operator=(const LaterStartsWindow&) = delete;

  // False when the window could not be made.
  bool Made() const { return window_ != nullptr; }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  std::function<void()> stopRotation_;
  std::function<void()> nextWallpaper_;
  HWND window_ = nullptr;
};

// A later start: posts the request to every such window of this user's in
// this session. False when there was none.
bool PostStopRotation();
bool PostNextWallpaper();

}  // namespace quillobe::win32
