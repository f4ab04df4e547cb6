// The Linux executable. The display is needed by the resident program (its
// icon, menu and windows) and by the X11 root setter: a start with an image
// applies it through the desktop's own setting without one, and a start
// without an image and without a display ends at once, changing no file
// and no setting.
#include "app/Main.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/LinuxHost.h"

// After the portable headers: Xlib defines None as a macro.
#include <X11/Xlib.h>

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr && arguments.empty()) {
    const char* name = std::getenv("DISPLAY");
    (void)std::fprintf(stderr,
                       "quillobe: X ディスプレイ \"%s\" を開けません。クイロブには動作中の X11 "
                       "デスクトップが必要です。\n",
                       name != nullptr ? name : "");
    return 1;
  }
  quillobe::LinuxHost host(display, arguments);
  const int code = quillobe::Main(host);
  return host.QtUi().LoopFailed() ? 1 : code;
}
