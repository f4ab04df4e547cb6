// The hidden top-level window MainForm: it is never shown, it owns the
// program's life (the message loop ends when it is destroyed), and it closes
// cleanly when Windows ends the session.
#include "platform/win32/MainForm.h"

#include "platform/win32/WideText.h"
#include "platform/win32/WinApi.h"
#include "platform/win32/resource.h"

namespace quillobe::win32 {
namespace {

constexpr wchar_t kMainFormClass[] = L"QuillobeMainForm";
constexpr wchar_t kMainFormTitle[] = L"MainForm";

HICON LoadProgramIcon(int size) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  // A test executable carries no icon of its own.
  auto icon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_QUILLOBE), IMAGE_ICON,
                                            size, size, LR_DEFAULTCOLOR | LR_SHARED));
  if (!icon) {
    icon = static_cast<HICON>(
        LoadImageW(nullptr, IDI_APPLICATION, IMAGE_ICON, size, size, LR_DEFAULTCOLOR | LR_SHARED));
  }
  return icon;
}

class Win32UserInterface final : public UserInterface {
 public:
  ~Win32UserInterface() override {
    if (window_) DestroyWindow(window_);
  }

  void ShowMessage(const std::string& text, const std::string& caption) override {
    // Foreground, since a resident program has no window of its own in front.
    MessageBoxW(nullptr, Widen(text).c_str(), Widen(caption).c_str(),
                MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND);
  }

  bool CreateMainForm() override {
    if (window_) return true;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadProgramIcon(GetSystemMetrics(SM_CXICON));
    windowClass.hIconSm = LoadProgramIcon(GetSystemMetrics(SM_CXSMICON));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kMainFormClass;
    if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      return false;
    }
    // A top-level window rather than a message-only one: the notification
    // area's broadcasts reach only top-level windows.
    window_ = CreateWindowExW(0, kMainFormClass, kMainFormTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                              instance, this);
    return window_ != nullptr;
  }

  void CloseMainForm() override {
    if (window_) DestroyWindow(window_);
  }

  void RunMessageLoop() override {
    MSG message;
    if (!window_) {
      // Already closed: its quit message would end the next loop at once.
      PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
      return;
    }
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32UserInterface*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
      case WM_CLOSE:
        DestroyWindow(window);
        return 0;
      case WM_ENDSESSION:
        // The process ends after this returns: leave as Exit would.
        if (wParam) DestroyWindow(window);
        return 0;
      case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
      case WM_NCDESTROY:
        if (self) self->window_ = nullptr;
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        break;
      default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  HWND window_ = nullptr;
};

}  // namespace

std::unique_ptr<UserInterface> MakeWin32UserInterface() {
  return std::make_unique<Win32UserInterface>();
}

}  // namespace quillobe::win32
