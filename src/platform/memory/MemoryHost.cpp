// The in-memory host's parts. Paths, keys and value names match ignoring
// ASCII letter case, as on Windows.
#include "platform/memory/MemoryHost.h"

#include <algorithm>

#include "image/ByteStreams.h"
#include "image/LibJpegDecoder.h"

namespace quillobe {
namespace {

// Bytes outside A to Z pass through unchanged, so UTF-8 text survives and the result has the same
// length as the input. Make depends on that equal length when it cuts a parent out of the original
// path.
std::string Lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

// Expects a key from KeyOf: "c:\pics\a.jpg" gives "c:\pics", and "c:" gives the empty string,
// which Make takes as the top of the tree.
std::string ParentOf(const std::string& key) {
  size_t slash = key.find_last_of('\\');
  return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

// '*' and '?' wildcards, letter case ignored.
bool MatchesPattern(std::string_view name, std::string_view pattern) {
  if (pattern.empty()) return name.empty();
  if (pattern.front() == '*') {
    // Tries the rest of the pattern against every tail of the name, the empty one included, so
    // "a*" matches "a". For "x.bmp" and "*.bmp" the tail at i = 1 matches.
    for (size_t i = 0; i <= name.size(); ++i) {
      if (MatchesPattern(name.substr(i), pattern.substr(1))) return true;
    }
    return false;
  }
  // The pattern still wants a character here, so "?" does not match an empty rest.
  if (name.empty()) return false;
  if (pattern.front() != '?' && Lower(name.substr(0, 1)) != Lower(pattern.substr(0, 1))) {
    return false;
  }
  return MatchesPattern(name.substr(1), pattern.substr(1));
}

// Either bit alone is enough to keep an entry out of ListFolderEntries.
constexpr uint32_t kHiddenOrSystem = 2 | 4;

}  // namespace

// ---- files

MemoryFileSystem::MemoryFileSystem() { Make("C:", kFileAttributeDirectory); }

// Dropping the trailing backslashes makes "C:\" and "c:" the same node. Forward slashes are not
// converted.
std::string MemoryFileSystem::KeyOf(std::string_view path) {
  std::string key = Lower(path);
  while (!key.empty() && key.back() == '\\') key.pop_back();
  return key;
}

// Null when the path is unknown. The pointer leads into nodes_, so it must not be used after
// DeleteFile has removed that path.
MemoryFileSystem::Node* MemoryFileSystem::Find(const std::string& path) {
  auto it = nodes_.find(KeyOf(path));
  return it == nodes_.end() ? nullptr : &it->second;
}

const MemoryFileSystem::Node* MemoryFileSystem::Find(const std::string& path) const {
  auto it = nodes_.find(KeyOf(path));
  return it == nodes_.end() ? nullptr : &it->second;
}

// Returns the node for the path, making missing parent folders on the way. With just "C:" present,
// "C:\A\B" first makes "C:\A" by recursion and then "B" under it.
MemoryFileSystem::Node& MemoryFileSystem::Make(const std::string& path, uint32_t attributes) {
  const std::string key = KeyOf(path);
  // A node that exists changes its attributes and nothing else: bytes, children, lock and the
  // spelling of its name stay. Returning here also keeps its key from entering the parent's list
  // twice.
  if (auto it = nodes_.find(key); it != nodes_.end()) {
    it->second.attributes = attributes;
    return it->second;
  }
  const std::string parent = ParentOf(key);
  if (!parent.empty() && nodes_.find(parent) == nodes_.end()) {
    // The parent's length was measured on the key but fits the original path too, as KeyOf changes
    // letter case and trims the end only. Cutting from the original keeps the folder's spelling
    // for listings.
    Make(path.substr(0, parent.size()), kFileAttributeDirectory);
  }
  if (!parent.empty()) nodes_[parent].children.push_back(key);
  Node& node = nodes_[key];
  std::string trimmed = path;
  while (!trimmed.empty() && trimmed.back() == '\\') trimmed.pop_back();
  // Without a backslash find_last_of gives npos, and npos + 1 wraps to 0, so "C:" keeps its whole
  // name.
  node.name = trimmed.substr(trimmed.find_last_of('\\') + 1);
  node.attributes = attributes;
  return node;
}

void MemoryFileSystem::AddFolder(const std::string& path, uint32_t attributes) {
  Make(path, attributes | kFileAttributeDirectory);
}

// Each call takes a fresh number from one counter shared by all files, so ChangeStamp differs even
// when the same bytes are written again or a deleted file is made anew.
void MemoryFileSystem::AddFile(const std::string& path, std::vector<uint8_t> bytes,
                               uint32_t attributes) {
  Node& node = Make(path, attributes);
  node.bytes = std::move(bytes);
  node.revision = ++revisions_;
}

void MemoryFileSystem::AddFile(const std::string& path, const std::string& text,
                               uint32_t attributes) {
  AddFile(path, std::vector<uint8_t>(text.begin(), text.end()), attributes);
}

// A path that does not exist is ignored, so the file has to be added first. The lock then stops
// reading, replacing and deleting, and empties the change stamp.
void MemoryFileSystem::Lock(const std::string& path) {
  if (Node* n = Find(path)) n->locked = true;
}

// The path need not exist yet. It is looked up when the finished bytes arrive in CreateReplacing's
// callback, so opening such a file for writing still succeeds.
void MemoryFileSystem::FailWritesTo(const std::string& path) { failWrites_.insert(KeyOf(path)); }

bool MemoryFileSystem::Exists(const std::string& path) const { return Find(path) != nullptr; }

// Null for a folder as well as for a missing path. A lock is not looked at, so the contents of a
// locked file can still be inspected.
const std::vector<uint8_t>* MemoryFileSystem::Bytes(const std::string& path) const {
  const Node* n = Find(path);
  return n == nullptr || (n->attributes & kFileAttributeDirectory) ? nullptr : &n->bytes;
}

bool MemoryFileSystem::CanOpenForReading(const std::string& path) {
  // As on Windows and Linux, a file's name followed by a separator opens nothing.
  if (path.ends_with('\\') || path.ends_with('/')) return false;
  const Node* n = Find(path);
  return n != nullptr && (n->attributes & kFileAttributeDirectory) == 0 && !n->locked;
}

std::optional<uint32_t> MemoryFileSystem::GetAttributes(const std::string& path) {
  const Node* n = Find(path);
  if (n == nullptr) return std::nullopt;
  return n->attributes;
}

std::vector<FolderEntry> MemoryFileSystem::ListFolderEntries(const std::string& folder,
                                                             std::string_view pattern) {
  std::vector<FolderEntry> names;
  // Noted before the folder is checked, so asking for a missing folder is recorded too.
  listed.push_back(KeyOf(folder));
  const Node* n = Find(folder);
  if (n == nullptr || (n->attributes & kFileAttributeDirectory) == 0) return names;
  // Windows lists "." and ".." in every folder but a drive's root.
  if (KeyOf(folder).find('\\') != std::string::npos) {
    // A root's key, "c:", has no backslash, while "c:\pics" has one. The dots go through the
    // pattern as well, so "*.bmp" leaves them out.
    for (const char* dot : {".", ".."}) {
      if (MatchesPattern(dot, pattern)) names.push_back({dot, kFileAttributeDirectory});
    }
  }
  for (const std::string& key : n->children) {
    // at() throws for a key without a node, which is why DeleteFile also takes the key out of its
    // parent's list.
    const Node& child = nodes_.at(key);
    if ((child.attributes & kHiddenOrSystem) != 0) continue;
    if (MatchesPattern(child.name, pattern)) names.push_back({child.name, child.attributes});
  }
  return names;
}

std::unique_ptr<InputFile> MemoryFileSystem::OpenRead(const std::string& path) {
  if (!CanOpenForReading(path)) return nullptr;
  // Counted per key and after the check, so refused opens do not show up here.
  ++opens[KeyOf(path)];
  return std::make_unique<BytesInputFile>(Find(path)->bytes);
}

namespace {

// Writes that fail at the fault plan's call.
class FaultyOutputFile final : public OutputFile {
 public:
  FaultyOutputFile(std::unique_ptr<OutputFile> file, FaultPlan* faults)
      : file_(std::move(file)), faults_(faults) {}
  bool Write(const void* data, size_t n) override {
    // The first refusal is permanent: later writes, seeks, flushes and commits fail too, so a file
    // with a lost piece cannot be committed. The plan is still asked on each later call, so its
    // sequence moves on.
    if (!Allowed()) failed_ = true;
    return !failed_ && file_->Write(data, n);
  }
  // One write: one call of the plan.
  bool WriteGathered(std::span<const std::span<const uint8_t>> pieces) override {
    if (!Allowed()) failed_ = true;
    return !failed_ && file_->WriteGathered(pieces);
  }
  // Moves no step in the fault plan, but fails once an earlier call was refused.
  bool Seek(uint64_t offset) override { return !failed_ && file_->Seek(offset); }
  bool Flush() override {
    if (!Allowed()) failed_ = true;
    return !failed_ && file_->Flush();
  }
  bool Commit() override {
    if (!Allowed()) failed_ = true;
    return !failed_ && file_->Commit();
  }

