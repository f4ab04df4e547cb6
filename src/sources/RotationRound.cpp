// The rotation's list, its shuffled rounds and timer_round.txt (the format
// is in the header).
#include "sources/RotationRound.h"

#include <charconv>
#include <memory>
#include <utility>

#include "app/App.h"
#include "app/PathRoutines.h"
#include "image/PictureFormats.h"

namespace quillobe {
namespace {

// First line of the state file, written by SaveRotationState and compared whole by
// LoadRotationState: a file that starts with anything else is refused, and the rotation then
// begins as if no place had been kept.
constexpr std::string_view kHeader = "Quillobe timer round 1";
// Deep enough for any real picture tree; a folder linked into itself ends here.
constexpr int kMaxDepth = 16;
// More than anyone's pictures, and a bound on what a looping tree can add.
constexpr size_t kMaxFiles = size_t{1} << 20;
// A round of kMaxFiles long names, with room to spare.
constexpr uint64_t kMaxStateBytes = uint64_t{512} << 20;

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != text.npos; }

// Appends the folder's own pictures first, then goes down into each subfolder. `folder` stays the
// same at every depth while `prefix` grows, so the names in `out` stay relative: with the prefix
// "a/", the file b.jpg is recorded as "a/b.jpg".
void ListInto(FileSystem& files, const std::string& folder, const std::string& prefix,
              bool subfolders, int depth, std::vector<std::string>& out) {
  std::vector<FolderEntry> folders;
  for (FolderEntry& entry : ListPictureFiles(files, folder + prefix, &folders)) {
    if (HasLineBreak(entry.name)) continue;
    // Checked before adding, so a list holds at most kMaxFiles names, the same number
    // LoadRotationState accepts.
    if (out.size() >= kMaxFiles) return;
    out.push_back(prefix + entry.name);
  }
  if (!subfolders || depth >= kMaxDepth) return;
  for (FolderEntry& entry : folders) {
    if (entry.name == "." || entry.name == ".." || HasLineBreak(entry.name)) continue;
    ListInto(files, folder, prefix + entry.name + files.Separator(), subfolders, depth + 1, out);
  }
}

template <typename Int>
bool ParseWhole(std::string_view text, Int& value) {
  // from_chars stops at the first character that doesn't fit, so "12x" parses as 12 with `end`
  // short of the text's end; the comparison below refuses it. "-1" is accepted, as the index
  // before a first picture needs.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

std::vector<std::string> ListRotationFiles(FileSystem& files, const std::string& folder,
                                           bool subfolders) {
  std::vector<std::string> out;
  ListInto(files, folder, "", subfolders, 0, out);
  return out;
}

void ShuffleRound(std::vector<std::string>& files, std::mt19937_64& random,
                  std::string_view notFirst) {
  // Our own draws: the same seed gives the same round with every library.
  for (size_t i = files.size(); i > 1; --i) {
    // Position i - 1 is settled from the i places not yet settled: with three files the draws are
    // from 0 to 2, then from 0 to 1.
    std::swap(files[i - 1], files[random() % i]);
  }
  if (files.size() > 1 && files.front() == notFirst) {
    // The partner is drawn from position 1 on, so the front always changes: with three files it is
    // 1 or 2.
    std::swap(files.front(), files[1 + random() % (files.size() - 1)]);
  }
}

std::string RotationStatePath(const App& app) {
  return app.ProgramFolderWithSep() + std::string(kRotationStateName);
}

bool SaveRotationState(App& app, const RotationState& state) {
  // A line break inside a value would end its line early and turn the rest into another field. The
  // file names need no check here when they come from ListInto, which leaves such names out.
  if (HasLineBreak(state.folder) || HasLineBreak(state.order) || HasLineBreak(state.subfolders)) {
    return false;
  }
  std::string text(kHeader);
  text += "\nfolder=" + state.folder + "\norder=" + state.order +
          "\nsubfolders=" + state.subfolders + "\nindex=" + std::to_string(state.index) +
          "\nchanged=" + std::to_string(state.changedMs) + "\n\n";
  for (const std::string& name : state.files) {
    text += name;
    text += '\n';
  }
  std::unique_ptr<OutputFile> out = app.host.Files().CreateReplacing(RotationStatePath(app));
  // Commit comes last and is reached only when the write and the flush both succeeded.
  return out && out->Write(text.data(), text.size()) && out->Flush() && out->Commit();
}

std::optional<RotationState> LoadRotationState(App& app) {
  std::unique_ptr<InputFile> in = app.host.Files().OpenRead(RotationStatePath(app));
  if (!in || in->Size() > kMaxStateBytes) return std::nullopt;
  std::string text(static_cast<size_t>(in->Size()), '\0');
  size_t got = 0;
  while (got < text.size()) {
    const int64_t n = in->Read(text.data() + got, text.size() - got);
    // A read may return less than asked, hence the loop; an end or error before the announced size
    // gives up the whole file.
    if (n <= 0) return std::nullopt;
    got += static_cast<size_t>(n);
  }
  RotationState state;
  size_t pos = 0;
  auto nextLine = [&](std::string_view& line) {
    const size_t end = text.find('\n', pos);
    if (end == std::string::npos) return false;
    line = std::string_view(text).substr(pos, end - pos);
    pos = end + 1;
    return true;
  };
  std::string_view line;
  if (!nextLine(line) || line != kHeader) return std::nullopt;
  int fields = 0;
  while (nextLine(line) && !line.empty()) {
    // Split at the first '=' only, so a folder path that contains one stays whole.
    const size_t eq = line.find('=');
    if (eq == line.npos) return std::nullopt;
    const std::string_view key = line.substr(0, eq);
    const std::string_view value = line.substr(eq + 1);
    bool ok = true;
    if (key == "folder") {
      state.folder = value;
    } else if (key == "order") {
      state.order = value;
    } else if (key == "subfolders") {
      state.subfolders = value;
    } else if (key == "index") {
      ok = ParseWhole(value, state.index);
    } else if (key == "changed") {
      ok = ParseWhole(value, state.changedMs);
    } else {
      continue;  // a later version's: not ours to judge
    }
    if (!ok) return std::nullopt;
    ++fields;
  }
  // Unknown keys were not counted. A file that ends before the empty line leaves `line` holding
  // its last field, and is refused here.
  if (fields != 5 || !line.empty()) return std::nullopt;
  while (nextLine(line)) {
    if (state.files.size() >= kMaxFiles) return std::nullopt;
    if (!line.empty()) state.files.emplace_back(line);
  }
  // A list cut short (no final line break) is not what was written.
  if (pos != text.size()) return std::nullopt;
  // Callers use the index on `files` once it is not negative, without a bounds check of their own.
  // With three names -1 to 2 pass; with none, only -1.
  if (state.index < -1 || state.index >= static_cast<int64_t>(state.files.size())) {
    return std::nullopt;
  }
  return state;
}

}  // namespace quillobe
