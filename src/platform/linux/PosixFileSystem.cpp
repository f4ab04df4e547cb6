// POSIX files and folders behind the host's file interface.
#include "platform/linux/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/Trace.h"
#include "platform/linux/XdgFolders.h"

namespace quillobe {

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// NTFS orders names by their upper-case forms, so "_" sorts after the letters.
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Opens a regular file for reading; -1 for anything else. O_NONBLOCK keeps a
// FIFO from blocking the open; it has no effect on a regular file.
int OpenRegularFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

class PosixInputFile final : public InputFile {
 public:
  PosixInputFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~PosixInputFile() override { close(fd_); }
  PosixInputFile(const PosixInputFile&) = delete;
  PosixInputFile& operator=(const PosixInputFile&) = delete;

  int64_t Read(void* buffer, size_t n) override {
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < n) {
      ssize_t got = read(fd_, out + done, n - done);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return done > 0 ? static_cast<int64_t>(done) : -1;
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(done);
  }
  bool Seek(uint64_t offset) override {
    // Past the end the position stays at the end, as a read there gives nothing.
    const uint64_t target = std::min(offset, size_);
    return lseek(fd_, static_cast<off_t>(target), SEEK_SET) >= 0 && offset <= size_;
  }
  uint64_t Size() const override { return size_; }

 private:
  int fd_;
  uint64_t size_;
};

// Unlinking a large file that is still in the page cache frees all its
// pages and takes a while: the replaced working bitmap goes on a thread of
// its own, joined before the process ends.
class LaterUnlinks {
 public:
  ~LaterUnlinks() { JoinAll(); }
  void Add(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    JoinAll();  // earlier ones are long done
    try {
      threads_.emplace_back([path] {
        unlink(path.c_str());
        TraceStep("files: replaced file unlinked");
      });
    } catch (const std::system_error&) {
      unlink(path.c_str());
    }
  }

