// The Linux shell. The Startup shortcut is an XDG autostart entry,
//   $XDG_CONFIG_HOME/autostart/quillobe.desktop             (default ~/.config)
// the SendTo one a desktop entry that file managers offer under "Open With"
// for JPEG and BMP files, listed for them in the user's mimeapps.list
// (OpenWithList.h),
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
  // `opener` is the program that opens documents, looked up on PATH.
  explicit LinuxShell(FileSystem& files, std::string opener = "xdg-open");
  ~LinuxShell() override;
  LinuxShell(const LinuxShell&) = delete;
  LinuxShell& operator=(const LinuxShell&) = delete;

  std::string ShortcutFile(ShortcutKind kind, const std::string& name) override;
  // The SendTo entry is also added to the user's Open With list, after
  // another program (OpenWithList.h).
  bool WriteShortcut(ShortcutKind kind, const std::string& file, const ShortcutInfo& info) override;
  // Takes the SendTo entry out of the Open With list again.
  bool ForgetShortcut(ShortcutKind kind, const std::string& file) override;
  // Starts the opener in a session of its own and does not wait for it.
  bool OpenDocument(const std::string& path) override;
  std::string ProgramFile() override;

 private:
  void ReapOpeners();
  // What the entry at `file` recorded of its listing; empty when none.
  static std::string PinnedRecord(const std::string& file);
  FileSystem& files_;
  std::string opener_;
  std::vector<pid_t> openers_;
};

// One argument of an Exec key, quoted so that no character of it is read as
// a field code, a separator or a quote: nullopt for a text that an Exec key
// cannot carry (a control character, invalid UTF-8).
std::optional<std::string> QuoteExecArgument(std::string_view argument);

// The theme's icon for an entry whose program's own is not installed.
inline constexpr std::string_view kFallbackIcon = "preferences-desktop-wallpaper";

// The whole desktop entry for the shortcut of `kind`, with `icon` and, for
// SendTo, the record of its Open With listing; nullopt when a text cannot
// be written into one.
std::optional<std::string> DesktopEntryText(ShortcutKind kind, const ShortcutInfo& info,
                                            std::string_view icon = kFallbackIcon,
                                            std::string_view pinned = {});

// The icon entries for `program` name: the hicolor theme's when it is
// installed beside the program's prefix, else kFallbackIcon.
std::string EntryIcon(const std::string& program);

}  // namespace quillobe
