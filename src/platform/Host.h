// The host operations the portable program calls, named for what it needs.
// Each platform folder implements them; memory/ is the test host.
// Texts are UTF-8; the Windows host converts at its boundary.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/PlatformWords.h"
#include "image/Picture.h"
#include "ui/FormView.h"

namespace quillobe {

// The per-user key-value store of texts (application, section, key).
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // The stored text, or the empty text when the key is absent.
  virtual std::string Get(std::string_view app, std::string_view section, std::string_view key) = 0;
  // Creates or replaces the value. False when it could not be stored.
  virtual bool Save(std::string_view app, std::string_view section, std::string_view key,
                    std::string_view text) = 0;
  // The texts of several keys of one section, in the keys' order, each as
  // Get reads it: a store that can read a whole section at once does so.
  virtual std::vector<std::string> GetMany(std::string_view app, std::string_view section,
                                           const std::vector<std::string>& keys) {
    std::vector<std::string> texts;
    texts.reserve(keys.size());
    for (const std::string& key : keys) texts.push_back(Get(app, section, key));
    return texts;
  }
  // Several values of one section, all or (where the store can) none: a
  // store of one file writes it once. False when any could not be stored.
  virtual bool SaveMany(std::string_view app, std::string_view section,
                        const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [key, text] : values) {
      if (!Save(app, section, key, text)) return false;
    }
    return true;
  }
  // Why the last save that failed was refused, in the user's words, when
  // the store itself refused it (not the disk); empty otherwise.
  virtual std::string WhyNotSaved() const { return {}; }
};

// The desktop's registry values, with the registry's own call shapes so the
// portable routines keep its open/flags/type semantics.
inline constexpr uint32_t kHkeyCurrentUser = 0x80000001u;
inline constexpr uint32_t kKeySetValue = 0x0002u;
inline constexpr uint32_t kKeyRead = 0x20019u;
inline constexpr uint32_t kRegSz = 1;
inline constexpr long kErrorSuccess = 0;
inline constexpr long kErrorFileNotFound = 2;
inline constexpr long kErrorAccessDenied = 5;
inline constexpr long kErrorMoreData = 234;

class DesktopRegistry {
 public:
  using Key = uintptr_t;
  virtual ~DesktopRegistry() = default;
  // Opens an existing key (never creates one). kErrorSuccess or an error code.
  virtual long Open(uint32_t root, std::string_view subkey, uint32_t access, Key& key) = 0;
  // Stores `data` (the text without its terminating NUL) as a value of `type`.
  virtual long SetValue(Key key, std::string_view valueName, uint32_t type,
                        std::string_view data) = 0;
  // Reads a value into at most `capacity` bytes of the narrow encoding (the
  // ANSI code page on Windows, UTF-8 elsewhere), counting any terminating NUL
  // as stored. kErrorMoreData when it does not fit; `data` then stays empty.
  // On success `data` holds the stored bytes, NULs included, as UTF-8.
  virtual long Query(Key key, std::string_view valueName, uint32_t capacity, uint32_t& type,
                     std::string& data) = 0;
  virtual void Close(Key key) = 0;
};

struct WorkArea {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const WorkArea&, const WorkArea&) = default;
};

