// The in-memory host: a Windows-like machine held in memory, for tests. Its
// files, store, registry, desktop and windows can be set up and read back,
// and its calls are recorded.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ini/TextIniFiles.h"
#include "platform/Host.h"
#include "platform/memory/MemoryUi.h"

namespace quillobe {

// Fault injection: every file write, flush, commit and store save counts as
// one call, and call number `failAt` (1 for the first; 0: none) fails.
struct FaultPlan {
  int failAt = 0;
  int calls = 0;
  // False for the call that is to fail.
  bool Next() { return ++calls != failAt; }
};

class MemoryFileSystem final : public FileSystem {
 public:
  MemoryFileSystem();
  // Set-up. Paths use '\'; parent folders are created as needed, and a
  // folder's entries are listed in the order they were made.
  void AddFolder(const std::string& path, uint32_t attributes = kFileAttributeDirectory);
  void AddFile(const std::string& path, std::vector<uint8_t> bytes, uint32_t attributes = 0);
  void AddFile(const std::string& path, const std::string& text, uint32_t attributes = 0);
  void Lock(const std::string& path);  // another program holds it open
  void FailWritesTo(const std::string& path);
  bool Exists(const std::string& path) const;
  const std::vector<uint8_t>* Bytes(const std::string& path) const;
  int commits = 0;

  char Separator() const override { return '\\'; }
  bool CanOpenForReading(const std::string& path) override;
  std::optional<uint32_t> GetAttributes(const std::string& path) override;
  std::vector<FolderEntry> ListFolderEntries(const std::string& folder,
                                             std::string_view pattern) override;
  std::string WindowsFolder() override { return "C:\\Windows"; }
  std::string SystemWallpaperFolder() override { return "C:\\Windows\\Web\\Wallpaper\\"; }
  std::string DocumentsFolder() override { return "C:\\Users\\user\\Documents"; }
  std::string PicturesFolder() override { return "C:\\Users\\user\\Pictures"; }
  std::unique_ptr<InputFile> OpenRead(const std::string& path) override;
  std::unique_ptr<OutputFile> CreateReplacing(const std::string& path) override;
  bool CreateFolder(const std::string& path) override;
  bool DeleteFile(const std::string& path) override;
  std::unique_ptr<HeldLock> HoldLock(const std::string& path) override;
  // Relative to `currentFolder` unless it starts with a drive or "\\".
  std::string FullPath(const std::string& path) override;
  std::string currentFolder = "C:\\Users\\user";
  std::string ChangeStamp(const std::string& path) override;
  // Whole reads of each file (by OpenRead), by lower-case path.
  std::map<std::string, int> opens;
  // Every folder listed, by lower-case path, in order.
  std::vector<std::string> listed;
  // Writes fail as this plan says (the host's own).
  FaultPlan* faults = nullptr;
  // What another process does while this one waits for a lock: run once,
  // by the next HoldLock, before it is granted.
  std::function<void()> beforeLockHeld;
  // What the program's other events do while a file is written: run with
  // its path just before each commit, so a test can look mid-way.
  std::function<void(const std::string&)> beforeCommit;
  // Locks held now, the note each keeps (by lower-case path), and for each
  // committed file, in order, its path and how many locks were held then.
  int locksHeld = 0;
  std::map<std::string, std::string> lockNotes;
  std::vector<std::pair<std::string, int>> commitLog;

