// Which of Qt's platforms the program's windows use. In a Wayland session
// the native one, also where XWayland runs beside it: there the windows
// are the compositor's own, and menus and dialogs open where the pointer
// is. XWayland where the Wayland plugin is not installed or the compositor
// does not answer. A platform the user chose (QT_QPA_PLATFORM) is theirs.
#pragma once

#include <string>

namespace quillobe {

struct PlatformFacts {
  std::string requested;           // QT_QPA_PLATFORM
  std::string waylandDisplay;      // WAYLAND_DISPLAY
  std::string display;             // DISPLAY
  bool waylandPlugin = false;      // Qt's Wayland platform plugin is installed
  bool compositorAnswers = false;  // on WAYLAND_DISPLAY's socket
};

// The value for Qt's -platform argument, platforms to try in order separated
// by ';'; empty to leave the choice to Qt (the user's request, or no session
// that the choice would change).
std::string ChooseQtPlatform(const PlatformFacts& facts);

// The facts of this process: its environment, Qt's plugin folders and the
// Wayland socket.
PlatformFacts ReadPlatformFacts();

// Whether a compositor answers on the session's Wayland socket.
bool WaylandAnswers();

}  // namespace quillobe
