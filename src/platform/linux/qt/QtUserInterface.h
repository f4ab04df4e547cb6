// Windows, dialogs and the event loop on Qt 6 Widgets: the Linux renderer
// of the window model (QtFormView), the notification icon, the standard
// dialogs, the timers and the watched descriptors; built as the module libquillobe-qt.so. Qt itself
// starts only when something needs the display. Until the toolkit runs,
// messages go to stderr as one line each. SIGTERM and SIGINT end start-up
// at once; once the event loop runs they close the main window as Exit
// does, also inside a menu or a dialog, and end the process at once when
// the loop is held up longer than a moment. Qt is started only on a
// platform it can start on (QtPlatformCheck), else the reason is told.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/ToolkitUserInterface.h"

class QDialog;

namespace quillobe {

class QtFormView;

class QtUserInterface final : public ToolkitUserInterface {
 public:
  // Installs the SIGTERM and SIGINT handlers.
  QtUserInterface();
  ~QtUserInterface() override;
  QtUserInterface(const QtUserInterface&) = delete;
  QtUserInterface& operator=(const QtUserInterface&) = delete;

  int32_t MessageBox(const std::string& text, const std::string& caption, uint32_t style) override;
  std::string InputBox(const std::string& prompt, const std::string& title,
                       const std::string& defaultText) override;
  std::unique_ptr<ui::FormView> CreateView(ui::Form& form) override;
  bool GetOpenFileName(OpenFileRecord& record) override;
  std::optional<FolderChoice> BrowseForFolder(const std::string& title,
                                              const std::string& initialFolder,
                                              ui::WindowHandle over) override;
  ui::WindowHandle ForegroundWindow() override;
  // Starts Qt if needed and handles events until Quit, SIGTERM or SIGINT.
  // Without a display it says so on stderr and returns at once.
  void RunMessageLoop() override;
  void Quit() override;
  uint32_t SetTimer(uint32_t periodMs, std::function<void()> tick) override;
  void KillTimer(uint32_t id) override;

  // Starts Qt (once per process, shared by every interface object) when a
  // display is there; false, with the reason on stderr once, when not.
  bool StartToolkit() override;
  bool Started() const override;
  // The event loop could not run for want of a display.
  bool LoopFailed() const override { return loopFailed_; }
  uint32_t WatchReadable(int fd, std::function<void()> ready) override;
  void StopWatching(uint32_t id) override;
  std::optional<WorkArea> ScreenWorkArea() const override;
  void WatchScreens(std::function<void()> changed) override;
  bool Quitting() const { return quit_; }
  // Says once on stderr how to reach a program that has no tray to show in.
  void ReportNoTray();

  // The open views, the first made first (the main window).
  const std::vector<QtFormView*>& Views() const { return views_; }

 private:
  friend class QtFormView;
  struct Toolkit;
  std::shared_ptr<Toolkit> toolkit_;
  std::vector<QtFormView*> views_;
  bool quit_ = false;
  // The running loops of RunMessageLoop (one, or none).
  void* loop_ = nullptr;
  bool loopFailed_ = false;
  bool reportedNoTray_ = false;
  // The folder browser while it is open, so that a second ask brings it up.
  QDialog* browser_ = nullptr;
  struct Timers;
  std::unique_ptr<Timers> timers_;
  struct Watches;
  std::unique_ptr<Watches> watches_;
  // The watches made before the toolkit ran get their notifiers.
  void ArmWatches();
  struct ScreenWatch;
  std::unique_ptr<ScreenWatch> screens_;
  void ArmScreens();
  // Closes the main window on SIGTERM and SIGINT.
  struct StopSignals;
  std::unique_ptr<StopSignals> stopSignals_;
};

}  // namespace quillobe
