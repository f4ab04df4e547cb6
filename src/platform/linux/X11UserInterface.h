// Messages and the hidden main window on X11. Messages go to stderr as
// "caption: text" until the program has dialogs of its own on Linux. The
// message loop also ends on SIGTERM and SIGINT, so the resident program
// exits normally when the session or a user stops it.
#pragma once

#include "platform/Host.h"

typedef struct _XDisplay Display;  // NOLINT(bugprone-reserved-identifier): Xlib's name

namespace quillobe {

class X11UserInterface final : public UserInterface {
 public:
  // Installs the SIGTERM and SIGINT handlers.
  explicit X11UserInterface(Display* display);
  ~X11UserInterface() override;
  X11UserInterface(const X11UserInterface&) = delete;
  X11UserInterface& operator=(const X11UserInterface&) = delete;

  void ShowMessage(const std::string& text, const std::string& caption) override;
  // An unmapped window named "MainForm"; it is never shown.
  bool CreateMainForm() override;
  void CloseMainForm() override;
  // Handles X events until CloseMainForm, SIGTERM or SIGINT; returns at once
  // when MainForm is not open.
  void RunMessageLoop() override;

  // The X window id of MainForm, 0 when it is not open.
  unsigned long MainFormWindow() const { return mainForm_; }

 private:
  Display* display_;
  unsigned long mainForm_ = 0;
};

}  // namespace quillobe
