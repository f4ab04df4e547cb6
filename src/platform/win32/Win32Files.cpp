// Files and folders through the wide Windows calls. A replaced file is
// written under a temporary name in its own folder and moved over the old
// one only on Commit, so a failed write never leaves a half-written file.
#include "platform/win32/Win32Files.h"

#include <atomic>
#include <climits>
#include <string>
#include <vector>

#include "platform/win32/WideText.h"
#include "platform/win32/WinApi.h"
// After windows.h:
#include <knownfolders.h>
#include <shlobj.h>

namespace quillobe::win32 {
namespace {

// Windows reads and writes at most a DWORD per call.
constexpr size_t kMaxIoChunk = 1u << 30;

// Owns an open handle, and reports the size measured when OpenRead opened the file rather than
// asking again.
class Win32InputFile final : public InputFile {
 public:
  Win32InputFile(HANDLE handle, uint64_t size) : handle_(handle), size_(size) {}
  ~Win32InputFile() override { CloseHandle(handle_); }
  Win32InputFile(const Win32InputFile&) = delete;
  Win32InputFile& operator=(const Win32InputFile&) = delete;

  // Returns the bytes read, 0 at the end of the file and -1 on failure. One call delivers at most
  // 1 GiB, so a request for 3 GiB comes back short and the caller must loop.
  int64_t Read(void* buffer, size_t n) override {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(n < kMaxIoChunk ? n : kMaxIoChunk);
    if (!ReadFile(handle_, buffer, want, &got, nullptr)) return -1;
    return got;
  }
  bool Seek(uint64_t offset) override {
    // The Windows offset is signed; a larger value would turn negative in the cast below.
    if (offset > static_cast<uint64_t>(LLONG_MAX)) return false;
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN) != 0;
  }
  uint64_t Size() const override { return size_; }

 private:
  HANDLE handle_;
  uint64_t size_;
};

// Owns both the open handle and the temporary file behind it. An invalid handle means Commit has
// run, whatever its outcome, and from then on Write, Seek and Commit all return false.
class ReplacingFile final : public OutputFile {
 public:
  ReplacingFile(HANDLE handle, std::wstring tempPath, std::wstring finalPath)
      : handle_(handle), tempPath_(std::move(tempPath)), finalPath_(std::move(finalPath)) {}
  ~ReplacingFile() override {
    // The handle was opened without sharing, so it must be closed before the temporary file can be
    // deleted. After a successful Commit that name has been moved away and there is nothing to
    // delete.
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    if (!committed_) DeleteFileW(tempPath_.c_str());
  }
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  bool Write(const void* data, size_t n) override {
    if (handle_ == INVALID_HANDLE_VALUE) return false;
    const char* bytes = static_cast<const char*>(data);
    // Writes in pieces: 2.5 GiB goes out as 1, 1 and 0.5 GiB. A short write counts as a failure,
    // and failed_ stays set, so a later Commit refuses even if the caller ignored this result.
    while (n > 0) {
      const DWORD want = static_cast<DWORD>(n < kMaxIoChunk ? n : kMaxIoChunk);
      DWORD wrote = 0;
      if (!WriteFile(handle_, bytes, want, &wrote, nullptr) || wrote != want) {
        failed_ = true;
        return false;
      }
      bytes += want;
      n -= want;
    }
    return true;
  }
  bool Seek(uint64_t offset) override {
    if (handle_ == INVALID_HANDLE_VALUE || offset > static_cast<uint64_t>(LLONG_MAX)) return false;
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN)) return true;
    failed_ = true;
    return false;
  }
  // Works once. The handle is closed first because its lack of sharing would block the move, and
  // because closing can itself report an error. After a failure the old file stays in place and
  // the destructor removes the temporary one.
  bool Commit() override {
    if (handle_ == INVALID_HANDLE_VALUE || committed_) return false;
    const bool closed = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    if (failed_ || !closed) return false;
    committed_ = MoveFileExW(tempPath_.c_str(), finalPath_.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    return committed_;
  }

 private:
  HANDLE handle_;
  std::wstring tempPath_;
  std::wstring finalPath_;
  bool failed_ = false;
  bool committed_ = false;
};

std::wstring WithBackslash(std::wstring path) {
  if (path.empty() || path.back() != L'\\') path += L'\\';
  return path;
}

// Cuts a Windows-filled buffer before its first NUL.
std::string FromBuffer(const wchar_t* buffer) { return Narrow(std::wstring_view(buffer)); }

