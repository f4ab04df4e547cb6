/*
 * Listens for RandR notices on a private X connection: Start opens it, selects the events and
 * hands its socket to the toolkit's loop; when that turns readable, TakeEvents drains the queue
 * and the callback runs at most once for the batch.
 */
#include "platform/linux/X11MonitorWatch.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <utility>

namespace quillobe {

bool X11MonitorWatch::Start(ToolkitUserInterface& ui, std::function<void()> changed) {
  Stop();
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) return false;
  int errors = 0;
  if (XRRQueryExtension(display_, &randrEvents_, &errors) == 0) {
    Stop();
    return false;
  }
  const Window root = DefaultRootWindow(display_);
  XRRSelectInput(display_, root,
                 RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  // Nothing else here sends the buffered request before the loop waits on the socket, and unsent
  // it would bring no events.
  XFlush(display_);
  ui_ = &ui;
  watch_ = ui.WatchReadable(ConnectionNumber(display_), [this, changed = std::move(changed)] {
    if (TakeEvents()) changed();
  });
  if (watch_ == 0) Stop();
  return watch_ != 0;
}

bool X11MonitorWatch::TakeEvents() {
  bool changed = false;
  // Reading the socket once; XPending reads what has come and never blocks.
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == randrEvents_ + RRScreenChangeNotify) XRRUpdateConfiguration(&event);
    changed = changed || event.type == randrEvents_ + RRScreenChangeNotify ||
              event.type == randrEvents_ + RRNotify;
  }
  return changed;
}

void X11MonitorWatch::Stop() {
  // The watch goes first, while the descriptor it was given is still open.
  if (watch_ != 0 && ui_ != nullptr) ui_->StopWatching(watch_);
  watch_ = 0;
  if (display_ != nullptr) XCloseDisplay(display_);
  display_ = nullptr;
}

}  // namespace quillobe
