// The in-memory renderer and dialogs: a test opens windows, drives them
// through Form's User* calls, answers message boxes, input boxes, file and
// folder dialogs and popup menus from queues, and reads what was shown.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Host.h"

namespace quillobe {

class MemoryUi;

class MemoryFormView final : public ui::FormView {
 public:
  MemoryFormView(MemoryUi& ui, ui::Form& form, ui::WindowHandle handle);
  ~MemoryFormView() override;

  ui::WindowHandle Handle() const override { return handle_; }
  void ShowForm(bool visible) override;
  bool SetForeground() override;
  void ControlChanged(const ui::Control& control, ui::Property property) override;
  // Logs "Refresh <form>" with the place of every control moved since the
  // last one, as "<name> <left>": what a user would see painted then.
  void Refresh() override;
  std::optional<ui::MenuChoice> TrackPopupMenu(const ui::MenuItem& root) override;
  bool AddNotifyIcon(const ui::NotifyIconRecord& record) override;
  bool DeleteNotifyIcon(const ui::NotifyIconRecord& record) override;

  // The keyboard focus, moved as the real renderers move it: Tab and
  // Shift+Tab go round the controls that take the focus (in declaration
  // order, shown and enabled, in shown and enabled containers), a click
  // gives it only to such a control. Each move raises GotFocus; null when no
  // control has the focus.
  const ui::Control* Focused() const { return focused_; }
  const ui::Control* PressTab(bool shift = false);
  // False, the focus unmoved, when `control` takes no focus.
  bool ClickToFocus(const ui::Control& control);

  std::optional<ui::ScreenPoint> WindowCentre() const override { return centre; }

  ui::Form& form;
  // Where a test has put the window; nowhere by default.
  std::optional<ui::ScreenPoint> centre;
  bool shown = false;
  std::optional<ui::NotifyIconRecord> notifyIcon;

 private:
  bool Reachable(const ui::Control& control) const;
  void MoveFocus(const ui::Control& control);

  MemoryUi& ui_;
  ui::WindowHandle handle_;
  const ui::Control* focused_ = nullptr;
  std::vector<const ui::Control*> moved_;  // since the last Refresh
};

class MemoryUi final : public UserInterface {
 public:
  struct Message {
    std::string text, caption;
    uint32_t style = 0;
  };
  // What the views and dialogs were asked, in order: "AddNotifyIcon MainForm",
  // "SetForeground MainForm", "Popup mnu_00", "OpenFile", "Browse", "Quit", ...
  std::vector<std::string> log;
  std::vector<Message> messages;
  std::deque<int32_t> messageAnswers;  // empty: kIdOk, or kIdYes for Yes/No
  std::vector<std::string> inputPrompts;
  std::deque<std::string> inputAnswers;  // empty: cancelled
  std::vector<OpenFileRecord> openFileCalls;
  // The file buffer the dialog leaves; nullopt or empty queue: cancelled.
  std::deque<std::optional<std::string>> openFileAnswers;
  std::vector<std::string> browseCalls;      // initial folders
  std::vector<ui::WindowHandle> browseOver;  // the windows each opened over
  std::deque<std::optional<FolderChoice>> browseAnswers;
  // What the user does while the folder browser is open (it has no owner,
  // so the window behind it stays usable).
  std::function<void()> whileBrowsing;
  // Popup menus: the choice; nullopt or empty queue: dismissed.
  std::deque<std::optional<ui::MenuChoice>> popupAnswers;
  std::vector<MemoryFormView*> views;  // open windows
  ui::WindowHandle foregroundWindow = 0;
  bool refuseViews = false;
  bool loopRan = false;
  bool quit = false;
  // The events the loop handles, as a test's steps: they run inside
  // RunMessageLoop, while the program is resident.
  std::function<void()> duringLoop;

  // Running timers by id: their period and callback. A test ticks them by
  // hand with FireTimer.
  struct Timer {
    uint32_t periodMs = 0;
    std::function<void()> tick;
  };
  std::map<uint32_t, Timer> timers;
  bool refuseTimers = false;
  // Calls the timer's callback as the system would; false when `id` runs no timer.
  bool FireTimer(uint32_t id);

  MemoryFormView* ViewOf(const std::string& formName) const;

  int32_t MessageBox(const std::string& text, const std::string& caption, uint32_t style) override;
  std::string InputBox(const std::string& prompt, const std::string& title,
                       const std::string& defaultText) override;
  std::unique_ptr<ui::FormView> CreateView(ui::Form& form) override;
  bool GetOpenFileName(OpenFileRecord& record) override;
  std::optional<FolderChoice> BrowseForFolder(const std::string& title,
                                              const std::string& initialFolder,
                                              ui::WindowHandle over) override;
  ui::WindowHandle ForegroundWindow() override { return foregroundWindow; }
  void RunMessageLoop() override {
    loopRan = true;
    if (duringLoop) duringLoop();
  }
  void Quit() override {
    quit = true;
    log.push_back("Quit");
  }
  uint32_t SetTimer(uint32_t periodMs, std::function<void()> tick) override;
  void KillTimer(uint32_t id) override;
  int64_t WallClockMs() override { return clockMs; }
  // The clock a test sets by hand: 2027-01-01 00:00 UTC to begin with.
  int64_t clockMs = 1798761600000;

 private:
  ui::WindowHandle nextHandle_ = 0x100;
  bool browsing_ = false;
  uint32_t nextTimer_ = 1;
};

}  // namespace quillobe