// Keeps no state of its own between calls. Paths arrive as UTF-8 and are widened for each Windows
// call; failures come back as false, null or an empty value, not as exceptions.
class Win32FileSystem final : public FileSystem {
 public:
  char Separator() const override { return '\\'; }

  // Tries a real open, so a missing file, a denied right and a file another program holds open for
  // writing all give false.
  bool CanOpenForReading(const std::string& path) override {
    if (path.empty()) return false;
    // No FILE_FLAG_BACKUP_SEMANTICS: a folder does not open.
    const HANDLE handle = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    CloseHandle(handle);
    return true;
  }

  std::optional<uint32_t> GetAttributes(const std::string& path) override {
    if (path.empty()) return std::nullopt;
    const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    return attributes;
  }

  // Folder and pattern are joined as they stand, so the folder must bring its own trailing
  // separator: "C:\Pics\" and "*.jpg". No match and a failed search both give an empty list.
  std::vector<FolderEntry> ListFolderEntries(const std::string& folder,
                                             std::string_view pattern) override {
    std::vector<FolderEntry> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(Widen(folder + std::string(pattern)).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      // In a do-while loop, continue still runs the condition, so skipping an entry moves on to
      // the next one.
      if ((found.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) continue;
      names.push_back({FromBuffer(found.cFileName), found.dwFileAttributes});
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
  }

  std::string WindowsFolder() override { return Narrow(WideWindowsFolder()); }

  // Ends in a backslash, so the result can go straight to ListFolderEntries.
  std::string SystemWallpaperFolder() override {
    return Narrow(WithBackslash(WideWindowsFolder()) + L"Web\\Wallpaper\\");
  }

  std::string DocumentsFolder() override {
    wchar_t buffer[MAX_PATH + 1] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, buffer))) {
      return {};
    }
    return FromBuffer(buffer);
  }

  std::string PicturesFolder() override {
    PWSTR path = nullptr;
    std::string result;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Pictures, 0, nullptr, &path))) {
      result = FromBuffer(path);
    }
    // Must be freed even when the call failed; a null pointer is accepted.
    CoTaskMemFree(path);
    return result;
  }

  std::unique_ptr<InputFile> OpenRead(const std::string& path) override {
    if (path.empty()) return nullptr;
    const HANDLE handle = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    LARGE_INTEGER size;
    // Until the Win32InputFile below takes the handle over, each early return has to close it.
    if (!GetFileSizeEx(handle, &size) || size.QuadPart < 0) {
      CloseHandle(handle);
      return nullptr;
    }
    return std::make_unique<Win32InputFile>(handle, static_cast<uint64_t>(size.QuadPart));
  }

  std::unique_ptr<OutputFile> CreateReplacing(const std::string& path) override {
    if (path.empty()) return nullptr;
    const std::wstring finalPath = Widen(path);
    // Beside the final name, so the move stays on one volume; a unique name
    // per attempt, so two writers never share a temporary file.
    static std::atomic<unsigned> counter{0};
    // Names look like "a.png.4120-0.tmp", from process id and counter. CREATE_NEW refuses an
    // existing name, perhaps left by an earlier process with the same id, and only that is worth
    // another try; a missing folder or denied access would fail again.
    for (int attempt = 0; attempt < 16; ++attempt) {
      const std::wstring tempPath = finalPath + L"." + std::to_wstring(GetCurrentProcessId()) +
                                    L"-" + std::to_wstring(counter++) + L".tmp";
      const HANDLE handle = CreateFileW(tempPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        return std::make_unique<ReplacingFile>(handle, tempPath, finalPath);
      }
      if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    return nullptr;
  }

  bool CreateFolder(const std::string& path) override {
    // Trailing separators go first, but a lone "\" is kept. "C:\a\b\" becomes "C:\a\b", and the
    // loop then tries "C:" and "C:\a" before the full path is created. Its search starts at index
    // 1 so that a leading separator does not yield an empty parent.
    std::wstring wide = Widen(path);
    while (wide.size() > 1 && (wide.back() == L'\\' || wide.back() == L'/')) wide.pop_back();
    if (wide.empty()) return false;
    // Each missing parent first; failures on the way (a drive, a share, one
    // that exists) only matter if the folder is missing at the end.
    for (size_t at = wide.find_first_of(L"\\/", 1); at != std::wstring::npos;
         at = wide.find_first_of(L"\\/", at + 1)) {
      CreateDirectoryW(wide.substr(0, at).c_str(), nullptr);
    }
    CreateDirectoryW(wide.c_str(), nullptr);
    // This check alone decides the result: a folder that already existed counts as success, a file
    // of the same name does not.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  bool DeleteFile(const std::string& path) override {
    return !path.empty() && DeleteFileW(Widen(path).c_str()) != 0;
  }

  // Falls back to the path as given when Windows cannot resolve it. The file need not exist.
  std::string FullPath(const std::string& path) override {
    if (path.empty()) return path;
    const std::wstring wide = Widen(path);
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n =
          GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
      if (n == 0) return path;
      // On success n excludes the NUL and is below the buffer size; otherwise it is the size
      // needed, NUL included. A 300-unit path returns 301 for the first 260-unit buffer, which
      // grows to 302, and the next pass returns 300.
      if (n < full.size()) {
        full.resize(n);
        return FromBuffer(full.c_str());
      }
      full.resize(n + 1);
    }
  }

  // The volume, the file's number, its size and its last write.
  std::string ChangeStamp(const std::string& path) override {
    // Asking only for attributes and sharing everything lets the stamp be taken while others read
    // or write the file.
    const HANDLE handle = CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    BY_HANDLE_FILE_INFORMATION info{};
    const bool got = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!got) return {};
    // The colons keep neighbouring numbers apart, so 1 and 23 cannot look like 12 and 3. Stamps
    // are meant for comparing; an empty one means the file could not be examined.
    return std::to_string(info.dwVolumeSerialNumber) + ':' + std::to_string(info.nFileIndexHigh) +
           ':' + std::to_string(info.nFileIndexLow) + ':' + std::to_string(info.nFileSizeHigh) +
           ':' + std::to_string(info.nFileSizeLow) + ':' +
           std::to_string(info.ftLastWriteTime.dwHighDateTime) + ':' +
           std::to_string(info.ftLastWriteTime.dwLowDateTime);
  }

  // A byte range lock: Windows drops it with the handle, also when the
  // process is killed.
  std::unique_ptr<HeldLock> HoldLock(const std::string& path) override {
    // Creates the file if needed. Full sharing lets several processes open it, so the lock below,
    // not the open, decides who holds it.
    const HANDLE handle = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    OVERLAPPED at{};
    // Locks the single byte at offset 0, which works even in an empty file. Without
    // LOCKFILE_FAIL_IMMEDIATELY the call waits for the present holder, so null means an error, not
    // a busy lock.
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
      CloseHandle(handle);
      return nullptr;
    }
    // Keeps the lock for its lifetime and stores a note in the same file, through the handle that
    // owns the lock.
    struct Held final : HeldLock {
      explicit Held(HANDLE h) : handle(h) {}
      std::string Note() override {
        std::string note;
        LARGE_INTEGER start{};
        if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) return note;
        char buffer[4096];
        DWORD got = 0;
        // The size is tested before each read, so a note stops growing at 65536 + 4096 = 69632
        // bytes at most. A read error ends it early with what was gathered.
        while (note.size() <= (size_t{1} << 16) &&
               ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got > 0) {
          note.append(buffer, got);
        }
        return note;
      }
      bool SetNote(const std::string& note) override {
        LARGE_INTEGER start{};
        DWORD put = 0;
        // The file is cut to nothing before writing, so a shorter note leaves no tail of a longer
        // one. An empty note is finished after the cut.
        return SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) && SetEndOfFile(handle) &&
               (note.empty() ||
                (WriteFile(handle, note.data(), static_cast<DWORD>(note.size()), &put, nullptr) &&
                 put == note.size()));
      }
      ~Held() override {
        // The range must match the one locked. Unlocking explicitly frees it at once, since
        // Windows does not promise when a closed handle's locks are released.
        OVERLAPPED range{};
        UnlockFileEx(handle, 0, 1, 0, &range);
        CloseHandle(handle);
      }
      Held(const Held&) = delete;
      Held& operator=(const Held&) = delete;
      HANDLE handle;
    };
    return std::make_unique<Held>(handle);
  }

 private:
  // Uses the same growing buffer as FullPath, but returns an empty string on failure.
  static std::wstring WideWindowsFolder() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
      const UINT n = GetWindowsDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
      if (n == 0) return {};
      if (n < buffer.size()) {
        buffer.resize(n);
        return buffer;
      }
      buffer.resize(n + 1);
    }
  }
};

}  // namespace

std::unique_ptr<FileSystem> MakeWin32FileSystem() { return std::make_unique<Win32FileSystem>(); }

}  // namespace quillobe::win32
