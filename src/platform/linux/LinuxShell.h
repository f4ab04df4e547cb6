// The Linux shell. The Startup shortcut is an XDG autostart entry,
//   $XDG_CONFIG_HOME/autostart/quillobe.desktop             (default ~/.config)
// the SendTo one a desktop entry for JPEG and BMP files, which file managers
// offer under "Open With",
//   $XDG_DATA_HOME/applications/quillobe-sendto.desktop     (default ~/.local/share)
// Both carry the shortcut's name and description as Name and Comment; the
// file names stay ASCII whatever the shown name is. Documents open through
// xdg-open, started with an argument vector.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Host.h"

namespace quillobe {

class LinuxShell final : public Shell {
 public:
  // `opener` is the program that opens documents, looked up on PATH. With
  // `ui`, an opener is watched from its timers until it ends, so none is
  // left a zombie and one that fails is reported in a message box.
  explicit LinuxShell(FileSystem& files, std::string opener = "xdg-open",
                      UserInterface* ui = nullptr);
  ~LinuxShell() override;
  LinuxShell(const LinuxShell&) = delete;
  LinuxShell& operator=(const LinuxShell&) = delete;

  std::string ShortcutFile(ShortcutKind kind, const std::string& name) override;
  bool WriteShortcut(ShortcutKind kind, const std::string& file, const ShortcutInfo& info) override;
  // Starts the opener in a session of its own and does not wait for it.
  bool OpenDocument(const std::string& path) override;
  // Collects the openers that ended; each that failed is reported. Called
  // by the watch timer.
  void WatchOpeners();
  // The openers still running.
  size_t RunningOpeners() const { return openers_.size(); }
  std::string ProgramFile() override;
  std::string LastFailure() const override { return lastFailure_; }

 private:
  struct Opener {
    pid_t pid;
    std::string path;
  };
  void Watch();
  void StopWatching();
  FileSystem& files_;
  std::string opener_;
  UserInterface* ui_;
  std::vector<Opener> openers_;
  uint32_t watchTimer_ = 0;
  int watchTicks_ = 0;
  std::string lastFailure_;
};

// What an opener's exit status says went wrong (xdg-open's codes); empty
// for a success.
std::string OpenerFailureText(const std::string& opener, int status);

// A system error number in a few Japanese words; empty for 0.
std::string SystemErrorText(int error);

// One argument of an Exec key, quoted so that no character of it is read as
// a field code, a separator or a quote: nullopt for a text that an Exec key
// cannot carry (a control character, invalid UTF-8).
std::optional<std::string> QuoteExecArgument(std::string_view argument);

// The whole desktop entry for the shortcut of `kind`; nullopt when a text of
// `info` cannot be written into one.
std::optional<std::string> DesktopEntryText(ShortcutKind kind, const ShortcutInfo& info);

}  // namespace quillobe
