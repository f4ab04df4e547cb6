// The Linux settings store: one UTF-8 INI file,
// $XDG_CONFIG_HOME/quillobe/settings.ini, holding the sections of the
// application "Quillobe" ([Settings], [Recent], [Favorite]) and the desktop
// values ([Desktop]).
//
// Format: an IniDocument read by its plain rules (ini/IniDocument.h):
// "[Section]" lines, "key=value" lines, comments starting with ";".
// Sections and keys match ignoring ASCII letter case; the first of
// duplicates wins. Blanks and tabs around names and values are dropped; a
// value that would lose them, or that starts with a double quote (or any
// value the INI files' rules would read otherwise), is written inside double
// quotes (key="  text ") and one enclosing pair is dropped again on reading.
// A value holding CR, LF or NUL cannot live on one line and is refused.
// Every other line is kept as it is, with its own line ending (LF in a new
// file).
//
// The file is read again whenever it has changed, since a second instance
// may save into it too. Every save rereads it under a lock of its folder,
// writes the whole file beside it and renames it over the old one, so a
// failed save leaves the old file and the value in memory unchanged and no
// instance's save undoes another's. A save of the value already stored
// writes nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ini/IniDocument.h"
#include "platform/Host.h"

namespace quillobe {

inline constexpr std::string_view kApplicationName = "Quillobe";

// A settings file is at most this large: room for the largest store the
// program makes, 32767 favorites whose paths and names are each as long as
// a path can be, the ten of the history, the settings and the desktop
// values, every line quoted and ending in CRLF. A save that would pass it
// is refused, so the store never writes a file it will not read.
inline constexpr size_t kLongestPathBytes = 4095;  // PATH_MAX less its NUL
inline constexpr size_t kLongestLineBytes = sizeof("name 32767=\"\"\r\n") - 1 + kLongestPathBytes;
// Two lines a favorite and a history slot, then room for the settings and
// desktop keys and for section heads, blank lines and comments.
inline constexpr size_t kMostSettingsLines = 2 * 32767 + 2 * 10 + 64 + 64;
inline constexpr size_t kMaxSettingsFileBytes = ((kMostSettingsLines * kLongestLineBytes >> 20) + 1)
                                                << 20;
static_assert(kMaxSettingsFileBytes >= kMostSettingsLines * kLongestLineBytes);

class IniSettingsStore final : public SettingsStore {
 public:
  // Reads the file at `path`; a missing file is an empty store. A file that
  // exists but cannot be read makes every save fail, so it is never replaced
  // by a store that does not know its contents.
  // (`maxBytes` is smaller only in tests.)
  explicit IniSettingsStore(std::string path, size_t maxBytes = kMaxSettingsFileBytes);

  // Only the application "Quillobe" (letter case ignored) is kept: any other
  // name reads as empty and cannot be saved.
  std::string Get(std::string_view app, std::string_view section, std::string_view key) override;
  bool Save(std::string_view app, std::string_view section, std::string_view key,
            std::string_view text) override;

  // The stored value, or nullopt when the key is absent.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;
  // Stores a value in a section (false when refused or not written).
  bool Put(std::string_view section, std::string_view key, std::string_view text);
  // Every value in one write of the file: all stored, or none.
  bool PutMany(std::string_view section,
               const std::vector<std::pair<std::string, std::string>>& values);
  bool SaveMany(std::string_view app, std::string_view section,
                const std::vector<std::pair<std::string, std::string>>& values) override;
  std::string WhyNotSaved() const override { return whyNotSaved_; }
  // Whether a text can be stored as a value.
  static bool CanHoldValue(std::string_view text);

  const std::string& Path() const { return path_; }

 private:
  // Which version of the file the lines are of.
  struct FileStamp {
    bool exists = false;
    uint64_t inode = 0;
    int64_t size = 0, seconds = 0, nanoseconds = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
  };
  // Reads the file again when it changed since it was last read.
  void Refresh() const;
  bool PutChecked(std::string_view section,
                  const std::vector<std::pair<std::string, std::string>>& values);
  bool PutLocked(std::string_view section,
                 const std::vector<std::pair<std::string, std::string>>& values);

  std::string path_;
  mutable IniDocument document_;
  mutable IniValues values_;
  mutable bool unreadable_ = false;
  mutable bool toldTooLarge_ = false;
  mutable bool loaded_ = false;
  mutable FileStamp stamp_;
  std::string whyNotSaved_;
  size_t maxBytes_;
};

// Writes `content` to a new file beside `path`, flushes it to the disk and
// renames it over `path` (over the file it names, when `path` is a link).
// False (and `path` untouched) on any failure, and for a file that is not
// writable: a read-only settings file stays as the user made it. Leftovers
// of earlier writers that are gone are removed first.
bool ReplaceFileContents(const std::string& path, std::string_view content);

}  // namespace quillobe
