// The Windows host: every host interface through the wide Windows calls,
// texts converted between UTF-8 and UTF-16 at this boundary.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Host.h"

namespace quillobe::win32 {

// The single-instance mutex, in the session's namespace.
inline constexpr std::wstring_view kInstanceMutexName = L"Local\\Quillobe";

class LaterStartsWindow;
class MonitorWatchWindow;

class Win32Host final : public Host {
 public:
  // Takes the single-instance mutex `instanceName` and holds it for the
  // host's life.
  explicit Win32Host(std::wstring_view instanceName = kInstanceMutexName);
  ~Win32Host() override;
  Win32Host(const Win32Host&) = delete;
  Win32Host& operator=(const Win32Host&) = delete;

  SettingsStore& Store() override { return *store_; }
  DesktopRegistry& Registry() override { return *registry_; }
  Desktop& Screen() override { return *screen_; }
  FileSystem& Files() override { return *files_; }
  PictureDecoder& Decoder() override { return *decoder_; }
  UserInterface& Ui() override { return *ui_; }
  IniFiles& Ini() override { return *ini_; }
  Shell& Shortcuts() override { return *shell_; }
  std::string ProgramFolder() override;
  std::string CommandLine() override;
  bool AnotherInstanceRunning() override { return anotherInstance_; }
  // A registered message posted to the resident's message-only window.
  bool TellResidentToStopRotation() override;
  // Started from Send To or a shortcut there is no console: a message box.
  void TellStartFailure(const std::string& reason) override;
  // Only the mutex's holder listens, through a message-only window.
  bool ListenForLaterStarts(std::function<void()> stopRotation) override;
  // A hidden top-level window of its own hears the system's broadcasts.
  bool WatchMonitors(std::function<void()> changed) override;
  bool TellResidentNextWallpaper() override;
  void OnNextWallpaperAsked(std::function<void()> nextWallpaper) override {
    nextWallpaper_ = std::move(nextWallpaper);
  }

 private:
  std::unique_ptr<SettingsStore> store_;
  std::unique_ptr<DesktopRegistry> registry_;
  std::unique_ptr<Desktop> screen_;
  std::unique_ptr<FileSystem> files_;
  std::unique_ptr<PictureDecoder> decoder_;
  std::unique_ptr<UserInterface> ui_;
  std::unique_ptr<IniFiles> ini_;
  std::unique_ptr<Shell> shell_;
  void* instanceMutex_ = nullptr;
  bool anotherInstance_ = false;
  std::function<void()> nextWallpaper_;
  std::unique_ptr<LaterStartsWindow> laterStarts_;
  std::unique_ptr<MonitorWatchWindow> monitorWatch_;
};

// What follows the program's own name in a command line: the name is skipped
// the way the C runtime finds argv[0] (double quotes group, no escapes), then
// the blanks after it; the rest is kept verbatim.
std::wstring_view ArgumentsAfterProgramName(std::wstring_view commandLine);

// The folder part of a module path: no trailing "\" except at a root.
std::wstring FolderOfPath(std::wstring_view path);

}  // namespace quillobe::win32
