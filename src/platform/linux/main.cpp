// The Linux executable. A display, X or Wayland, is needed by the resident
// program (its icon, menu and windows), and X by the X11 root setter: a
// start with an image applies it through the desktop's own setting without
// one, and a start without an image and without a display ends at once,
// changing no file and no setting.
#include "app/Main.h"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "base/Trace.h"
#include "platform/linux/LinuxHost.h"

// After the portable headers: Xlib defines None as a macro.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

int main(int argc, char** argv) {
  quillobe::TraceStep("main");
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // A start with a picture applies it at once: which desktop it goes to is
  // looked up while the display opens. A resident start without one
  // chooses at its first apply, when the desktop has surely started.
  std::future<quillobe::DesktopFacts> facts;
  if (!arguments.empty()) facts = quillobe::ReadDesktopFactsBeside();
  // The display serves the root window alone (the Qt module keeps a
  // connection of its own for windows and keys): Xlib's keyboard extension,
  // two round trips at the opening, is left out for it. A Wayland session
  // shows no X root window, even where XWayland runs: its desktop's own
  // setter and its compositor's screen serve instead.
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool waylandSession = wayland != nullptr && wayland[0] != '\0';
  Display* display = nullptr;
  if (!waylandSession) {
    XkbIgnoreExtension(True);
    display = XOpenDisplay(nullptr);
    XkbIgnoreExtension(False);
    quillobe::TraceStep("display opened");
  }
  if (display == nullptr && !waylandSession && arguments.empty()) {
    const char* name = std::getenv("DISPLAY");
    (void)std::fprintf(stderr,
                       "quillobe: X ディスプレイ \"%s\" を開けません。クイロブには動作中の X11 "
                       "デスクトップが必要です。\n",
                       name != nullptr ? name : "");
    return 1;
  }
  quillobe::LinuxHost host(display, arguments, std::move(facts));
  quillobe::TraceStep("host made");
  // Several files: the message box that names those not applied needs the
  // toolkit (before it, messages are stderr lines that nobody sees there).
  if (!host.ArgumentsLeftOver().empty()) host.QtUi().StartToolkit();
  const int code = quillobe::Main(host);
  quillobe::TraceStep("main ends");
  return host.QtUi().LoopFailed() ? 1 : code;
}
