// The Windows user interface: native windows made from the form
// declarations, the standard dialogs, message and input boxes, and the
// message loop. One per program, on the user-interface thread.
#pragma once

#include <memory>
#include <vector>

#include "platform/Host.h"
#include "platform/win32/WinApi.h"

namespace quillobe::win32 {

class Win32FormView;

class Win32UserInterface final : public UserInterface {
 public:
  Win32UserInterface();
  ~Win32UserInterface() override;
  Win32UserInterface(const Win32UserInterface&) = delete;
  Win32UserInterface& operator=(const Win32UserInterface&) = delete;

  int32_t MessageBox(const std::string& text, const std::string& caption, uint32_t style) override;
  std::string InputBox(const std::string& prompt, const std::string& title,
                       const std::string& defaultText) override;
  std::unique_ptr<ui::FormView> CreateView(ui::Form& form) override;
  bool GetOpenFileName(OpenFileRecord& record) override;
  std::optional<FolderChoice> BrowseForFolder(const std::string& title,
                                              const std::string& initialFolder,
                                              ui::WindowHandle over) override;
  ui::WindowHandle ForegroundWindow() override;
  void RunMessageLoop() override;
  void Quit() override;
  uint32_t SetTimer(uint32_t periodMs, std::function<void()> tick) override;
  void KillTimer(uint32_t id) override;

  // After Quit no window procedure calls into a form any more.
  bool Quitting() const { return quit_; }
  // Explorer's broadcast when the notification area is (re)made.
  UINT TaskbarCreatedMessage() const { return taskbarCreated_; }
  // A hidden window that owns the captioned forms kept off the taskbar.
  HWND HiddenOwner();

 private:
  friend class Win32FormView;
  // Once, on the user-interface thread.
  void InitialiseCom();
  std::vector<Win32FormView*> views_;
  UINT taskbarCreated_ = 0;
  HWND hiddenOwner_ = nullptr;
  bool comInitialised_ = false;
  // The folder browser while it is open, so that a second ask brings it up.
  HWND browser_ = nullptr;
  bool quit_ = false;
};

std::unique_ptr<UserInterface> MakeWin32UserInterface();

}  // namespace quillobe::win32