// One monitor of the desktop, in virtual-screen pixels: its whole rectangle
// and the part the taskbar and docked bars leave free.
struct Monitor {
  WorkArea bounds;
  WorkArea workArea;
  bool primary = false;
  int32_t dpi = 0;   // 0 when the host does not know it
  std::string name;  // the system's own name of the output, where it has one
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

// Writes each monitor's part of a layout bitmap in a file of its own, for a
// desktop that shows every monitor its own picture; asked only by such a
// desktop, so the others never pay for it.
class MonitorBitmaps {
 public:
  virtual ~MonitorBitmaps() = default;
  // One path for each monitor of the layout, in its order. Each file is the
  // monitor's whole rectangle. False when they could not all be written.
  virtual bool Write(const std::vector<std::string>& paths) = 0;
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  // SystemParametersInfo(SPI_SETDESKWALLPAPER, 0, path, updateFlags).
  virtual bool SetWallpaper(const std::string& path, int32_t updateFlags) = 0;
  // SystemParametersInfo(SPI_GETWORKAREA).
  virtual WorkArea GetWorkArea() = 0;
  // Every monitor, the primary among them. A host that knows of no more
  // has one: the work area, which is then also its whole rectangle.
  virtual std::vector<Monitor> GetMonitors() {
    const WorkArea area = GetWorkArea();
    return {Monitor{area, area, true, 0, {}}};
  }
  // Shows `path`, a bitmap of the virtual screen of `monitors` (two or
  // more) whose column x and row y hold the point congruent to (x, y)
  // modulo its size, so that tiled from the origin each monitor shows its
  // part. A desktop that shows each monitor a picture of its own gets them
  // from `parts`; one that spans a picture takes the bitmap as it is.
  virtual bool SetLayoutWallpaper(const std::string& path, const std::vector<Monitor>& /*monitors*/,
                                  MonitorBitmaps& /*parts*/, int32_t updateFlags) {
    return SetWallpaper(path, updateFlags);
  }
  // GetSysColor(COLOR_BACKGROUND): red in the low byte.
  virtual uint32_t GetDesktopColor() = 0;
  // The working bitmap's rows as they are written, for a desktop that can
  // show them without reading the file back: a sink for a width x height
  // bitmap, or null when it cannot. EndDraft says whether the bitmap was
  // put in place at `path`; a draft changes nothing on the screen until the
  // SetWallpaper of that same file that follows, and is dropped otherwise.
  virtual RowSink* BeginDraft(int32_t /*width*/, int32_t /*height*/) { return nullptr; }
  virtual void EndDraft(const std::string& /*path*/, bool /*inPlace*/) {}
};

inline constexpr uint32_t kFileAttributeReadOnly = 1;
inline constexpr uint32_t kFileAttributeDirectory = 16;

// A file opened for reading: picture decoders read through this.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to n bytes at the current position; returns the count, 0 at the
  // end, -1 on an error.
  virtual int64_t Read(void* buffer, size_t n) = 0;
  virtual bool Seek(uint64_t offset) = 0;
  virtual uint64_t Size() const = 0;
};

// A file written beside its final name and moved over it only by Commit, so
// a failure never leaves a half-written file. Dropping it uncommitted
// discards everything written.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  virtual bool Write(const void* data, size_t n) = 0;
  // Writes all of `bytes`, and may keep them instead of copying them: then
  // `bytes` is another buffer of the same size, its contents unspecified.
  virtual bool WriteTaking(std::vector<uint8_t>& bytes) {
    return Write(bytes.data(), bytes.size());
  }
  // Writes the pieces one after another, as one write where the system can
  // gather them: memory already laid out elsewhere (a picture's rows) goes
  // to the file without being copied together first. Where it cannot,
  // they are copied together into writes of about a megabyte, not written
  // piece by piece.
  virtual bool WriteGathered(std::span<const std::span<const uint8_t>> pieces) {
    constexpr size_t kChunk = size_t{1} << 20;
    std::vector<uint8_t> chunk;
    for (const std::span<const uint8_t> piece : pieces) {
      if (!chunk.empty() && chunk.size() + piece.size() > kChunk) {
        if (!Write(chunk.data(), chunk.size())) return false;
        chunk.clear();
      }
      if (piece.size() >= kChunk) {
        if (!Write(piece.data(), piece.size())) return false;
      } else {
        chunk.insert(chunk.end(), piece.begin(), piece.end());
      }
    }
    return chunk.empty() || Write(chunk.data(), chunk.size());
  }
  virtual bool Seek(uint64_t offset) = 0;
  // Said before the first write by a writer that knows the file's final
  // size: the room may be taken at once (a full disk then fails the writes
  // from the start, and the writes go quicker).
  virtual void Reserve(uint64_t /*size*/) {}
  // Everything written reaches the file, so that Commit has only to move it
  // over the old one. False when a write failed.
  virtual bool Flush() { return true; }
  virtual bool Commit() = 0;
};

struct FolderEntry {
  std::string name;
  uint32_t attributes = 0;
};

// A lock held across processes; dropping it releases it.
class HeldLock {
 public:
  virtual ~HeldLock() = default;
  // A note kept with the lock for its next holder (what the holder was in
  // the middle of, should it end there); empty when there is none.
  virtual std::string Note() { return note_; }
  virtual bool SetNote(const std::string& note) {
    note_ = note;
    return true;
  }

