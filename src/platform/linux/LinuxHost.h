// The Linux host: X11 for the desktop, Qt for the windows, the notification
// icon and the dialogs (a module loaded when first needed), POSIX files,
// the INI settings store, libjpeg-turbo for JPEG. Its files:
//   $XDG_CONFIG_HOME/quillobe/settings.ini  settings and desktop values
//   $XDG_DATA_HOME/quillobe/                the program's folder (temp.bmp, ...)
//   $XDG_RUNTIME_DIR/quillobe.lock          held while an instance runs
//                                           (else $TMPDIR or /tmp: quillobe-<uid>.lock)
//   $XDG_RUNTIME_DIR/quillobe.sock          the resident's socket for later
//                                           starts, beside the lock
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ini/TextIniFiles.h"
#include "platform/Host.h"
#include "platform/linux/IniDesktopRegistry.h"
#include "platform/linux/IniSettingsStore.h"
#include "platform/linux/LinuxShell.h"
#include "platform/linux/PosixFileSystem.h"
#include "platform/linux/QtModule.h"
#include "platform/linux/X11MonitorWatch.h"
#include "platform/linux/desktops/LinuxDesktop.h"

namespace quillobe {

// What Linux calls the features the captions name: the Pictures folder,
// the folders the desktops' wallpapers come in, the "Open With" entry, and
// the wallpaper recorded in the settings file.
inline constexpr PlatformWords kLinuxWords{
    .picturesMenu = "ピクチャ",
    .systemFolderMenu = "wallpapersフォルダ",
    .wallpaperFolderMenu = "backgroundsフォルダ",
    .keptWallpaperLabel = " 設定を保存すると、表示している壁紙をユーザーの壁紙として記録します。",
    .sendToName = "「別のアプリケーションで開く」",
    .sendToCheck = "「別のアプリケーションで開く」に登録する。",
    .sendToLabel =
        "　登録すると、ファイルマネージャーの「別のアプリケーションで開く」の中に"
        "「壁紙にする(画像のみ)」が表示されます。",
};

class LinuxHost final : public Host {
 public:
  // Takes `display` (closed with the host; null when there is none, which
  // only the X11 root setter and the work area miss) and the arguments
  // after the program's name, and the desktop's facts when they are being
  // read already. Creates the program's folder and takes the instance lock.
  LinuxHost(Display* display, const std::vector<std::string>& arguments,
            std::future<DesktopFacts> desktopFacts = {});
  ~LinuxHost() override;
  LinuxHost(const LinuxHost&) = delete;
  LinuxHost& operator=(const LinuxHost&) = delete;

  SettingsStore& Store() override { return store_; }
  DesktopRegistry& Registry() override { return registry_; }
  Desktop& Screen() override { return desktop_; }
  FileSystem& Files() override { return files_; }
  PictureDecoder& Decoder() override { return *decoder_; }
  UserInterface& Ui() override { return ui_; }
  IniFiles& Ini() override { return ini_; }
  Shell& Shortcuts() override { return shell_; }
  std::string ProgramFolder() override { return programFolder_; }
  // The first argument; all of them joined with single blanks when that
  // names an existing file (a path with blanks typed unquoted).
  std::string CommandLine() override { return commandLine_; }
  // Several paths (a file manager's "Open With" on several files): the
  // first is the command line, these the rest.
  std::vector<std::string> ArgumentsLeftOver() override { return leftOver_; }
  const PlatformWords& Words() override { return kLinuxWords; }
  // Whether the instance lock was already held by another process (or
  // another host of this one) when this host was made.
  bool AnotherInstanceRunning() override { return anotherInstance_; }
  // One datagram to the socket beside the lock.
  bool TellResidentToStopRotation() override;
  // Only the lock's holder listens, on the socket beside the lock, in the
  // Qt module's event loop.
  bool ListenForLaterStarts(std::function<void()> stopRotation) override;
  bool TellResidentNextWallpaper() override;
  void OnNextWallpaperAsked(std::function<void()> nextWallpaper) override {
    nextWallpaper_ = std::move(nextWallpaper);
  }
  // X11: RandR's notices; without X (Wayland) the toolkit's screens.
  bool WatchMonitors(std::function<void()> changed) override;

  // Null once the wallpaper's draft has taken it over.
  Display* XDisplay() const { return desktop_.DisplayTaken() ? nullptr : display_; }
  QtModuleUi& QtUi() { return ui_; }
  IniSettingsStore& Settings() { return store_; }

 private:
  Display* display_;
  PosixFileSystem files_;
  IniSettingsStore store_;
  IniDesktopRegistry registry_;
  LinuxDesktop desktop_;
  QtModuleUi ui_;
  TextIniFiles ini_;
  LinuxShell shell_;
  std::unique_ptr<PictureDecoder> decoder_;
  std::string programFolder_;
  std::vector<std::string> leftOver_;
  std::string commandLine_;
  std::function<void()> nextWallpaper_;
  void StopListening();

  std::string lockPath_;  // the lock file opened, empty when none could be
  int lockFd_ = -1;
  bool anotherInstance_ = false;
  int listenFd_ = -1;
  uint32_t watchId_ = 0;
  X11MonitorWatch monitorWatch_;
  bool watchingScreens_ = false;
};

// The settings file, the program's folder and the lock file for the current
// environment.
std::string SettingsFilePath();
std::string ProgramFolderPath();
// The lock file; the one in $TMPDIR (or /tmp) also serves when $XDG_RUNTIME_DIR
// cannot hold it.
std::string InstanceLockPath();
std::string FallbackLockPath();

}  // namespace quillobe
