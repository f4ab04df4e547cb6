// The resident's word that the X screen changed: RandR's screen, CRTC and
// output notices, read on a connection of its own in the toolkit's event
// loop, so the desktop's connection never sees events it does not read.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/linux/ToolkitUserInterface.h"

typedef struct _XDisplay Display;  // NOLINT(bugprone-reserved-identifier): Xlib's name

namespace quillobe {

class X11MonitorWatch {
 public:
  X11MonitorWatch() = default;
  ~X11MonitorWatch() { Stop(); }
  X11MonitorWatch(const X11MonitorWatch&) = delete;
  X11MonitorWatch& operator=(const X11MonitorWatch&) = delete;

  // Opens the connection and watches it; false when there is no X server
  // or no RandR on it.
  bool Start(ToolkitUserInterface& ui, std::function<void()> changed);
  void Stop();

 private:
  // Whether the events read now said something changed.
  bool TakeEvents();
  ToolkitUserInterface* ui_ = nullptr;
  Display* display_ = nullptr;
  uint32_t watch_ = 0;
  int randrEvents_ = 0;
};

}  // namespace quillobe
