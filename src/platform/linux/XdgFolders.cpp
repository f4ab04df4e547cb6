// The XDG base folders and user-dirs.dirs, read the way xdg-user-dirs writes
// them: lines of KEY="value" where the value is absolute or starts with $HOME.
#include "platform/linux/XdgFolders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace quillobe {

namespace {

// The carriage return is cut only at the end, so a line saved with CRLF still ends in the quote
// UserFolder looks for. The result is a view into the caller's text and lives no longer than it.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// stat follows symbolic links, so a link to a folder counts as one.
bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return "/";
}

std::string XdgBaseFolder(const char* variable, std::string_view fallbackUnderHome) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') return value;
  std::string home = HomeFolder();
  if (home.back() != '/') home += '/';
  return home.append(fallbackUnderHome);
}

ConfigRead ReadConfigFile(const std::string& path, size_t maxBytes, std::string& text) {
  text.clear();
  // O_NONBLOCK lets the open of a FIFO without a writer return at once; O_NOCTTY keeps a terminal
  // at that path from becoming the controlling one.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  // ENOTDIR means a parent in the path is no folder, so the file cannot exist either.
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ConfigRead::Missing : ConfigRead::Failed;
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    close(fd);
    return ConfigRead::Failed;
  }
  // Checked on the open descriptor, so what is tested is what gets read, even if the path is
  // replaced meanwhile.
  if (!S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > maxBytes) {
    close(fd);
    return ConfigRead::TooLarge;
  }
  char buffer[16384];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close(fd);
      return ConfigRead::Failed;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
    if (text.size() > maxBytes) {  // grew while we read
      close(fd);
      return ConfigRead::TooLarge;
    }
  }
  close(fd);
  return ConfigRead::Read;
}

std::string UserFolder(std::string_view key, std::string_view fallbackName) {
  std::string home = HomeFolder();
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  constexpr size_t kMaxUserDirsBytes = size_t{1} << 20;
  std::string all;
  if (ReadConfigFile(XdgBaseFolder("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs",
                     kMaxUserDirsBytes, all) != ConfigRead::Read) {
    // A read that fails or grows too large midway leaves partial text behind; half a file must not
    // be parsed.
    all.clear();
  }
  std::istringstream in(all);
  std::string line;
  while (std::getline(in, line)) {
    std::string_view text = TrimBlanks(line);
    // Only a prefix match: a longer key that begins the same is dropped below, where '=' must come
    // next.
    if (text.size() <= key.size() || text.substr(0, key.size()) != key) continue;
    text = TrimBlanks(text.substr(key.size()));
    if (text.empty() || text.front() != '=') continue;
    text = TrimBlanks(text.substr(1));
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') continue;
    text = text.substr(1, text.size() - 2);
    std::string folder;
    // The character after $HOME must be a slash or the end, so "$HOMEWORK/x" is refused. With home
    // "/home/ann", "$HOME/Pictures" gives "/home/ann/Pictures".
    if (text.substr(0, 5) == "$HOME" && (text.size() == 5 || text[5] == '/')) {
      folder = home + std::string(text.substr(5));
    } else if (!text.empty() && text.front() == '/') {
      folder = std::string(text);
    } else {
      continue;  // anything else is not a form the file may hold
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  // A home of "/" is left out here, giving "/Pictures" rather than "//Pictures".
  return (home == "/" ? std::string() : home) + "/" + std::string(fallbackName);
}

bool MakeFolders(const std::string& path, mode_t mode) {
  if (path.empty()) return false;
  if (IsFolder(path)) return true;
  // Each prefix ending before a separator, then the whole path.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = slash == std::string::npos ? path : path.substr(0, slash);
    // "/a/b/c" makes "/a", "/a/b", then "/a/b/c". EEXIST is fine for parents already there or made
    // by another process meanwhile; since a plain file gives it too, the last line checks for a
    // folder.
    if (mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  return IsFolder(path);
}

}  // namespace quillobe
