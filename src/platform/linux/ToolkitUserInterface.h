// What the executable asks of the Qt module (libquillobe-qt.so) beyond a
// UserInterface, and the one function it looks the module up by. The module
// is built from this tree with the same compiler; it takes the portable
// code's symbols from the executable that loaded it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/Host.h"

namespace quillobe {

class ToolkitUserInterface : public UserInterface {
 public:
  // Starts the toolkit when a display is there; false, with the reason on
  // stderr once, when not.
  virtual bool StartToolkit() = 0;
  virtual bool Started() const = 0;
  // The event loop could not run (no display, no module).
  virtual bool LoopFailed() const = 0;
  // `ready` runs in the event loop each time `fd` has something to read,
  // once the toolkit has started (the watch does not start it). The
  // watch's id, 0 when none was made.
  virtual uint32_t WatchReadable(int fd, std::function<void()> ready) = 0;
  // Ends a watch before its descriptor is closed; an id that names none is
  // ignored.
  virtual void StopWatching(uint32_t id) = 0;
  // The primary screen's work area as the running toolkit has it, in device
  // pixels from the screen's top-left corner; nothing before it runs.
  virtual std::optional<WorkArea> ScreenWorkArea() const = 0;
  // `changed` runs in the event loop when the toolkit's screens change: one
  // added or removed, its place, size or DPI. An empty function
  // ends it. The watch begins once the toolkit has started.
  virtual void WatchScreens(std::function<void()> changed) = 0;
};

// Before the program is resident nobody sees a window: messages go to
// stderr as one line each (a start from a terminal or a script reads them
// there), and a question counts as declined.
void PrintConsoleLine(const std::string& text);
int32_t ConsoleMessageBox(const std::string& text, const std::string& caption, uint32_t style);

}  // namespace quillobe

// The module's entry: a new interface object, owned by the caller.
#define QUILLOBE_QT_MODULE_ENTRY "QuillobeMakeQtUserInterface"
extern "C" quillobe::ToolkitUserInterface* QuillobeMakeQtUserInterface();
