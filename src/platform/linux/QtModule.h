// The Linux user interface as the executable sees it: the Qt module
// (libquillobe-qt.so, Qt 6 Widgets) is loaded only when a window, the tray
// icon, a dialog, a timer or the event loop is really needed, so a second
// start that only applies an image maps no Qt library. Until then the
// forms' views wait here, keeping what the module's views would keep
// before the toolkit runs (the notification icon's record), and message
// boxes are lines on stderr, as they are before Qt starts.
//
// The module is looked for beside the executable, then in the program's
// private library folder relative to it (/proc/self/exe, never a search
// path from the environment), unless the process already holds it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/ToolkitUserInterface.h"

namespace quillobe {

class QtModuleUi final : public ToolkitUserInterface {
 public:
  QtModuleUi();
  ~QtModuleUi() override;
  QtModuleUi(const QtModuleUi&) = delete;
  QtModuleUi& operator=(const QtModuleUi&) = delete;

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
  bool StartToolkit() override;
  bool Started() const override;
  bool LoopFailed() const override;
  uint32_t WatchReadable(int fd, std::function<void()> ready) override;
  void StopWatching(uint32_t id) override;
  std::optional<WorkArea> ScreenWorkArea() const override;
  void WatchScreens(std::function<void()> changed) override;

  // Loads the module once; false, said once on stderr, when it cannot be.
  bool Load();
  bool Loaded() const { return module_ != nullptr; }

 private:
  class WaitingView;
  std::unique_ptr<ToolkitUserInterface> module_;
  bool loadFailed_ = false;
  bool loopFailed_ = false;
  bool quit_ = false;
  // The views made before the module, the first made first.
  std::vector<WaitingView*> waiting_;
};

// Where the module is looked for, in order, for the executable at `exe`.
std::vector<std::string> QtModuleCandidates(const std::string& exe);

// Why the file at `path` cannot be loaded as a module (not a shared library
// for this process, or cut short); empty when the dynamic linker may try.
std::string WhyModuleCannotLoad(const std::string& path);

}  // namespace quillobe