 private:
  std::string note_;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // The separator that AddBackslash appends: '\' on Windows, '/' on Linux.
  virtual char Separator() const = 0;
  // Opening for reading succeeds (and the file is closed again at once).
  virtual bool CanOpenForReading(const std::string& path) = 0;
  // File attributes (kFileAttributeDirectory for a folder), or nullopt when
  // the path names nothing.
  virtual std::optional<uint32_t> GetAttributes(const std::string& path) = 0;
  // The entries of `folder` (which ends with the separator) that match
  // `pattern` ("*" or "*.jpg", letter case ignored), in the host's order,
  // "." and ".." included where the host reports them; hidden and system
  // entries are left out. Each comes with its attributes as the listing
  // found them, the directory bit at least exactly as GetAttributes reports
  // it: telling files from folders costs no query per entry.
  virtual std::vector<FolderEntry> ListFolderEntries(const std::string& folder,
                                                     std::string_view pattern) = 0;
  // The names alone.
  std::vector<std::string> ListFolder(const std::string& folder, std::string_view pattern) {
    std::vector<std::string> names;
    for (FolderEntry& entry : ListFolderEntries(folder, pattern)) {
      names.push_back(std::move(entry.name));
    }
    return names;
  }
  // GetWindowsDirectory: no trailing separator except at a root.
  virtual std::string WindowsFolder() = 0;
  // The Windows folder's wallpaper folder, ending with the separator.
  virtual std::string SystemWallpaperFolder() = 0;
  // The user's documents folder (CSIDL_PERSONAL) and Pictures folder.
  virtual std::string DocumentsFolder() = 0;
  virtual std::string PicturesFolder() = 0;
  virtual std::unique_ptr<InputFile> OpenRead(const std::string& path) = 0;
  virtual std::unique_ptr<OutputFile> CreateReplacing(const std::string& path) = 0;
  virtual bool CreateFolder(const std::string& path) = 0;
  virtual bool DeleteFile(const std::string& path) = 0;
  // Waits until this process alone, among all, holds the lock file `path`
  // (made as needed); the lock goes with the result or with the process.
  // nullptr when the lock file cannot be made. A host of one process only
  // needs no lock.
  virtual std::unique_ptr<HeldLock> HoldLock(const std::string& /*path*/) {
    return std::make_unique<HeldLock>();
  }
  // `path` made absolute against the current folder (a path given on the
  // command line is stored, and must name the same file from anywhere).
  virtual std::string FullPath(const std::string& path) { return path; }
  // A text that changes whenever the file at `path` does, so a reader may
  // keep what it read while the text stays the same; empty when the host
  // cannot tell (the file must then be read again).
  virtual std::string ChangeStamp(const std::string& /*path*/) { return {}; }
};

// The host's decoder for formats other than BMP (JPEG at least). Returns
// NotAPicture for data it does not recognise.
class PictureDecoder {
 public:
  virtual ~PictureDecoder() = default;
  virtual PictureError Open(std::unique_ptr<InputFile> file, std::unique_ptr<RowSource>& rows) = 0;
};

// One write of an INI file: with `key` nullopt the section goes.
struct IniWrite {
  std::string section;
  std::optional<std::string> key;
  std::string value;
};

// INI files through the profile-string semantics: a key, section or file
// that is absent reads as the default; writing a key adds it, its section
// and the file as needed; writing with no key removes the whole section.
class IniFiles {
 public:
  virtual ~IniFiles() = default;
  // GetPrivateProfileInt: the number the value starts with (a sign, then
  // decimal digits, or hexadecimal, octal or binary ones after "0x", "0o" or
  // "0b"), wrapping at 32 bits, 0 when it has none; `defaultValue` when the
  // key is absent or its value empty.
  virtual int32_t ReadInt(std::string_view section, std::string_view key, int32_t defaultValue,
                          const std::string& path) = 0;
  // The whole value, or `defaultValue` when the key is absent.
  virtual std::string ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue, const std::string& path) = 0;
  // With `key` nullopt the section goes (every section of that name). False
  // when the file could not be written, is read-only, or a text cannot be
  // stored (a line break anywhere, "=" in the key, "]" in the section);
  // nothing is then changed.
  virtual bool WriteString(std::string_view section, std::optional<std::string_view> key,
                           std::string_view value, const std::string& path) = 0;
  // The writes one after another, as WriteString makes each, but with the
  // file read once and written once: a record of thousands of keys is not
  // read again for every key. A write WriteString would refuse is left out;
  // false when one was, or when the file could not be written (it is then
  // unchanged).
  virtual bool WriteMany(std::span<const IniWrite> writes, const std::string& path) {
    bool all = true;
    for (const IniWrite& write : writes) {
      const std::optional<std::string_view> key =
          write.key ? std::optional<std::string_view>(*write.key) : std::nullopt;
      all = WriteString(write.section, key, write.value, path) && all;
    }
    return all;
  }
};

