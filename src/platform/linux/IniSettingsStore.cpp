// The INI settings store; the format is described in the header.
#include "platform/linux/IniSettingsStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/linux/PosixFileSystem.h"
#include "platform/linux/XdgFolders.h"

namespace quillobe {

namespace {

constexpr IniFormat kFormat{IniRules::Plain, "\n"};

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

IniSettingsStore::IniSettingsStore(std::string path, size_t maxBytes)
    : path_(std::move(path)), maxBytes_(maxBytes) {
  Refresh();
}

void IniSettingsStore::Refresh() const {
  struct stat info {};
  const bool exists = stat(path_.c_str(), &info) == 0;
  const FileStamp stamp{exists, exists ? info.st_ino : 0, exists ? info.st_size : 0,
                        exists ? info.st_mtim.tv_sec : 0, exists ? info.st_mtim.tv_nsec : 0};
  if (loaded_ && stamp == stamp_) return;
  loaded_ = true;
  stamp_ = stamp;
  document_ = IniDocument(kFormat);
  values_ = IniValues();
  unreadable_ = false;
  std::string text;
  switch (ReadConfigFile(path_, maxBytes_, text)) {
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
                           "quillobe: %s は %zu KiB より大きいか、通常のファイルではありません。"
                           "設定はこのファイルから読み込まず、書き込みもしません。\n",
                           path_.c_str(), maxBytes_ / 1024);
      }
      return;
    case ConfigRead::Read:
      break;
  }
  document_ = IniDocument::Parse(text, kFormat);
  values_ = document_.Index();
}

std::string IniSettingsStore::Get(std::string_view app, std::string_view section,
                                  std::string_view key) {
  if (!IniDocument::SameName(app, kApplicationName)) return {};
  return Find(section, key).value_or(std::string());
}

bool IniSettingsStore::Save(std::string_view app, std::string_view section, std::string_view key,
                            std::string_view text) {
  return IniDocument::SameName(app, kApplicationName) && Put(section, key, text);
}

bool IniSettingsStore::CanHoldValue(std::string_view text) {
  return IniDocument::CanHoldValue(text);
}

std::optional<std::string> IniSettingsStore::Find(std::string_view section,
                                                  std::string_view key) const {
  Refresh();
  return values_.Find(section, key);
}

bool IniSettingsStore::Put(std::string_view section, std::string_view key, std::string_view text) {
  return PutMany(section, {{std::string(key), std::string(text)}});
}

bool IniSettingsStore::SaveMany(std::string_view app, std::string_view section,
                                const std::vector<std::pair<std::string, std::string>>& values) {
  return IniDocument::SameName(app, kApplicationName) && PutMany(section, values);
}

bool IniSettingsStore::PutMany(std::string_view section,
                               const std::vector<std::pair<std::string, std::string>>& values) {
  // The reason stays that of the last save that failed.
  std::string earlier = std::exchange(whyNotSaved_, {});
  const bool saved = PutChecked(section, values);
  if (saved) whyNotSaved_ = std::move(earlier);
  return saved;
}

bool IniSettingsStore::PutChecked(std::string_view section,
                                  const std::vector<std::pair<std::string, std::string>>& values) {
  if (!IniDocument::CanBeSectionName(section, kFormat.rules)) return false;
  for (const auto& [key, text] : values) {
    if (!IniDocument::CanBeKeyName(key, kFormat.rules) || !CanHoldValue(text)) return false;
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
  IniDocument document = document_;
  for (const auto& [key, text] : values) {
    if (!document.CanStore(section) || !document.CanStore(key) || !document.CanStore(text)) {
      return false;
    }
  }
  // A value already stored is found in the index, not searched for line
  // by line: a save of every favorite changes only the lines that differ.
  IniBatch batch(document_);
  std::vector<std::pair<std::string, std::string>> changes;
  for (const auto& [key, text] : values) {
    if (batch.Holds(section, key, text)) continue;
    changes.emplace_back(key, text);
    batch.NoteSet(section, key);
  }
  const bool changed = document.SetMany(section, changes);
  if (!changed) {
    // A save that changes nothing still clears what killed writers left.
    RemoveLeftoversOf(path_);
    return true;
  }
  const std::string text = document.Text();
  if (text.size() > maxBytes_) {
    whyNotSaved_ = "設定ファイルが大きくなりすぎるため、保存しませんでした（" + path_ + " は " +
                   std::to_string(maxBytes_ / 1024) +
                   " KiB まで）。お気に入りや名前を減らしてください。";
    return false;
  }
  if (!ReplaceFileContents(path_, text)) return false;
  document_ = std::move(document);
  values_ = document_.Index();
  struct stat info {};
  if (stat(path_.c_str(), &info) == 0) {
    stamp_ = FileStamp{true, info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
  }
  return true;
}

}  // namespace quillobe