 private:
  void JoinAll() {
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

LaterUnlinks& Unlinks() {
  static LaterUnlinks unlinks;
  return unlinks;
}

// Large writes go to a thread of their own, so a picture's rows reach the
// file while the next ones are still being decoded; small ones are written
// at once. Commit waits for every write and fails if any did.
class PosixOutputFile final : public OutputFile {
 public:
  PosixOutputFile(int fd, std::string temp, std::string path)
      : fd_(fd), temp_(std::move(temp)), path_(std::move(path)) {}
  ~PosixOutputFile() override {
    StopWriter();
    if (fd_ >= 0) {
      close(fd_);
      unlink(temp_.c_str());
    }
  }
  PosixOutputFile(const PosixOutputFile&) = delete;
  PosixOutputFile& operator=(const PosixOutputFile&) = delete;

  bool Write(const void* data, size_t n) override {
    if (!Ok()) return false;
    const auto* in = static_cast<const uint8_t*>(data);
    if (n >= kAsyncBytes) {
      Queue(Job{position_, Spare(in, n)});
    } else {
      Drain();
      ok_ = ok_ && WriteAt(fd_, position_, in, n);
    }
    position_ += n;
    return Ok();
  }
  // On the caller's thread, straight from its memory. In a file whose room
  // was reserved the rename over an older one has no blocks to allocate
  // and so writes nothing back: the system writes the bytes in its own
  // time (never, when the file is replaced first). In another one their
  // writeback is started on the writer's thread, as for Write.
  bool WriteGathered(std::span<const std::span<const uint8_t>> pieces) override {
    if (!Ok()) return false;
    Drain();
    uint64_t total = 0;
    for (const std::span<const uint8_t> piece : pieces) total += piece.size();
    ok_ = ok_ && WriteGatheredAt(fd_, position_, pieces);
    if (ok_ && !reserved_ && total >= kAsyncBytes) Queue(Job{position_, {}, total});
    position_ += total;
    return Ok();
  }
  bool WriteTaking(std::vector<uint8_t>& bytes) override {
    const size_t n = bytes.size();
    if (n < kAsyncBytes) return Write(bytes.data(), n);
    if (!Ok()) return false;
    std::vector<uint8_t> next = Spare(nullptr, 0);
    next.resize(n);
    Queue(Job{position_, std::move(bytes)});
    bytes = std::move(next);
    position_ += n;
    return Ok();
  }
  bool Seek(uint64_t offset) override {
    position_ = offset;
    return Ok();
  }
  // Blocks taken at once are neither allocated write by write nor flushed
  // when the file is moved over an older one, and freed quicker later. A
  // file system without the call just writes as it would have.
  void Reserve(uint64_t size) override {
    if (fd_ < 0 || size == 0) return;
    if (fallocate(fd_, 0, 0, static_cast<off_t>(size)) == 0) {
      reserved_ = true;
    } else if (errno == ENOSPC) {
      ok_ = false;
    }
  }
  bool Flush() override {
    if (fd_ < 0) return false;
    StopWriter();
    if (!flushed_) {
      // A working file is an ordinary file of the user, not a private temporary.
      const mode_t mask = umask(0);
      umask(mask);
      ok_ = ok_ && !failed_ && fchmod(fd_, 0666 & ~mask) == 0;
      flushed_ = true;
    }
    return ok_;
  }
  // Fails (and discards the file) when any write failed on the way.
  bool Commit() override {
    if (fd_ < 0) return false;
    Flush();
    // A second descriptor keeps the writer's lock until the rename is done.
    const int keep = dup(fd_);
    ok_ = (close(fd_) == 0) && ok_;
    fd_ = -1;
    if (!ok_) {
      unlink(temp_.c_str());
      if (keep >= 0) close(keep);
      return false;
    }
    // The old file keeps a second name through the rename, so the rename
    // does not have to free it.
    const std::string previous = temp_ + ".old";
    const bool kept = link(path_.c_str(), previous.c_str()) == 0;
    ok_ = rename(temp_.c_str(), path_.c_str()) == 0;
    if (!ok_) unlink(temp_.c_str());
    if (keep >= 0) close(keep);
    if (kept) Unlinks().Add(previous);
    return ok_;
  }

 private:
  bool flushed_ = false;
  bool reserved_ = false;  // by Reserve, the whole file
  static constexpr size_t kAsyncBytes = 64 * 1024;
  static constexpr size_t kMaxQueued = 4;
  static constexpr size_t kMaxVectors = 1024;  // IOV_MAX on Linux

  // Bytes to write at `offset`, or none: then only the writeback of the
  // `written` bytes there, written already, is started.
  struct Job {
    uint64_t offset = 0;
    std::vector<uint8_t> bytes;
    uint64_t written = 0;
  };

  static bool WriteGatheredAt(int fd, uint64_t offset,
                              std::span<const std::span<const uint8_t>> pieces) {
    std::vector<iovec> vectors;
    size_t next = 0;     // the first piece not wholly written
    size_t skipped = 0;  // bytes of it written already
    for (;;) {
      while (next < pieces.size() && skipped == pieces[next].size()) {
        ++next;
        skipped = 0;
      }
      if (next == pieces.size()) break;
      vectors.clear();
      for (size_t i = next; i < pieces.size() && vectors.size() < kMaxVectors; ++i) {
        const size_t from = i == next ? skipped : 0;
        // iovec's base is not const; the bytes are only read.
        vectors.push_back(
            iovec{const_cast<uint8_t*>(pieces[i].data() + from), pieces[i].size() - from});
      }
      const ssize_t put =
          pwritev(fd, vectors.data(), static_cast<int>(vectors.size()), static_cast<off_t>(offset));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      offset += static_cast<uint64_t>(put);
      for (auto left = static_cast<size_t>(put); left > 0;) {
        const size_t taken = std::min(left, pieces[next].size() - skipped);
        skipped += taken;
        left -= taken;
        if (skipped == pieces[next].size()) {
          ++next;
          skipped = 0;
        }
      }
    }
    return true;
  }

  static bool WriteAt(int fd, uint64_t offset, const uint8_t* in, size_t n) {
    while (n > 0) {
      ssize_t put = pwrite(fd, in, n, static_cast<off_t>(offset));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      in += put;
      offset += static_cast<uint64_t>(put);
      n -= static_cast<size_t>(put);
    }
    return true;
  }

  bool Ok() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ok_ && !failed_;
  }

  void Queue(Job job) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!writer_.joinable()) {
      try {
        writer_ = std::thread([this] { RunWriter(); });
      } catch (const std::system_error&) {
        lock.unlock();
        ok_ = WriteAt(fd_, job.offset, job.bytes.data(), job.bytes.size()) && ok_;
        return;
      }
    }
    changed_.wait(lock, [this] { return queue_.size() < kMaxQueued; });
    if (!job.bytes.empty()) ++dataJobs_;
    queue_.push_back(std::move(job));
    changed_.notify_all();
  }

