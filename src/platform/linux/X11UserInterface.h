// Windows, dialogs and the message loop on X11. Each form is an X window
// named after it, unmapped: the hidden main window needs nothing more, and
// the visible windows, dialogs and a notification icon come with the Linux
// renderer. Messages go to stderr as "caption: text" until then. The
// message loop also ends on SIGTERM and SIGINT, closing the main window as
// Exit does, so the resident program leaves normally when the session or a
// user stops it.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <vector>

#include "platform/Host.h"

typedef struct _XDisplay Display;  // NOLINT(bugprone-reserved-identifier): Xlib's name

namespace quillobe {

class X11FormView;

class X11UserInterface final : public UserInterface {
 public:
  // Installs the SIGTERM and SIGINT handlers.
  explicit X11UserInterface(Display* display);
  ~X11UserInterface() override;
  X11UserInterface(const X11UserInterface&) = delete;
  X11UserInterface& operator=(const X11UserInterface&) = delete;

  int32_t MessageBox(const std::string& text, const std::string& caption, uint32_t style) override;
  std::string InputBox(const std::string& prompt, const std::string& title,
                       const std::string& defaultText) override;
  std::unique_ptr<ui::FormView> CreateView(ui::Form& form) override;
  bool GetOpenFileName(OpenFileRecord& record) override;
  std::optional<FolderChoice> BrowseForFolder(const std::string& title,
                                              const std::string& initialFolder) override;
  ui::WindowHandle ForegroundWindow() override { return 0; }
  // Handles X events until Quit, SIGTERM or SIGINT; returns at once after Quit.
  void RunMessageLoop() override;
  void Quit() override { quit_ = true; }
  uint32_t SetTimer(uint32_t periodMs, std::function<void()> tick) override;
  void KillTimer(uint32_t id) override;

  // The X window id of the first open form (the main window), 0 when none.
  unsigned long MainFormWindow() const;

 private:
  friend class X11FormView;
  Display* display_;
  std::vector<X11FormView*> views_;
  bool quit_ = false;
  struct Timer {
    std::chrono::milliseconds period;
    std::chrono::steady_clock::time_point due;
    std::function<void()> tick;
  };
  // Runs the timers that are due; the milliseconds until the next one, -1
  // when none runs.
  int RunDueTimers();
  std::map<uint32_t, Timer> timers_;
  uint32_t nextTimer_ = 1;
};

}  // namespace quillobe