 private:
  struct Node {
    std::string name;  // as created
    uint32_t attributes = 0;
    std::vector<uint8_t> bytes;
    std::vector<std::string> children;  // keys, in creation order
    bool locked = false;
    uint64_t revision = 0;
  };
  static std::string KeyOf(std::string_view path);
  Node* Find(const std::string& path);
  const Node* Find(const std::string& path) const;
  Node& Make(const std::string& path, uint32_t attributes);
  std::map<std::string, Node> nodes_;
  std::set<std::string> failWrites_;
  uint64_t revisions_ = 0;
};

class MemoryStore final : public SettingsStore {
 public:
  std::string Get(std::string_view app, std::string_view section, std::string_view key) override;
  bool Save(std::string_view app, std::string_view section, std::string_view key,
            std::string_view text) override;
  // "section/key" of every save, in order.
  std::vector<std::string> saveLog;
  bool failSaves = false;
  // What WhyNotSaved answers while saves fail.
  std::string refusal;
  std::string WhyNotSaved() const override { return refusal; }
  FaultPlan* faults = nullptr;
  // One batch: every value or, when a save fails, none.
  bool SaveMany(std::string_view app, std::string_view section,
                const std::vector<std::pair<std::string, std::string>>& values) override;

 private:
  std::map<std::string, std::string> values_;
};

class MemoryRegistry final : public DesktopRegistry {
 public:
  MemoryRegistry();
  void AddKey(std::string_view subkey);
  void SetReadOnly(std::string_view subkey);
  // Stores bytes exactly as given (no NUL added).
  void SetRaw(std::string_view subkey, std::string_view name, uint32_t type, std::string bytes);
  // The stored text of a value without its terminating NUL, or nullopt.
  std::optional<std::string> Value(std::string_view subkey, std::string_view name) const;
  int openKeys = 0;

  long Open(uint32_t root, std::string_view subkey, uint32_t access, Key& key) override;
  long SetValue(Key key, std::string_view valueName, uint32_t type, std::string_view data) override;
  long Query(Key key, std::string_view valueName, uint32_t capacity, uint32_t& type,
             std::string& data) override;
  void Close(Key key) override;

 private:
  struct Stored {
    uint32_t type = 0;
    std::string bytes;
  };
  struct KeyData {
    bool readOnly = false;
    std::map<std::string, Stored> values;
  };
  std::map<std::string, KeyData> keys_;
  std::map<Key, std::string> open_;
  Key next_ = 1;
};

class MemoryDesktop final : public Desktop {
 public:
  MemoryDesktop(MemoryRegistry& registry, const int& locksHeld)
      : registry_(registry), locksHeld_(locksHeld) {}
  struct Call {
    std::string path;
    int32_t flags = 0;
    std::optional<std::string> tileWallpaper, wallpaperStyle;  // as stored at the call
    int locksHeld = 0;
    // A layout of several monitors: the monitors, and each one's own file
    // where the desktop shows them one by one.
    std::vector<Monitor> layout;
    std::vector<std::string> monitorFiles;
  };
  std::vector<Call> calls;
  WorkArea workArea{0, 0, 1024, 738};
  // Any layout a test gives; empty, the one monitor of `workArea`, which is
  // what the system reports as the work area either way.
  std::vector<Monitor> monitors;
  uint32_t desktopColor = 0x00A56E3A;
  // A desktop that shows each monitor of a layout its own picture: the
  // parts are asked for beside the bitmap, as <bitmap>-<n>.bmp; where they
  // cannot be written, the bitmap is shown spanned.
  bool eachMonitor = false;

  bool SetWallpaper(const std::string& path, int32_t updateFlags) override;
  bool SetLayoutWallpaper(const std::string& path, const std::vector<Monitor>& layout,
                          MonitorBitmaps& parts, int32_t updateFlags) override;
  WorkArea GetWorkArea() override { return workArea; }
  std::vector<Monitor> GetMonitors() override;
  uint32_t GetDesktopColor() override { return desktopColor; }