  // A copy of the bytes (or none, with `in` null) in a buffer an earlier
  // write has given back, so a large file does not cost fresh pages (and
  // their faults) for every write.
  std::vector<uint8_t> Spare(const uint8_t* in, size_t n) {
    std::vector<uint8_t> bytes;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!spare_.empty()) {
        bytes = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    if (in != nullptr) bytes.assign(in, in + n);
    return bytes;
  }

  // Waits until every queued write is done (a writeback being started may
  // go on beside the next write).
  void Drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return dataJobs_ == 0; });
  }

  void StopWriter() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      changed_.notify_all();
    }
    if (writer_.joinable()) writer_.join();
  }

  void RunWriter() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return !queue_.empty() || stopping_; });
      if (queue_.empty()) return;
      Job job = std::move(queue_.front());
      queue_.pop_front();
      changed_.notify_all();
      lock.unlock();
      const bool written =
          job.bytes.empty() || WriteAt(fd_, job.offset, job.bytes.data(), job.bytes.size());
      // A file renamed over another has its writeback started by the rename
      // itself on ext4, after the last write, on the caller's thread: started
      // here part by part, beside the writing, the rename finds it done.
      if (written) {
        (void)sync_file_range(
            fd_, static_cast<off_t>(job.offset),
            static_cast<off_t>(job.bytes.empty() ? job.written : job.bytes.size()),
            SYNC_FILE_RANGE_WRITE);
      }
      lock.lock();
      if (!job.bytes.empty()) {
        --dataJobs_;
        if (spare_.size() <= kMaxQueued) spare_.push_back(std::move(job.bytes));
      }
      failed_ = failed_ || !written;
      changed_.notify_all();
    }
  }

  int fd_;
  std::string temp_;
  std::string path_;
  uint64_t position_ = 0;
  bool ok_ = true;  // of the caller's thread
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  std::vector<std::vector<uint8_t>> spare_;
  std::thread writer_;
  size_t dataJobs_ = 0;  // queued or being written
  bool failed_ = false;
  bool stopping_ = false;
};

}  // namespace

bool MatchesPattern(std::string_view name, std::string_view pattern) {
  // Greedy matching with one backtrack point per "*": linear in practice.
  size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool PosixFileSystem::CanOpenForReading(const std::string& path) {
  int fd = OpenRegularFile(path);
  if (fd < 0) return false;
  close(fd);
  return true;
}

std::optional<uint32_t> PosixFileSystem::GetAttributes(const std::string& path) {
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0) return std::nullopt;
  uint32_t attributes = S_ISDIR(info.st_mode) ? kFileAttributeDirectory : 0;
  // A file nobody may write counts as read-only also for root, whom
  // access() never refuses.
  if (!S_ISDIR(info.st_mode) && ((info.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0)) {
    attributes |= kFileAttributeReadOnly;
  }
  const std::string name = BaseName(path);
  if (name.starts_with('.') && name != "." && name != "..") attributes |= kFileAttributeHidden;
  return attributes;
}

std::vector<FolderEntry> PosixFileSystem::ListFolderEntries(const std::string& folder,
                                                            std::string_view pattern) {
  // Each entry with its upper-case name, the sort key.
  std::vector<std::pair<std::string, FolderEntry>> entries;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return {};
  while (const dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name.starts_with('.') || !MatchesPattern(name, pattern)) continue;
    uint32_t attributes = 0;
    if (entry->d_type == DT_DIR) {
      attributes = kFileAttributeDirectory;
    } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      // Links count as what they name, as GetAttributes sees them; a
      // dangling one names nothing and is left out.
      struct stat info {};
      if (stat((folder + std::string(name)).c_str(), &info) != 0) continue;
      if (S_ISDIR(info.st_mode)) attributes = kFileAttributeDirectory;
    }
    std::string folded(name);
    std::transform(folded.begin(), folded.end(), folded.begin(), UpperAscii);
    entries.emplace_back(std::move(folded), FolderEntry{std::string(name), attributes});
  }
  closedir(dir);
  // Names equal but for letter case follow in a fixed order.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.first < b.first || (a.first == b.first && a.second.name < b.second.name);
  });
  std::vector<FolderEntry> listed;
  listed.reserve(entries.size());
  for (auto& entry : entries) listed.push_back(std::move(entry.second));
  return listed;
}

