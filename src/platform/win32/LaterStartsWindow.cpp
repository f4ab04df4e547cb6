// The resident's message-only window for later starts, and the later
// start's side: finding it, checking whose it is, posting to it.
#include "platform/win32/LaterStartsWindow.h"

#include <vector>

namespace quillobe::win32 {
namespace {

UINT LaterStartsMessage() {
  static const UINT message = RegisterWindowMessageW(kLaterStartsMessage);
  return message;
}

// The user a process runs as, as its token's SID bytes; empty when it
// cannot be read (another user's process cannot be opened for it).
std::vector<BYTE> UserOf(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  const bool read =
      size != 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size) != FALSE;
  CloseHandle(token);
  if (!read) return {};
  const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  if (!IsValidSid(sid)) return {};
  const auto* bytes = static_cast<const BYTE*>(sid);
  return std::vector<BYTE>(bytes, bytes + GetLengthSid(sid));
}

// Whether the window's process runs as this user in this session.
bool IsOurs(HWND window) {
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  DWORD session = 0, ourSession = 0;
  if (processId == 0 || !ProcessIdToSessionId(processId, &session) ||
      !ProcessIdToSessionId(GetCurrentProcessId(), &ourSession) || session != ourSession) {
    return false;
  }
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) return false;
  const std::vector<BYTE> theirs = UserOf(process);
  CloseHandle(process);
  return !theirs.empty() && theirs == UserOf(GetCurrentProcess());
}

}  // namespace

LaterStartsWindow::LaterStartsWindow(std::function<void()> stopRotation,
                                     std::function<void()> nextWallpaper)
    : stopRotation_(std::move(stopRotation)), nextWallpaper_(std::move(nextWallpaper)) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = Procedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kLaterStartsClass;
  if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return;
  if (LaterStartsMessage() == 0) return;
  window_ = CreateWindowExW(0, kLaterStartsClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            instance, nullptr);
  if (window_) SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

LaterStartsWindow::~LaterStartsWindow() {
  if (window_) DestroyWindow(window_);
}

LRESULT CALLBACK LaterStartsWindow::Procedure(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
  if (message == LaterStartsMessage() && message != 0) {
    auto* self = reinterpret_cast<LaterStartsWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Any other value is not ours to understand.
    if (self != nullptr && lParam == 0) {
      // The callback may end the listening: call a copy.
      std::function<void()> asked = wParam == kStopRotationRequest    ? self->stopRotation_
                                    : wParam == kNextWallpaperRequest ? self->nextWallpaper_
                                                                      : nullptr;
      if (asked) asked();
    }
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

static bool PostRequest(WPARAM request) {
  const UINT message = LaterStartsMessage();
  if (message == 0) return false;
  bool posted = false;
  HWND window = nullptr;
  // Only message-only windows of this desktop; a class of that name made
  // by someone else's program is passed over.
  while ((window = FindWindowExW(HWND_MESSAGE, window, kLaterStartsClass, nullptr)) != nullptr) {
    if (IsOurs(window) && PostMessageW(window, message, request, 0)) posted = true;
  }
  return posted;
}

bool PostStopRotation() { return PostRequest(kStopRotationRequest); }

bool PostNextWallpaper() { return PostRequest(kNextWallpaperRequest); }

}  // namespace quillobe::win32