// Message-box styles and answers, with the Windows values.
inline constexpr uint32_t kMbOk = 0x0;
inline constexpr uint32_t kMbOkCancel = 0x1;
inline constexpr uint32_t kMbYesNo = 0x4;
inline constexpr uint32_t kMbIconQuestion = 0x20;
inline constexpr uint32_t kMbIconExclamation = 0x30;
inline constexpr int32_t kIdOk = 1;
inline constexpr int32_t kIdCancel = 2;
inline constexpr int32_t kIdYes = 6;
inline constexpr int32_t kIdNo = 7;

// The open-file dialog's record (OPENFILENAME) as the file-dialog class
// fills it. Texts are UTF-8 and may hold NULs.
struct OpenFileRecord {
  ui::WindowHandle owner = 0;
  uint32_t flags = 0;
  // Descriptions and patterns separated by NULs, ending in two NULs.
  std::string filter;
  int32_t filterIndex = 0;
  std::string title;
  // The initial name; the host drops it when it does not fit the buffer.
  std::string initialName;
  // Where the dialog starts; the host picks its own when it is empty or gone.
  std::string initialFolder;
  // The file buffer's length in the host's characters (nMaxFile).
  uint32_t maxFile = 260;
  // After a confirmed dialog: the whole file buffer, NULs included, as the
  // dialog left it.
  std::string file;
};

// A folder chosen in the folder browser.
struct FolderChoice {
  std::string path;
  std::string displayName;
};

// Windows, dialogs and the message loop.
class UserInterface {
 public:
  virtual ~UserInterface() = default;
  // MessageBox: `style` is kMb* values; returns kId*.
  virtual int32_t MessageBox(const std::string& text, const std::string& caption,
                             uint32_t style) = 0;
  // An OK message with the exclamation icon.
  void ShowMessage(const std::string& text, const std::string& caption) {
    MessageBox(text, caption, kMbOk | kMbIconExclamation);
  }
  // The text entered, or the empty text when cancelled.
  virtual std::string InputBox(const std::string& prompt, const std::string& title,
                               const std::string& defaultText) = 0;
  // Creates the native window of `form` (not yet shown unless the form is);
  // null when it could not be created.
  virtual std::unique_ptr<ui::FormView> CreateView(ui::Form& form) = 0;
  // GetOpenFileName: true when the user confirmed, with `record.file` set.
  virtual bool GetOpenFileName(OpenFileRecord& record) = 0;
  // The folder browser, opening on `initialFolder` when it exists, centred
  // on `over` (the screen's middle for 0) but owned by no window, so `over`
  // stays usable. nullopt when cancelled or when the chosen item has no
  // file-system path. While one is open a second call brings that one to
  // the front and returns nullopt at once: the first call still answers.
  virtual std::optional<FolderChoice> BrowseForFolder(const std::string& title,
                                                      const std::string& initialFolder,
                                                      ui::WindowHandle over) = 0;
  // GetForegroundWindow.
  virtual ui::WindowHandle ForegroundWindow() = 0;
  // Handles events until Quit.
  virtual void RunMessageLoop() = 0;
  // Ends the program's event handling at once: RunMessageLoop returns and no
  // further event is handled.
  virtual void Quit() = 0;
  // SetTimer with no owner window: `tick` runs on this thread every
  // `periodMs` milliseconds, also while a message box, a dialog or a popup
  // menu waits for the user. Returns the timer's id, 0 when none was made.
  virtual uint32_t SetTimer(uint32_t periodMs, std::function<void()> tick) = 0;
  // KillTimer: an id that runs no timer is ignored.
  virtual void KillTimer(uint32_t id) = 0;
  // The time of day in milliseconds since 1970 (UTC). It jumps when the
  // clock is set; the timers above do not follow it.
  virtual int64_t WallClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
};

// The two shell shortcuts to the program.
enum class ShortcutKind { Startup, SendTo };

struct ShortcutInfo {
  std::string name;         // what the shell shows
  std::string description;  // the shortcut's comment
  std::string hotkey;       // "CTRL+SHIFT+W"
  std::string target;       // the program's executable
};