std::string PosixFileSystem::DocumentsFolder() {
  return UserFolder("XDG_DOCUMENTS_DIR", "Documents");
}

std::string PosixFileSystem::PicturesFolder() { return UserFolder("XDG_PICTURES_DIR", "Pictures"); }

std::unique_ptr<InputFile> PosixFileSystem::OpenRead(const std::string& path) {
  int fd = OpenRegularFile(path);
  if (fd < 0) return nullptr;
  struct stat info {};
  fstat(fd, &info);
  return std::make_unique<PosixInputFile>(fd, static_cast<uint64_t>(info.st_size));
}

std::unique_ptr<OutputFile> PosixFileSystem::CreateReplacing(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.empty()) return nullptr;
  const std::string folderName = folder.empty() ? "." : folder;
  RemoveWriterLeftovers(folderName, name);
  std::string temp;
  const int fd = CreateWriterFile(folderName, name, temp);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixOutputFile>(fd, std::move(temp), path);
}

int CreateWriterFile(const std::string& folder, const std::string& name, std::string& temp) {
  temp = folder;
  if (!temp.ends_with('/')) temp += '/';
  temp += '.';
  temp += name;
  temp += ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  // Nobody else knows the name yet: this cannot wait.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    unlink(temp.c_str());
    return -1;
  }
  return fd;
}

void RemoveWriterLeftovers(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  const std::string prefix = "." + name + ".";
  constexpr size_t kRandomPart = 6;  // mkstemp's XXXXXX
  const std::string base = folder.ends_with('/') ? folder : folder + "/";
  while (const dirent* entry = readdir(dir)) {
    const std::string_view found = entry->d_name;
    if (!found.starts_with(prefix)) continue;
    const std::string_view rest = found.substr(prefix.size());
    const std::string path = base + std::string(found);
    if (rest.size() == kRandomPart + 4 && rest.ends_with(".old")) {
      // The old file's second name, meant to be unlinked at once anyway.
      unlink(path.c_str());
    } else if (rest.size() == kRandomPart) {
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      if (fd < 0) continue;
      struct stat info {};
      // Unlocked: its writer is gone.
      if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
        unlink(path.c_str());
      }
      close(fd);
    }
  }
  closedir(dir);
}

bool PosixFileSystem::CreateFolder(const std::string& path) { return MakeFolders(path, 0777); }

bool PosixFileSystem::DeleteFile(const std::string& path) { return unlink(path.c_str()) == 0; }

std::string PosixFileSystem::FullPath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::string folder(4096, '\0');
  while (getcwd(folder.data(), folder.size()) == nullptr) {
    if (errno != ERANGE) return path;
    folder.resize(folder.size() * 2);
  }
  folder.resize(folder.find('\0'));
  std::string_view rest = path;
  while (rest.starts_with("./")) rest.remove_prefix(2);
  return folder + (folder.ends_with('/') ? "" : "/") + std::string(rest);
}

std::string PosixFileSystem::ChangeStamp(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  return std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino) + ':' +
         std::to_string(info.st_size) + ':' + std::to_string(info.st_mtim.tv_sec) + '.' +
         std::to_string(info.st_mtim.tv_nsec) + ':' + std::to_string(info.st_ctim.tv_sec) + '.' +
         std::to_string(info.st_ctim.tv_nsec);
}

// flock: released with the descriptor, also when the process is killed.
std::unique_ptr<HeldLock> PosixFileSystem::HoldLock(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  int got = 0;
  do {
    got = flock(fd, LOCK_EX);
  } while (got != 0 && errno == EINTR);
  if (got != 0) {
    close(fd);
    return nullptr;
  }
  struct Held final : HeldLock {
    explicit Held(int f) : fd(f) {}
    ~Held() override { close(fd); }
    std::string Note() override {
      std::string note;
      char buffer[4096];
      for (off_t at = 0;;) {
        const ssize_t got = pread(fd, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || note.size() > (size_t{1} << 16)) return note;
        note.append(buffer, static_cast<size_t>(got));
        at += got;
      }
    }
    bool SetNote(const std::string& note) override {
      if (ftruncate(fd, 0) != 0) return false;
      return note.empty() ||
             pwrite(fd, note.data(), note.size(), 0) == static_cast<ssize_t>(note.size());
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    int fd;
  };
  return std::make_unique<Held>(fd);
}

}  // namespace quillobe
