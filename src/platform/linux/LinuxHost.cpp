// Puts the Linux host's parts together and owns the instance lock.
#include "platform/linux/LinuxHost.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "image/LibJpegDecoder.h"
#include "platform/linux/LaterStarts.h"
#include "platform/linux/WaylandScreen.h"
#include "platform/linux/XdgFolders.h"

// After the portable headers: Xlib defines None as a macro.
#include "platform/linux/XErrors.h"

namespace quillobe {

namespace {

std::string JoinArguments(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) {
    if (!text.empty()) text += ' ';
    text += argument;
  }
  return text;
}

// Several paths name several files (the file manager passes each chosen
// file as an argument): the first is applied, the others are reported.
std::vector<std::string> LeftOverArguments(const std::vector<std::string>& arguments) {
  struct stat info {};
  if (arguments.size() < 2 || stat(JoinArguments(arguments).c_str(), &info) == 0) return {};
  return {arguments.begin() + 1, arguments.end()};
}

}  // namespace

std::string SettingsFilePath() {
  return XdgBaseFolder("XDG_CONFIG_HOME", ".config") + "/quillobe/settings.ini";
}

std::string ProgramFolderPath() {
  return XdgBaseFolder("XDG_DATA_HOME", ".local/share") + "/quillobe";
}

std::string InstanceLockPath() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime != nullptr && runtime[0] == '/') {
    return std::string(runtime) + "/quillobe.lock";
  }
  return FallbackLockPath();
}

// $TMPDIR where it names a folder, as every other program's temporary files
// go: a session that moved it (a test run among others) then keeps its own.
std::string FallbackLockPath() {
  std::string folder = "/tmp";
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && tmp[0] == '/') {
    struct stat info {};
    if (stat(tmp, &info) == 0 && S_ISDIR(info.st_mode)) folder = tmp;
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/quillobe-" + std::to_string(getuid()) + ".lock";
}

LinuxHost::LinuxHost(Display* display, const std::vector<std::string>& arguments,
                     std::future<DesktopFacts> desktopFacts)
    : display_(display),
      store_(SettingsFilePath()),
      registry_(store_),
      desktop_(display, store_, files_, ProgramFolderPath(), std::move(desktopFacts)),
      ini_(files_),
      shell_(files_, "xdg-open", &ui_),
      decoder_(std::make_unique<LibJpegDecoder>()),
      programFolder_(ProgramFolderPath()),
      leftOver_(LeftOverArguments(arguments)) {
  commandLine_ = leftOver_.empty() ? JoinArguments(arguments) : arguments.front();
  InstallXErrorHandler();
  // Without X the session's screen: the toolkit's once it runs, else the
  // compositor's own word, which costs no toolkit.
  desktop_.SetSessionScreen([this]() -> std::optional<WorkArea> {
    if (std::optional<WorkArea> area = ui_.ScreenWorkArea()) return area;
    return ReadWaylandWorkArea();
  });
  MakeFolders(programFolder_, 0700);
  // The lock is the open file's: it lasts as long as this host, and the
  // kernel drops it when the process ends in any way. O_NOFOLLOW: the /tmp
  // fallback must not follow a link someone else put there.
  constexpr int kLockFlags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
  lockPath_ = InstanceLockPath();
  lockFd_ = open(lockPath_.c_str(), kLockFlags, 0600);
  if (lockFd_ < 0) {
    lockPath_ = FallbackLockPath();
    lockFd_ = open(lockPath_.c_str(), kLockFlags, 0600);
  }
  if (lockFd_ < 0) lockPath_.clear();
  if (lockFd_ >= 0 && flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    anotherInstance_ = errno == EWOULDBLOCK;
    close(lockFd_);
    lockFd_ = -1;
  }
  // A second start applies and ends: one connection serves its work area
  // and its wallpaper.
  if (anotherInstance_) desktop_.HandDisplayToDraft();
}

LinuxHost::~LinuxHost() {
  monitorWatch_.Stop();
  StopListening();
  if (lockFd_ >= 0) close(lockFd_);
  if (display_ != nullptr && !desktop_.DisplayTaken()) XCloseDisplay(display_);
}

}  // namespace quillobe

namespace quillobe {

bool LinuxHost::TellResidentToStopRotation() {
  return anotherInstance_ && !lockPath_.empty() &&
         SendStopRotation(LaterStartsSocketPath(lockPath_));
}

bool LinuxHost::TellResidentNextWallpaper() {
  return anotherInstance_ && !lockPath_.empty() &&
         SendNextWallpaper(LaterStartsSocketPath(lockPath_));
}

bool LinuxHost::ListenForLaterStarts(std::function<void()> stopRotation) {
  StopListening();
  if (!stopRotation) return true;
  // Whoever holds the lock owns the socket; a host without it never binds.
  if (lockFd_ < 0) return false;
  listenFd_ = BindLaterStartsSocket(LaterStartsSocketPath(lockPath_));
  if (listenFd_ < 0) return false;
  watchId_ = ui_.WatchReadable(listenFd_, [this, fd = listenFd_, stop = std::move(stopRotation)] {
    const LaterStartRequests asked = TakeLaterStartRequests(fd);
    if (asked.stopRotation > 0) stop();
    // Several asked at once are one change: a held key's repeats are no burst.
    if (asked.nextWallpaper > 0 && nextWallpaper_) {
      std::function<void()> next = nextWallpaper_;
      next();
    }
  });
  if (watchId_ == 0) StopListening();
  return watchId_ != 0;
}

bool LinuxHost::WatchMonitors(std::function<void()> changed) {
  monitorWatch_.Stop();
  if (watchingScreens_) ui_.WatchScreens({});
  watchingScreens_ = false;
  if (!changed) return true;
  if (display_ != nullptr) return monitorWatch_.Start(ui_, std::move(changed));
  ui_.WatchScreens(std::move(changed));
  watchingScreens_ = true;
  return true;
}

void LinuxHost::StopListening() {
  if (listenFd_ < 0) return;
  ui_.StopWatching(watchId_);
  watchId_ = 0;
  // Still ours: the lock is held until this host ends.
  unlink(LaterStartsSocketPath(lockPath_).c_str());
  close(listenFd_);
  listenFd_ = -1;
}

}  // namespace quillobe
