// The Linux executable: needs an X display before anything else, so that a
// start without one changes no file and no setting.
#include "app/Main.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/LinuxHost.h"

// After the portable headers: Xlib defines None as a macro.
#include <X11/Xlib.h>

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    const char* name = std::getenv("DISPLAY");
    (void)std::fprintf(stderr,
                       "quillobe: cannot open the X display \"%s\": Quillobe needs a running X11 "
                       "desktop.\n",
                       name != nullptr ? name : "");
    return 1;
  }
  quillobe::LinuxHost host(display, std::vector<std::string>(argv + 1, argv + argc));
  return quillobe::Main(host);
}
