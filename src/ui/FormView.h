// The renderer's side of an open Form: the native window made from the
// form's declaration. The form tells it of every change the program makes;
// the view reports the user's actions back through Form::User* calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/Form.h"

namespace quillobe::ui {

// A native window handle as a number (HWND on Windows, an X window id).
using WindowHandle = intptr_t;

// The notification-area icon of a window.
struct NotifyIconRecord {
  uint32_t uID = 1;
  uint32_t uFlags = 7;              // NIF_MESSAGE | NIF_ICON | NIF_TIP
  uint32_t uCallbackMessage = 512;  // its notifications arrive as this window message
  std::string tip;                  // shown when the mouse rests on the icon
};

// A point of the virtual screen, in device pixels.
struct ScreenPoint {
  int32_t x = 0, y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

struct MenuChoice {
  std::string name;
  int16_t index = -1;
};

// Counts a renderer's own native changes, during which the toolkit's
// notifications are not the user's.
class Updating {
 public:
  explicit Updating(int& count) : count_(count) { ++count_; }
  ~Updating() { --count_; }
  Updating(const Updating&) = delete;
  Updating& operator=(const Updating&) = delete;

 private:
  int& count_;
};

class FormView {
 public:
  virtual ~FormView() = default;  // destroys the native window
  virtual WindowHandle Handle() const = 0;

  // The form itself: shown or hidden, brought to the front.
  virtual void ShowForm(bool visible) = 0;
  virtual bool SetForeground() = 0;
  // The middle of the window on the virtual screen, so what it opens next
  // can open on its monitor; nullopt where the system does not tell a
  // window where it is (Wayland) or it has none yet.
  virtual std::optional<ScreenPoint> WindowCentre() const { return std::nullopt; }
  // The program changed a property of `control`.
  virtual void ControlChanged(const Control& control, Property property) = 0;
  // The program changed the lines of `control` as `change` says, the model
  // holding them already. A renderer that keeps no lines of its own need not
  // tell this apart from any other change of them.
  virtual void LinesChanged(const Control& control, const LinesChange& /*change*/) {
    ControlChanged(control, Property::Lines);
  }
  // Paints every change made so far at once, before the program goes on
  // with a long piece of work (a wait panel shown first). A renderer that
  // always paints at once need not do anything.
  virtual void Refresh() {}

  // Shows the submenu of `root` at the mouse position, built from the
  // menu items' current state, and waits for the user (other events, such
  // as timer ticks, are handled meanwhile). Returns the chosen item's name
  // and index, or nullopt when the menu was dismissed.
  virtual std::optional<MenuChoice> TrackPopupMenu(const MenuItem& root) = 0;

  // The notification icon: its notifications reach Form::UserMouseMove with
  // the mouse message's number as the position.
  virtual bool AddNotifyIcon(const NotifyIconRecord& record) = 0;
  virtual bool DeleteNotifyIcon(const NotifyIconRecord& record) = 0;
};

}  // namespace quillobe::ui
