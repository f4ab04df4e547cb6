// Puts the Linux host's parts together and owns the instance lock.
#include "platform/linux/LinuxHost.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/linux/LibJpegDecoder.h"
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

std::string FallbackLockPath() { return "/tmp/quillobe-" + std::to_string(getuid()) + ".lock"; }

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
      commandLine_(JoinArguments(arguments)) {
  InstallXErrorHandler();
  MakeFolders(programFolder_, 0700);
  // The lock is the open file's: it lasts as long as this host, and the
  // kernel drops it when the process ends in any way. O_NOFOLLOW: the /tmp
  // fallback must not follow a link someone else put there.
  constexpr int kLockFlags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
  lockFd_ = open(InstanceLockPath().c_str(), kLockFlags, 0600);
  if (lockFd_ < 0) lockFd_ = open(FallbackLockPath().c_str(), kLockFlags, 0600);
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
  if (lockFd_ >= 0) close(lockFd_);
  if (display_ != nullptr && !desktop_.DisplayTaken()) XCloseDisplay(display_);
}

}  // namespace quillobe
