// Which desktop the user runs, and so which wallpaper setters to try, in
// order: decided in one place from the session's variables and, when they
// name no desktop, from the desktop processes running on our display.
#pragma once

#include <future>
#include <string>
#include <vector>

namespace quillobe {

enum class DesktopKind {
  Gnome,     // GNOME and the desktops on its settings: Ubuntu, Budgie, Unity, Pantheon
  Cinnamon,  // its own GSettings schema
  Mate,      // likewise
  Plasma,    // KDE Plasma's desktop scripting over D-Bus
  Xfce,      // xfdesktop's xfconf channel
  Sway,      // sway and compositors that speak its IPC
  X11Root,   // the plain X11 root window
};

struct DesktopFacts {
  std::string currentDesktop;  // XDG_CURRENT_DESKTOP: names separated by ':'
  std::string session;         // DESKTOP_SESSION: a name or a session file's path
  std::string waylandDisplay;  // WAYLAND_DISPLAY
  std::string swaySocket;      // SWAYSOCK
  std::string display;         // DISPLAY
  // Names (as in /proc/PID/comm) of the user's processes on this display.
  std::vector<std::string> running;
};

// The setters to try, most fitting first, ending with the X11 root window
// whenever there is an X display. Letter case is ignored throughout.
std::vector<DesktopKind> ChooseDesktops(const DesktopFacts& facts);

// The facts of this process's environment; the running desktop processes
// (those of this user whose DISPLAY or WAYLAND_DISPLAY is ours) are looked
// for only when the variables name no desktop, as only then they count.
DesktopFacts ReadDesktopFacts();

// ReadDesktopFacts on a thread of its own, so that a start which applies at
// once has them by the time it needs them; read when asked for where no
// thread can start.
std::future<DesktopFacts> ReadDesktopFactsBeside();

// The names of this user's known desktop processes under `procFolder`
// (/proc) whose DISPLAY or WAYLAND_DISPLAY is the one given. Never throws.
std::vector<std::string> RunningDesktopProcesses(const std::string& procFolder,
                                                 const std::string& display,
                                                 const std::string& waylandDisplay);

}  // namespace quillobe
