// The tables behind the choice, and the look at /proc for the case where the
// session's variables are empty (a desktop started by hand or by an old
// display manager).
#include "platform/linux/desktops/DesktopChoice.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

namespace quillobe {

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// XDG_CURRENT_DESKTOP names, exactly (letter case aside).
constexpr std::pair<std::string_view, DesktopKind> kDesktopNames[] = {
    {"gnome", DesktopKind::Gnome},
    {"gnome-classic", DesktopKind::Gnome},
    {"gnome-flashback", DesktopKind::Gnome},
    {"ubuntu", DesktopKind::Gnome},
    {"unity", DesktopKind::Gnome},
    {"budgie", DesktopKind::Gnome},
    {"pantheon", DesktopKind::Gnome},
    {"x-cinnamon", DesktopKind::Cinnamon},
    {"cinnamon", DesktopKind::Cinnamon},
    {"mate", DesktopKind::Mate},
    {"kde", DesktopKind::Plasma},
    {"xfce", DesktopKind::Xfce},
    {"sway", DesktopKind::Sway},
};

// DESKTOP_SESSION names start with these ("plasmawayland", "gnome-xorg",
// "xubuntu", "budgie-desktop").
constexpr std::pair<std::string_view, DesktopKind> kSessionPrefixes[] = {
    {"gnome", DesktopKind::Gnome},    {"ubuntu", DesktopKind::Gnome},
    {"budgie", DesktopKind::Gnome},   {"unity", DesktopKind::Gnome},
    {"pantheon", DesktopKind::Gnome}, {"cinnamon", DesktopKind::Cinnamon},
    {"mate", DesktopKind::Mate},      {"plasma", DesktopKind::Plasma},
    {"kde", DesktopKind::Plasma},     {"xfce", DesktopKind::Xfce},
    {"xubuntu", DesktopKind::Xfce},   {"sway", DesktopKind::Sway},
};

// The process that draws each desktop's background (or runs the session).
constexpr std::pair<std::string_view, DesktopKind> kDesktopProcesses[] = {
    {"gnome-shell", DesktopKind::Gnome}, {"budgie-wm", DesktopKind::Gnome},
    {"cinnamon", DesktopKind::Cinnamon}, {"mate-session", DesktopKind::Mate},
    {"caja", DesktopKind::Mate},         {"plasmashell", DesktopKind::Plasma},
    {"xfdesktop", DesktopKind::Xfce},
};

std::optional<DesktopKind> FromCurrentDesktop(std::string_view names) {
  while (true) {
    const size_t colon = names.find(':');
    const std::string name = Lower(names.substr(0, colon));
    for (const auto& [known, kind] : kDesktopNames) {
      if (name == known) return kind;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    names.remove_prefix(colon + 1);
  }
}

std::optional<DesktopKind> FromSession(std::string_view session) {
  if (const size_t slash = session.rfind('/'); slash != std::string_view::npos) {
    session.remove_prefix(slash + 1);
  }
  const std::string name = Lower(session);
  if (name.empty()) return std::nullopt;
  for (const auto& [prefix, kind] : kSessionPrefixes) {
    if (name.starts_with(prefix)) return kind;
  }
  return std::nullopt;
}

std::optional<DesktopKind> FromProcesses(const std::vector<std::string>& running) {
  std::vector<std::string> lower;
  lower.reserve(running.size());
  for (const std::string& name : running) lower.push_back(Lower(name));
  for (const auto& [process, kind] : kDesktopProcesses) {
    if (std::find(lower.begin(), lower.end(), process) != lower.end()) return kind;
  }
  return std::nullopt;
}

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// ":0" and ":0.0" are the same display.
std::string DisplayWithoutScreen(std::string display) {
  const size_t colon = display.rfind(':');
  const size_t dot = display.rfind('.');
  if (colon != std::string::npos && dot != std::string::npos && dot > colon) display.resize(dot);
  return display;
}

// A file of /proc (relative to `folder`), whole up to `cap` bytes; nullopt
// when it cannot be read, as when its process has ended meanwhile (ESRCH).
// Plain reads: a stream would throw on that error.
std::optional<std::string> ReadSmallFile(int folder, const std::string& path,
                                         size_t cap = size_t{1} << 20) {
  const int fd = openat(folder, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  while (text.size() < cap) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return text;
}

// The value of `name` in a NUL-separated environment block.
std::optional<std::string> EnvironValue(const std::string& block, std::string_view name) {
  size_t start = 0;
  while (start < block.size()) {
    size_t end = block.find('\0', start);
    if (end == std::string::npos) end = block.size();
    const std::string_view entry(block.data() + start, end - start);
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      return std::string(entry.substr(name.size() + 1));
    }
    start = end + 1;
  }
  return std::nullopt;
}

// The desktop the session's variables name, if any.
std::optional<DesktopKind> FromVariables(const DesktopFacts& facts) {
  if (std::optional<DesktopKind> desktop = FromCurrentDesktop(facts.currentDesktop)) return desktop;
  // Sway's IPC answers whoever names its socket; other wlroots compositors
  // that speak it set SWAYSOCK too.
  if (!facts.swaySocket.empty()) return DesktopKind::Sway;
  return FromSession(facts.session);
}

}  // namespace

// Only the user's own processes are looked at (on a desktop, most are the
// kernel's and the system's), by paths relative to /proc; the environment
// only of the few with a desktop's name. A process that ends while we look
// is skipped.
std::vector<std::string> RunningDesktopProcesses(const std::string& procFolder,
                                                 const std::string& display,
                                                 const std::string& waylandDisplay) {
  std::vector<std::string> names;
  if (display.empty() && waylandDisplay.empty()) return names;
  DIR* proc = opendir(procFolder.c_str());
  if (proc == nullptr) return names;
  const int folder = dirfd(proc);
  const uid_t user = getuid();
  std::string path;
  while (const dirent* entry = readdir(proc)) {
    const std::string_view pid = entry->d_name;
    if (pid.empty() ||
        !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    struct stat info {};
    if (fstatat(folder, entry->d_name, &info, 0) != 0 || info.st_uid != user) continue;
    path.assign(pid);
    path += "/comm";
    // A name is at most 15 bytes and its line break.
    std::optional<std::string> comm = ReadSmallFile(folder, path, 64);
    if (!comm) continue;
    std::string name = std::move(*comm);
    if (!name.empty() && name.back() == '\n') name.pop_back();
    if (!FromProcesses({name})) continue;
    path.assign(pid);
    path += "/environ";
    const std::optional<std::string> block = ReadSmallFile(folder, path);
    if (!block) continue;
    const std::string& environ = *block;
    const std::optional<std::string> theirs = EnvironValue(environ, "DISPLAY");
    const std::optional<std::string> theirWayland = EnvironValue(environ, "WAYLAND_DISPLAY");
    const bool ours = (!display.empty() && theirs &&
                       DisplayWithoutScreen(*theirs) == DisplayWithoutScreen(display)) ||
                      (!waylandDisplay.empty() && theirWayland && *theirWayland == waylandDisplay);
    if (ours) names.push_back(name);
  }
  closedir(proc);
  return names;
}

std::vector<DesktopKind> ChooseDesktops(const DesktopFacts& facts) {
  std::optional<DesktopKind> desktop = FromVariables(facts);
  if (!desktop) desktop = FromProcesses(facts.running);

  std::vector<DesktopKind> kinds;
  if (desktop) kinds.push_back(*desktop);
  if (!facts.display.empty()) kinds.push_back(DesktopKind::X11Root);
  return kinds;
}

DesktopFacts ReadDesktopFacts() {
  DesktopFacts facts;
  facts.currentDesktop = Variable("XDG_CURRENT_DESKTOP");
  facts.session = Variable("DESKTOP_SESSION");
  facts.waylandDisplay = Variable("WAYLAND_DISPLAY");
  facts.swaySocket = Variable("SWAYSOCK");
  facts.display = Variable("DISPLAY");
  // The processes count only where the variables name no desktop.
  if (!FromVariables(facts)) {
    facts.running = RunningDesktopProcesses("/proc", facts.display, facts.waylandDisplay);
  }
  return facts;
}

std::future<DesktopFacts> ReadDesktopFactsBeside() {
  try {
    return std::async(std::launch::async, ReadDesktopFacts);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, ReadDesktopFacts);
  }
}

}  // namespace quillobe
