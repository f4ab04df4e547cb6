// The INI settings store; the format is described in the header.
#include "platform/linux/IniSettingsStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include "platform/linux/PosixFileSystem.h"
#include "platform/linux/XdgFolders.h"

namespace quillobe {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

enum class LineKind { Other, Section, Entry };

struct ParsedLine {
  LineKind kind = LineKind::Other;
  std::string_view name;   // the section or the key
  std::string_view value;  // the entry's value as written
};

ParsedLine ParseLine(std::string_view line) {
  std::string_view text = TrimBlanks(line);
  if (text.empty() || text.front() == ';' || text.front() == '#') return {};
  if (text.front() == '[') {
    size_t close = text.find(']');
    if (close == std::string_view::npos) return {};
    return {LineKind::Section, TrimBlanks(text.substr(1, close - 1)), {}};
  }
  size_t equals = text.find('=');
  if (equals == std::string_view::npos) return {};
  std::string_view key = TrimBlanks(text.substr(0, equals));
  if (key.empty()) return {};
  return {LineKind::Entry, key, TrimBlanks(text.substr(equals + 1))};
}

std::string DecodeValue(std::string_view written) {
  if (written.size() >= 2 && written.front() == '"' && written.back() == '"') {
    written = written.substr(1, written.size() - 2);
  }
  return std::string(written);
}

std::string EncodeValue(std::string_view text) {
  const bool quote =
      !text.empty() && (text.front() == '"' || IsBlank(text.front()) || IsBlank(text.back()));
  return quote ? "\"" + std::string(text) + "\"" : std::string(text);
}

// A section or key name that reads back as itself.
bool CanBeName(std::string_view name, bool isKey) {
  if (name.empty() || IsBlank(name.front()) || IsBlank(name.back())) return false;
  if (name.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
  if (isKey) {
    return name.find('=') == std::string_view::npos && name.front() != '[' && name.front() != ';' &&
           name.front() != '#';
  }
  return name.find(']') == std::string_view::npos;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string LowerText(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

std::string IndexKey(std::string_view section, std::string_view key) {
  return LowerText(section) + '\n' + LowerText(key);
}

// A link is written through: the file it names is replaced, the link stays.
// Empty when the link leads nowhere.
std::string WrittenPath(const std::string& givenPath) {
  struct stat link {};
  if (lstat(givenPath.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return givenPath;
  char* target = realpath(givenPath.c_str(), nullptr);
  if (target == nullptr) return {};
  std::string path = target;
  free(target);  // NOLINT(cppcoreguidelines-no-malloc): realpath's buffer
  return path;
}

void RemoveLeftoversOf(const std::string& givenPath) {
  const std::string path = WrittenPath(givenPath);
  if (!path.empty()) RemoveWriterLeftovers(FolderOf(path), path.substr(path.rfind('/') + 1));
}

}  // namespace

bool ReplaceFileContents(const std::string& givenPath, std::string_view content) {
  const std::string path = WrittenPath(givenPath);
  if (path.empty()) return false;
  const std::string folder = FolderOf(path);
  const std::string name = path.substr(path.rfind('/') + 1);
  // Keep the permissions of the file being replaced; a new one is private.
  // A file the user made read-only is left as it is.
  struct stat old {};
  const bool exists = stat(path.c_str(), &old) == 0;
  // (By its mode bits, as root may write anything.)
  if (exists &&
      (!S_ISREG(old.st_mode) || (old.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0)) {
    return false;
  }
  const mode_t mode = exists ? (old.st_mode & 07777) : 0600;
  RemoveWriterLeftovers(folder, name);
  std::string temp;
  const int fd = CreateWriterFile(folder, name, temp);
  if (fd < 0) return false;
  bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, content) && fsync(fd) == 0;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  close(fd);  // after the rename: the writer's lock stays until then
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder's entry.
  if (int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

IniSettingsStore::IniSettingsStore(std::string path) : path_(std::move(path)) { Refresh(); }

void IniSettingsStore::Refresh() const {
  struct stat info {};
  const bool exists = stat(path_.c_str(), &info) == 0;
  const FileStamp stamp{exists, exists ? info.st_ino : 0, exists ? info.st_size : 0,
                        exists ? info.st_mtim.tv_sec : 0, exists ? info.st_mtim.tv_nsec : 0};
  if (loaded_ && stamp == stamp_) return;
  loaded_ = true;
  stamp_ = stamp;
  lines_.clear();
  index_.clear();
  byteOrderMark_ = false;
  unreadable_ = false;
  std::string text;
  switch (ReadConfigFile(path_, kMaxSettingsFileBytes, text)) {
    case ConfigRead::Missing:
      return;
    case ConfigRead::Failed:
      unreadable_ = true;
      return;
    case ConfigRead::TooLarge:
      unreadable_ = true;
      if (!toldTooLarge_) {
        toldTooLarge_ = true;
        (void)std::fprintf(stderr,
                           "quillobe: %s is larger than %zu KiB or not a plain file; the settings "
                           "are neither read from it nor written to it.\n",
                           path_.c_str(), kMaxSettingsFileBytes / 1024);
      }
      return;
    case ConfigRead::Read:
      break;
  }
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines_.push_back(std::move(line));
    start = end + 1;
  }
  if (!lines_.empty() && lines_.front().starts_with(kByteOrderMark)) {
    byteOrderMark_ = true;
    lines_.front().erase(0, kByteOrderMark.size());
  }
  IndexLines();
}

std::string IniSettingsStore::Get(std::string_view app, std::string_view section,
                                  std::string_view key) {
  if (!EqualsIgnoringCase(app, kApplicationName)) return {};
  return Find(section, key).value_or(std::string());
}

bool IniSettingsStore::Save(std::string_view app, std::string_view section, std::string_view key,
                            std::string_view text) {
  return EqualsIgnoringCase(app, kApplicationName) && Put(section, key, text);
}

bool IniSettingsStore::CanHoldValue(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::optional<std::string> IniSettingsStore::Find(std::string_view section,
                                                  std::string_view key) const {
  Refresh();
  const auto found = index_.find(IndexKey(section, key));
  if (found == index_.end()) return std::nullopt;
  return DecodeValue(ParseLine(lines_[found->second]).value);
}

// Only the first section of a name counts, and in it the first entry of a key.
void IniSettingsStore::IndexLines() const {
  index_.clear();
  std::unordered_set<std::string> seenSections;
  bool counted = false;
  std::string section;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const ParsedLine parsed = ParseLine(lines_[i]);
    if (parsed.kind == LineKind::Section) {
      section = LowerText(parsed.name);
      counted = seenSections.insert(section).second;
    } else if (counted && parsed.kind == LineKind::Entry) {
      index_.emplace(section + '\n' + LowerText(parsed.name), i);
    }
  }
}

bool IniSettingsStore::Put(std::string_view section, std::string_view key, std::string_view text) {
  return PutMany(section, {{std::string(key), std::string(text)}});
}

bool IniSettingsStore::SaveMany(std::string_view app, std::string_view section,
                                const std::vector<std::pair<std::string, std::string>>& values) {
  return EqualsIgnoringCase(app, kApplicationName) && PutMany(section, values);
}

bool IniSettingsStore::PutMany(std::string_view section,
                               const std::vector<std::pair<std::string, std::string>>& values) {
  if (!CanBeName(section, false)) return false;
  for (const auto& [key, text] : values) {
    if (!CanBeName(key, true) || !CanHoldValue(text)) return false;
  }
  if (!MakeFolders(FolderOf(path_), 0700)) return false;
  // Another instance may have saved since we read: each save reads the file
  // again under a lock of the folder, so no one's value is lost.
  const int folder = open(FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  while (flock(folder, LOCK_EX) != 0 && errno == EINTR) {
  }
  const bool saved = PutLocked(section, values);
  close(folder);
  return saved;
}

// Every value in one write of the file.
bool IniSettingsStore::PutLocked(std::string_view section,
                                 const std::vector<std::pair<std::string, std::string>>& values) {
  Refresh();
  if (unreadable_) return false;
  std::vector<std::string> lines = lines_;
  bool changed = false;
  for (const auto& [keyText, valueText] : values) {
    const std::string_view key = keyText, text = valueText;
    if (Find(section, key) == std::optional<std::string>(text)) continue;  // nothing to write
    changed = true;
    // Where the first section of that name starts and where its last entry is.
    size_t sectionLine = lines.size();
    size_t lastContent = lines.size();
    bool replaced = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      ParsedLine parsed = ParseLine(lines[i]);
      if (parsed.kind == LineKind::Section) {
        if (sectionLine != lines.size()) break;
        if (EqualsIgnoringCase(parsed.name, section)) sectionLine = lastContent = i;
        continue;
      }
      if (sectionLine == lines.size()) continue;
      if (!TrimBlanks(lines[i]).empty()) lastContent = i;
      if (parsed.kind == LineKind::Entry && EqualsIgnoringCase(parsed.name, key)) {
        lines[i] = std::string(parsed.name) + "=" + EncodeValue(text);
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      std::string entry = std::string(key) + "=" + EncodeValue(text);
      if (sectionLine != lines.size()) {
        // After the section's last entry, so blank lines before the next section stay.
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastContent) + 1,
                     std::move(entry));
      } else {
        if (!lines.empty() && !TrimBlanks(lines.back()).empty()) lines.emplace_back();
        lines.push_back("[" + std::string(section) + "]");
        lines.push_back(std::move(entry));
      }
    }
  }
  if (!changed) {
    // A save that changes nothing still clears what killed writers left.
    RemoveLeftoversOf(path_);
    return true;
  }
  std::string content = byteOrderMark_ ? std::string(kByteOrderMark) : std::string();
  for (const std::string& line : lines) content.append(line).push_back('\n');
  if (!ReplaceFileContents(path_, content)) return false;
  lines_ = std::move(lines);
  IndexLines();
  struct stat info {};
  if (stat(path_.c_str(), &info) == 0) {
    stamp_ = FileStamp{true, info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
  }
  return true;
}

}  // namespace quillobe
