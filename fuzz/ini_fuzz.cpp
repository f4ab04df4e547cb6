// libFuzzer target for our INI reader and writer: any file content, any
// section, key and value, through the INI document under both rule sets (the
// INI files' and the Linux settings file's) and through TextIniFiles. Beyond
// not crashing: a text reads back byte for byte, the index agrees with the
// lookup, a write that reports success reads back exactly (also after the
// text is read again, and under the other rule set for a new file), leaves
// the other keys as they were, a removed section reads as absent, and
// several values set at once, or a batch of writes, give the text they give
// one after another.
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
#include "ini/IniDocument.h"
#include "ini/TextIniFiles.h"

namespace {

using namespace quillobe;

void Check(bool condition, const char* what) {
  if (!condition) {
    (void)std::fprintf(stderr, "ini_fuzz: %s\n", what);
    std::abort();
  }
}

using Probe = std::pair<std::string, std::string>;

// Keys of the shape the stores use, to compare before and after.
const std::vector<Probe>& Others() {
  static const std::vector<Probe> others = {{"Main", "Count"},   {"no1", "DisplayName"},
                                            {"no2", "FileName"}, {"Recent", "file 1"},
                                            {"Settings", "Pos"}, {"Desktop", "Wallpaper"}};
  return others;
}

void CheckDocument(std::string_view file, std::string_view section, std::string_view key,
                   std::string_view value, IniRules rules) {
  const IniFormat format{rules, rules == IniRules::Plain ? "\n" : "\r\n"};
  const IniFormat other{rules == IniRules::Plain ? IniRules::ProfileCalls : IniRules::Plain, "\n"};
  IniDocument document = IniDocument::Parse(file, format);
  Check(document.Text() == file, "a text reads back byte for byte");
  const IniValues index = document.Index();
  std::vector<Probe> probes = Others();
  probes.emplace_back(section, key);
  for (const Probe& probe : probes) {
    if (probe.second.empty()) continue;
    Check(index.Find(probe.first, probe.second) == document.Find(probe.first, probe.second),
          "the index agrees with the lookup");
  }
  const bool namesOk = IniDocument::CanBeSectionName(section, rules) &&
                       IniDocument::CanBeKeyName(key, rules) && document.CanStore(section) &&
                       document.CanStore(key) && document.CanStore(value);
  if (!namesOk) return;
  {
    IniDocument oneByOne = document, atOnce = document;
    const std::vector<std::pair<std::string, std::string>> values = {
        {std::string(key), "first"},
        {"Count", std::string(value)},
        {std::string(key), std::string(value)}};
    bool changed = false;
    for (const auto& [k, v] : values) changed = oneByOne.Set(section, k, v) || changed;
    Check(atOnce.SetMany(section, values) == changed && atOnce.Text() == oneByOne.Text(),
          "setting many at once is setting them one after another");
  }
  const std::string before = document.Text();
  if (!document.Set(section, key, value)) {
    Check(document.Text() == before, "an unchanged value changes no line");
  }
  Check(document.Find(section, key) == value, "a set value reads back");
  const IniDocument again = IniDocument::Parse(document.Text(), format);
  Check(again.Find(section, key) == value, "a set value reads back from the text");
  for (const Probe& probe : Others()) {
    if (IniDocument::SameName(probe.first, section) && IniDocument::SameName(probe.second, key)) {
      continue;
    }
    Check(again.Find(probe.first, probe.second) == index.Find(probe.first, probe.second),
          "a set leaves the other keys as they were");
  }
  IniDocument fresh(format);
  fresh.Set(section, key, value);
  const IniDocument otherRules = IniDocument::Parse(fresh.Text(), other);
  if (IniDocument::CanBeSectionName(section, other.rules) &&
      IniDocument::CanBeKeyName(key, other.rules)) {
    Check(otherRules.Find(section, key) == value, "a new file reads back under both rule sets");
  }
  document.RemoveSection(section);
  Check(!document.Find(section, key), "a removed section is absent");
  Check(!IniDocument::Parse(document.Text(), format).Find(section, key),
        "a removed section is absent from the text");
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
  CheckDocument(parts[0], section, key, value, IniRules::ProfileCalls);
  CheckDocument(parts[0], section, key, value, IniRules::Plain);
  const std::vector<Probe>& others = Others();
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

  // A batch is its writes one after another: the same text, the same answer.
  const std::vector<IniWrite> writes = {
      {std::string(section), std::string(key), "first"},
      {"Main", "Count", std::string(value)},
      {std::string(section), std::nullopt, ""},
      {std::string(section), std::string(key), std::string(value)},
      {"no1", "DisplayName", std::string(value)}};
  OneFile oneByOneFile, atOnceFile;
  oneByOneFile.bytes = atOnceFile.bytes = std::string(parts[0]);
  TextIniFiles oneByOne(oneByOneFile), atOnce(atOnceFile);
  bool all = true;
  for (const IniWrite& write : writes) {
    const std::optional<std::string_view> name =
        write.key ? std::optional<std::string_view>(*write.key) : std::nullopt;
    all = oneByOne.WriteString(write.section, name, write.value, path) && all;
  }
  Check(atOnce.WriteMany(writes, path) == all && atOnceFile.bytes == oneByOneFile.bytes,
        "a batch is its writes one after another");
  return 0;
}