 private:
  bool Allowed() { return faults_ == nullptr || faults_->Next(); }
  std::unique_ptr<OutputFile> file_;
  // Not owned, and may be null, in which case no call is refused. The plan has to outlive the
  // file.
  FaultPlan* faults_;
  bool failed_ = false;
};

}  // namespace

// The parent folder must already exist, unlike with AddFile, which makes it. The tree stays as it
// was until the callback receives the finished bytes. The callback keeps this, so the file system
// must outlive the returned file.
std::unique_ptr<OutputFile> MemoryFileSystem::CreateReplacing(const std::string& path) {
  const Node* parent = Find(ParentOf(KeyOf(path)));
  if (parent == nullptr || (parent->attributes & kFileAttributeDirectory) == 0) return nullptr;
  return std::make_unique<FaultyOutputFile>(
      std::make_unique<BytesOutputFile>([this, path](std::vector<uint8_t>&& bytes) {
        // Looked up now and not when the file was opened, so a lock or folder that appeared in
        // between counts.
        const Node* existing = Find(path);
        // A folder in the file's place is not replaced, on any system.
        const bool folder =
            existing != nullptr && (existing->attributes & kFileAttributeDirectory) != 0;
        if (failWrites_.count(KeyOf(path)) > 0 || folder ||
            (existing != nullptr && existing->locked)) {
          return false;
        }
        AddFile(path, std::move(bytes));
        ++commits;
        // Pairs the path with the number of locks held at this moment, which shows whether the
        // write happened under a lock.
        commitLog.emplace_back(path, locksHeld);
        return true;
      }),
      faults);
}

// Empty for a missing or a locked file, so a caller cannot tell these two apart.
std::string MemoryFileSystem::ChangeStamp(const std::string& path) {
  const Node* n = Find(path);
  if (n == nullptr || n->locked) return {};
  return std::to_string(n->revision);
}

// With the current folder "C:\Pics", "a.jpg" becomes "C:\Pics\a.jpg". A path that is empty, starts
// with a backslash or has a colon second is returned as it is; "." and ".." are not resolved.
std::string MemoryFileSystem::FullPath(const std::string& path) {
  if (path.empty() || path.starts_with("\\") || (path.size() >= 2 && path[1] == ':')) return path;
  return currentFolder + "\\" + path;
}

// Counts holders but does not exclude them: a second lock on the same path is granted as well and
// shares its note. Notes are kept by key in lockNotes, so they outlast the lock. The lock refers
// to members of the file system and must be gone before it is.
std::unique_ptr<HeldLock> MemoryFileSystem::HoldLock(const std::string& path) {
  struct Held final : HeldLock {
    Held(int& count, std::string& kept) : held(count), note(kept) { ++held; }
    ~Held() override { --held; }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    std::string Note() override { return note; }
    bool SetNote(const std::string& text) override {
      note = text;
      return true;
    }
    int& held;
    std::string& note;
  };
  if (beforeLockHeld) {
    // Moved out and cleared before the call, so the hook runs once, and a HoldLock made from
    // inside it does not run it again.
    const std::function<void()> other = std::move(beforeLockHeld);
    beforeLockHeld = nullptr;
    other();
  }
  return std::make_unique<Held>(locksHeld, lockNotes[KeyOf(path)]);
}

// Missing parents are made too, and a folder that exists keeps its children.
bool MemoryFileSystem::CreateFolder(const std::string& path) {
  AddFolder(path);
  return true;
}

bool MemoryFileSystem::DeleteFile(const std::string& path) {
  const std::string key = KeyOf(path);
  auto it = nodes_.find(key);
  if (it == nodes_.end() || (it->second.attributes & kFileAttributeDirectory)) return false;
  // Windows refuses to delete a read-only file and one another program holds.
  if (it->second.locked || (it->second.attributes & kFileAttributeReadOnly) != 0) return false;
  nodes_.erase(it);
  // Runs after the erase, so it works on the copied key and not on the iterator, which is no
  // longer valid.
  auto& siblings = nodes_[ParentOf(key)].children;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), key), siblings.end());
  return true;
}

