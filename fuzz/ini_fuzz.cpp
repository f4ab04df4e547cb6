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

#include "OneFile.h"
#include "individual_entries/TextIniFiles.h"

namespace {

using namespace quillobe;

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