// Shortcuts and opening documents, the host's own way: Windows .lnk files
// in the known folders; Linux XDG autostart and desktop entries.
class Shell {
 public:
  virtual ~Shell() = default;
  // The file that holds the shortcut of `kind` named `name`; empty when the
  // folder for it cannot be found.
  virtual std::string ShortcutFile(ShortcutKind kind, const std::string& name) = 0;
  // Writes the shortcut at `file`, replacing one there. False when it could
  // not be written.
  virtual bool WriteShortcut(ShortcutKind kind, const std::string& file,
                             const ShortcutInfo& info) = 0;
  // Undoes what writing the shortcut did beside its file (which is deleted
  // next). False when that could not be undone.
  virtual bool ForgetShortcut(ShortcutKind /*kind*/, const std::string& /*file*/) { return true; }
  // Opens a local file in the user's default program for it (the help page
  // in the default browser). False when nothing could be started.
  virtual bool OpenDocument(const std::string& path) = 0;
  // The full path of the running executable.
  virtual std::string ProgramFile() = 0;
  // Why the last WriteShortcut or OpenDocument that failed did (the
  // system's reason, in a few Japanese words); empty when it cannot tell.
  virtual std::string LastFailure() const { return {}; }
};

class Host {
 public:
  virtual ~Host() = default;
  virtual SettingsStore& Store() = 0;
  virtual DesktopRegistry& Registry() = 0;
  virtual Desktop& Screen() = 0;
  virtual FileSystem& Files() = 0;
  virtual PictureDecoder& Decoder() = 0;
  virtual UserInterface& Ui() = 0;
  virtual IniFiles& Ini() = 0;
  // The shell's shortcuts and documents. A host without them answers that
  // nothing can be found or written.
  virtual Shell& Shortcuts();
  // The executable's folder (Linux: the program's data folder): no trailing
  // separator except at a root.
  virtual std::string ProgramFolder() = 0;
  // The arguments after the program's own name, as one text.
  virtual std::string CommandLine() = 0;
  // Whether another instance of the program is already running.
  virtual bool AnotherInstanceRunning() = 0;
  // A second start: asks the resident instance of this user to stop its
  // timed rotation. False when none could be told (none listens yet, or
  // what listens is not this user's). It never waits for the resident.
  virtual bool TellResidentToStopRotation() { return false; }
  // A start that could apply nothing: its one-line reason, where the user
  // started it from.
  virtual void TellStartFailure(const std::string& reason) {
    (void)std::fprintf(stderr, "quillobe: %s\n", reason.c_str());
  }
  // The resident instance: from now on `stopRotation` runs on the
  // user-interface thread, in its event loop, each time a later start asks.
  // An empty function ends the listening. False when the host cannot
  // listen; the program then runs on without.
  // NOLINTNEXTLINE(performance-unnecessary-value-param): the hosts that listen keep it.
  virtual bool ListenForLaterStarts(std::function<void()> /*stopRotation*/) { return false; }
  // A later start asks the resident for the rotation's next picture, the
  // same way and with the same checks. False when none could be told.
  virtual bool TellResidentNextWallpaper() { return false; }
  // What the resident does then, on the user-interface thread; set before
  // ListenForLaterStarts, whose listening serves both requests.
  // NOLINTNEXTLINE(performance-unnecessary-value-param): the hosts that listen keep it.
  virtual void OnNextWallpaperAsked(std::function<void()> /*nextWallpaper*/) {}
  // The resident: from now on `changed` runs on the user-interface thread,
  // in its event loop, when a monitor is added, removed, moved or resized
  // or its DPI changes; a burst may call it several times. An
  // empty function ends the watch. False when the host cannot watch.
  // NOLINTNEXTLINE(performance-unnecessary-value-param): the hosts that watch keep it.
  virtual bool WatchMonitors(std::function<void()> /*changed*/) { return false; }
  // The words of this system's features. The table lives as long as the
  // program.
  virtual const PlatformWords& Words() { return kWindowsWords; }
  // The command line's arguments past the one picture a start applies, on
  // a host whose shell may pass several: each a path that was not applied.
  virtual std::vector<std::string> ArgumentsLeftOver() { return {}; }
};

// A host without a shell: no shortcut folder, nothing opens.
class NoShell final : public Shell {
 public:
  std::string ShortcutFile(ShortcutKind /*kind*/, const std::string& /*name*/) override {
    return {};
  }
  bool WriteShortcut(ShortcutKind /*kind*/, const std::string& /*file*/,
                     const ShortcutInfo& /*info*/) override {
    return false;
  }
  bool OpenDocument(const std::string& /*path*/) override { return false; }
  std::string ProgramFile() override { return {}; }
};

inline Shell& Host::Shortcuts() {
  static NoShell none;
  return none;
}

}  // namespace quillobe