// ---- settings store

std::string MemoryStore::Get(std::string_view app, std::string_view section, std::string_view key) {
  // The line breaks keep the three parts apart: without them "ab" with "c" and "a" with "bc" would
  // share one value.
  auto it = values_.find(Lower(app) + "\n" + Lower(section) + "\n" + Lower(key));
  // A value that was never saved and one saved as empty text look the same.
  return it == values_.end() ? std::string() : it->second;
}

bool MemoryStore::Save(std::string_view app, std::string_view section, std::string_view key,
                       std::string_view text) {
  // failSaves is tested first, so saves refused by it do not use up a call of the fault plan.
  if (failSaves || (faults != nullptr && !faults->Next())) return false;
  values_[Lower(app) + "\n" + Lower(section) + "\n" + Lower(key)] = std::string(text);
  saveLog.push_back(std::string(section) + "/" + std::string(key));
  return true;
}

bool MemoryStore::SaveMany(std::string_view app, std::string_view section,
                           const std::vector<std::pair<std::string, std::string>>& values) {
  // As one file written once: one call, all or nothing.
  if (failSaves || (faults != nullptr && !faults->Next())) return false;
  // The single check lies before the loop: three values here use one call of the plan, where three
  // calls of Save use three. The log still gets one entry per value.
  for (const auto& [key, text] : values) {
    values_[Lower(app) + "\n" + Lower(section) + "\n" + Lower(key)] = text;
    saveLog.push_back(std::string(section) + "/" + key);
  }
  return true;
}

