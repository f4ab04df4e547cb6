// libFuzzer target for our INI reader and writer: any file content, any
// section, key and value. Beyond not crashing, a write that reports success
// must read back exactly, must leave the other keys as they were, and a
// removed section must read as absent.
//   input: FILE \0 SECTION \0 KEY \0 VALUE   (missing parts are empty)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "individual_entries/TextIniFiles.h"

namespace {

using namespace quillobe;

// One file in memory, written through CreateReplacing as the real hosts do.
class OneFile final : public FileSystem {
 public:
  std::optional<std::string> bytes;

  char Separator() const override { return '/'; }
  bool CanOpenForReading(const std::string&) override { return bytes.has_value(); }
  std::optional<uint32_t> GetAttributes(const std::string&) override {
    if (!bytes) return std::nullopt;
    return 0u;
  }
  std::vector<FolderEntry> ListFolderEntries(const std::string&, std::string_view) override {
    return {};
  }
  std::string WindowsFolder() override { return "/"; }
  std::string SystemWallpaperFolder() override { return "/"; }
  std::string DocumentsFolder() override { return "/"; }
  std::string PicturesFolder() override { return "/"; }
  std::unique_ptr<InputFile> OpenRead(const std::string&) override {
    if (!bytes) return nullptr;
    return std::make_unique<In>(*bytes);
  }
  std::unique_ptr<OutputFile> CreateReplacing(const std::string&) override {
    return std::make_unique<Out>(*this);
  }
  bool CreateFolder(const std::string&) override { return true; }
  bool DeleteFile(const std::string&) override { return false; }

 private:
  class In final : public InputFile {
   public:
    explicit In(std::string data) : data_(std::move(data)) {}
    int64_t Read(void* buffer, size_t n) override {
      n = std::min(n, data_.size() - at_);
      std::memcpy(buffer, data_.data() + at_, n);
      at_ += n;
      return static_cast<int64_t>(n);
    }
    bool Seek(uint64_t offset) override {
      if (offset > data_.size()) return false;
      at_ = static_cast<size_t>(offset);
      return true;
    }
    uint64_t Size() const override { return data_.size(); }

   private:
    std::string data_;
    size_t at_ = 0;
  };
  class Out final : public OutputFile {
   public:
    explicit Out(OneFile& file) : file_(file) {}
    bool Write(const void* data, size_t n) override {
      written_.append(static_cast<const char*>(data), n);
      return true;
    }
    bool Seek(uint64_t) override { return false; }
    bool Commit() override {
      file_.bytes = written_;
      return true;
    }

   private:
    OneFile& file_;
    std::string written_;
  };
};

void Check(bool condition, const char* what) {
  if (!condition) {
    (void)std::fprintf(stderr, "ini_fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view parts[4];
  for (std::string_view& part : parts) {
    const size_t end = input.find('\0');
    part = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }
  const std::string path = "/individuals.ini";
  const std::string_view section = parts[1], key = parts[2], value = parts[3];
  // Keys of the shape the store uses, to compare before and after.
  const std::vector<std::pair<std::string, std::string>> others = {
      {"Main", "Count"}, {"no1", "DisplayName"}, {"no2", "FileName"}, {"Recent", "file 1"}};
  constexpr std::string_view kAbsent =
      "\x01"
      "absent"
      "\x01";

  OneFile files;
  files.bytes = std::string(parts[0]);
  TextIniFiles ini(files);
  std::map<std::pair<std::string, std::string>, std::string> before;
  for (const auto& other : others) {
    before[other] = ini.ReadString(other.first, other.second, kAbsent, path);
    (void)ini.ReadInt(other.first, other.second, -7, path);
  }
  (void)ini.ReadString(section, key, kAbsent, path);

  if (ini.WriteString(section, key, value, path)) {
    Check(ini.ReadString(section, key, kAbsent, path) == value, "a written value reads back");
    for (const auto& other : others) {
      // Names match ignoring ASCII case and surrounding blanks (line ends,
      // tabs, ^Z included), as the profile calls do: only a different key
      // must stay as it was.
      auto fold = [](std::string_view s) {
        constexpr std::string_view kBlanks = " \t\r\n\v\f\x1A";
        while (!s.empty() && kBlanks.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
        while (!s.empty() && kBlanks.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
        std::string folded(s);
        for (char& c : folded) {
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return folded;
      };
      if (fold(other.first) == fold(section) && fold(other.second) == fold(key)) continue;
      Check(ini.ReadString(other.first, other.second, kAbsent, path) == before[other],
            "a write leaves the other keys as they were");
    }
  }
  if (ini.WriteString(section, std::nullopt, "", path)) {
    Check(ini.ReadString(section, key, kAbsent, path) == kAbsent, "a removed section is absent");
  }
  return 0;
}