 private:
  MemoryRegistry& registry_;
  const int& locksHeld_;
};

// Shortcuts as files in the memory machine's Startup and SendTo folders,
// and the documents asked to be opened.
class MemoryShell final : public Shell {
 public:
  MemoryShell(MemoryFileSystem& files, const std::string& programFolder)
      : files_(files), programFolder_(programFolder) {}
  static constexpr const char* kStartupFolder =
      "C:\\Users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
  static constexpr const char* kSendToFolder =
      "C:\\Users\\user\\AppData\\Roaming\\Microsoft\\Windows\\SendTo";
  // What each shortcut file was last written with.
  std::map<std::string, ShortcutInfo> written;
  int writes = 0;
  bool noFolders = false;  // the known folders cannot be found
  std::vector<std::string> opened;
  bool refuseOpen = false;  // nothing can be started
  std::string failure;      // what LastFailure says
  std::string LastFailure() const override { return failure; }

  std::string ShortcutFile(ShortcutKind kind, const std::string& name) override;
  bool WriteShortcut(ShortcutKind kind, const std::string& file, const ShortcutInfo& info) override;
  bool OpenDocument(const std::string& path) override;
  // The executable: `programFile` when set, else quillobe.exe in the
  // program's folder.
  std::string programFile;
  std::string ProgramFile() override {
    return programFile.empty() ? programFolder_ + "\\quillobe.exe" : programFile;
  }

 private:
  MemoryFileSystem& files_;
  const std::string& programFolder_;
};

// The instances of one user's session: hosts that share it are starts of
// the same program. A later start's request reaches the listening resident
// at once (one thread runs them all).
struct MemorySession {
  std::function<void()> resident;  // empty while none listens
  int stopsAsked = 0;              // by later starts, heard or not
  std::function<void()> next;      // the resident's "next", while it listens
  int nextsAsked = 0;
};

class MemoryHost final : public Host {
 public:
  MemoryHost();
  ~MemoryHost() override;
  FaultPlan faults;
  MemoryFileSystem files;
  MemoryStore store;
  MemoryRegistry registry;
  MemoryDesktop desktop{registry, files.locksHeld};
  MemoryUi ui;
  TextIniFiles ini{files};
  std::unique_ptr<PictureDecoder> decoder;
  std::string programFolder = "C:\\Program Files\\Quillobe";
  MemoryShell shell{files, programFolder};
  std::string commandLine;
  // The paths past the first, as a shell that passes several leaves them.
  std::vector<std::string> argumentsLeftOver;
  bool anotherInstance = false;

  SettingsStore& Store() override { return store; }
  DesktopRegistry& Registry() override { return registry; }
  Desktop& Screen() override { return desktop; }
  FileSystem& Files() override { return files; }
  PictureDecoder& Decoder() override { return *decoder; }
  UserInterface& Ui() override { return ui; }
  IniFiles& Ini() override { return ini; }
  Shell& Shortcuts() override { return shell; }
  std::string ProgramFolder() override { return programFolder; }
  std::string CommandLine() override { return commandLine; }
  bool AnotherInstanceRunning() override { return anotherInstance; }
  // Share one between hosts to make them starts of one session.
  std::shared_ptr<MemorySession> session = std::make_shared<MemorySession>();
  bool TellResidentToStopRotation() override;
  bool ListenForLaterStarts(std::function<void()> stopRotation) override;
  bool TellResidentNextWallpaper() override;
  void OnNextWallpaperAsked(std::function<void()> nextWallpaper) override {
    nextWallpaper_ = std::move(nextWallpaper);
  }
  std::vector<std::string> ArgumentsLeftOver() override { return argumentsLeftOver; }
  bool WatchMonitors(std::function<void()> changed) override {
    monitorsChanged_ = std::move(changed);
    return true;
  }
  // The layout changes as a system reports it: `reports` times in a burst.
  void ChangeMonitors(std::vector<Monitor> layout, int reports = 1) {
    desktop.monitors = std::move(layout);
    for (int i = 0; i < reports && monitorsChanged_; ++i) monitorsChanged_();
  }
  bool WatchingMonitors() const { return static_cast<bool>(monitorsChanged_); }

 private:
  std::function<void()> nextWallpaper_;
  std::function<void()> monitorsChanged_;
};

}  // namespace quillobe