// ---- registry

MemoryRegistry::MemoryRegistry() { AddKey("Control Panel\\Desktop"); }

// Indexing makes the key if it is missing and leaves an existing one alone. Keys are flat strings
// of the whole path, so no parent keys appear.
void MemoryRegistry::AddKey(std::string_view subkey) { keys_[Lower(subkey)]; }

// Makes the key if needed. The mark is tested in Open, so SetRaw can still fill a read-only key.
void MemoryRegistry::SetReadOnly(std::string_view subkey) { keys_[Lower(subkey)].readOnly = true; }

// Stores the bytes exactly as given; a string that should end in a zero byte must bring its own,
// unlike with SetValue.
void MemoryRegistry::SetRaw(std::string_view subkey, std::string_view name, uint32_t type,
                            std::string bytes) {
  keys_[Lower(subkey)].values[Lower(name)] = Stored{type, std::move(bytes)};
}

// Takes off one closing zero byte whatever the type, so a string reads the same whether or not it
// was stored with its terminator.
std::optional<std::string> MemoryRegistry::Value(std::string_view subkey,
                                                 std::string_view name) const {
  auto k = keys_.find(Lower(subkey));
  if (k == keys_.end()) return std::nullopt;
  auto v = k->second.values.find(Lower(name));
  if (v == k->second.values.end()) return std::nullopt;
  std::string text = v->second.bytes;
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// A missing key is reported and not made. A read-only key opens for reading and is refused only
// when the access asks to set values. On failure the key argument is left untouched; openKeys
// returns to its earlier count once Close is called.
long MemoryRegistry::Open(uint32_t root, std::string_view subkey, uint32_t access, Key& key) {
  auto it = keys_.find(Lower(subkey));
  if (root != kHkeyCurrentUser || it == keys_.end()) return kErrorFileNotFound;
  if ((access & kKeySetValue) != 0 && it->second.readOnly) return kErrorAccessDenied;
  key = next_++;
  open_[key] = it->first;
  ++openKeys;
  return kErrorSuccess;
}

long MemoryRegistry::SetValue(Key key, std::string_view valueName, uint32_t type,
                              std::string_view data) {
  auto it = open_.find(key);
  if (it == open_.end()) return kErrorFileNotFound;
  std::string bytes(data);
  // The terminator is part of the stored size: "abc" takes four bytes, which Query then compares
  // with the capacity.
  if (type == kRegSz) bytes.push_back('\0');
  keys_[it->second].values[Lower(valueName)] = Stored{type, std::move(bytes)};
  return kErrorSuccess;
}

long MemoryRegistry::Query(Key key, std::string_view valueName, uint32_t capacity, uint32_t& type,
                           std::string& data) {
  auto it = open_.find(key);
  if (it == open_.end()) return kErrorFileNotFound;
  const auto& values = keys_[it->second].values;
  auto v = values.find(Lower(valueName));
  if (v == values.end()) return kErrorFileNotFound;
  // Set before the size check, so a caller whose capacity is too small still learns the type,
  // while data stays as it was.
  type = v->second.type;
  if (v->second.bytes.size() > capacity) return kErrorMoreData;
  data = v->second.bytes;
  return kErrorSuccess;
}

void MemoryRegistry::Close(Key key) {
  // Closing an unknown key, or the same one twice, leaves the count right.
  if (open_.erase(key) > 0) --openKeys;
}

// ---- desktop

std::vector<Monitor> MemoryDesktop::GetMonitors() {
  // An empty list means that no monitors were set up here, and the base class answers instead.
  if (monitors.empty()) return Desktop::GetMonitors();
  return monitors;
}

bool MemoryDesktop::SetWallpaper(const std::string& path, int32_t updateFlags) {
  // Takes the two registry values as they stand at this moment, so the record shows whether they
  // were written before the wallpaper was set.
  calls.push_back({path, updateFlags, registry_.Value("Control Panel\\Desktop", "TileWallpaper"),
                   registry_.Value("Control Panel\\Desktop", "WallpaperStyle"), locksHeld_});
  // SPIF_UPDATEINIFILE records the wallpaper, as Windows does.
  if ((updateFlags & 1) != 0) {
    registry_.SetRaw("Control Panel\\Desktop", "Wallpaper", kRegSz, path + '\0');
  }
  return true;
}

bool MemoryDesktop::SetLayoutWallpaper(const std::string& path, const std::vector<Monitor>& layout,
                                       MonitorBitmaps& parts, int32_t updateFlags) {
  std::vector<std::string> files;
  if (eachMonitor) {
    // For "C:\w.bmp" and two monitors the parts are "C:\w-1.bmp" and "C:\w-2.bmp", in the order of
    // the layout.
    const std::string stem = path.substr(0, path.rfind('.'));
    for (size_t i = 0; i < layout.size(); ++i) {
      files.push_back(stem + "-" + std::to_string(i + 1) + ".bmp");
    }
    // Parts that cannot be written leave the whole bitmap, spanned.
    if (!parts.Write(files)) files.clear();
  }
  if (!SetWallpaper(path, updateFlags)) return false;
  // SetWallpaper has just appended the record that is completed here, so nothing may add to calls
  // in between.
  calls.back().layout = layout;
  calls.back().monitorFiles = std::move(files);
  return true;
}

// ---- host

// ---- shell

std::string MemoryShell::ShortcutFile(ShortcutKind kind, const std::string& name) {
  // An empty name stands for a shortcut folder that does not exist.
  if (noFolders) return {};
  return std::string(kind == ShortcutKind::Startup ? kStartupFolder : kSendToFolder) + "\\" + name +
         ".lnk";
}

bool MemoryShell::WriteShortcut(ShortcutKind /*kind*/, const std::string& file,
                                const ShortcutInfo& info) {
  // Going through the file system puts shortcuts under the same fault plan, locks and failing
  // paths as other files. The write and the commit are separate calls of the plan, and the
  // shortcut is recorded only after both succeed.
  std::unique_ptr<OutputFile> out = files_.CreateReplacing(file);
  const std::string text = info.target + "\n" + info.description + "\n" + info.hotkey + "\n";
  if (!out || !out->Write(text.data(), text.size()) || !out->Commit()) return false;
  written[file] = info;
  ++writes;
  return true;
}

bool MemoryShell::OpenDocument(const std::string& path) {
  // Recorded before the answer, so refused documents are listed too.
  opened.push_back(path);
  return !refuseOpen;
}

// Files and settings get the same plan, so their calls form one sequence and a fault can fall on
// either. The folders are made up front because CreateReplacing refuses a path whose parent is
// missing.
MemoryHost::MemoryHost() : decoder(std::make_unique<LibJpegDecoder>()) {
  files.faults = &faults;
  store.faults = &faults;
  files.AddFolder(programFolder);
  files.AddFolder(files.PicturesFolder());
  files.AddFolder(files.DocumentsFolder());
  files.AddFolder(files.SystemWallpaperFolder());
  files.AddFolder(MemoryShell::kStartupFolder);
  files.AddFolder(MemoryShell::kSendToFolder);
}

MemoryHost::~MemoryHost() = default;

bool MemoryHost::TellResidentToStopRotation() {
  // Counts every request, also when no resident is there to hear it.
  ++session->stopsAsked;
  if (!session->resident) return false;
  // The resident may stop listening from inside: call a copy.
  std::function<void()> stop = session->resident;
  stop();
  return true;
}

// An empty function ends the listening and clears both callbacks. While another instance is
// resident nothing is changed: a real callback is refused with false, and an empty one gets true.
bool MemoryHost::ListenForLaterStarts(std::function<void()> stopRotation) {
  // As on the real hosts, a later start never takes the resident's place.
  if (anotherInstance) return !stopRotation;
  // Has to come before the move below, which would leave stopRotation unfit for this test.
  session->next = stopRotation ? nextWallpaper_ : nullptr;
  session->resident = std::move(stopRotation);
  return true;
}

bool MemoryHost::TellResidentNextWallpaper() {
  ++session->nextsAsked;
  if (!session->next) return false;
  // A copy for the same reason as with the stop request: the callback may replace or clear
  // session->next while it runs.
  std::function<void()> next = session->next;
  next();
  return true;
}

}  // namespace quillobe
