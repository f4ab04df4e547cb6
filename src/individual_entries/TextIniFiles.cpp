// INI files of our own, read and written as the profile-string calls do.
//
// Format: UTF-8 text (a UTF-8 byte-order mark is accepted and kept), lines
// ending in CRLF or LF. "[name]" opens a section (the name runs to the last
// "]"), "key=value" is an entry, ";" starts a comment. Names match ignoring
// ASCII letter case and the blanks around them; only the first section of a
// name counts, and in it the first line of a key. Values lose the blanks
// around them and one pair of enclosing quotes (" or '); a value that would
// lose either is written inside double quotes, so every value reads back as
// written. A line without "=" is a key with no value: it reads as absent.
//
// A write changes only the line it concerns and keeps every other line,
// comment and blank line as it was; new lines take the file's line ending,
// CRLF in a new file (as the profile calls write it). The whole file is then
// written beside the old one and moved over it, so a failed write leaves
// the old file untouched. A read-only file, a file that cannot be read and
// texts that cannot live on one line are refused.
#include "individual_entries/TextIniFiles.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quillobe {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The characters the profile calls trim around names and values.
bool IsIniBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\x1A';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsIniBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsIniBlank(text.back())) text.remove_suffix(1);
  return text;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool HoldsLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool EnclosedInQuotes(std::string_view text) {
  return text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
         text.back() == text.front();
}

enum class LineKind { Other, Section, Entry, BareKey };

struct ParsedLine {
  LineKind kind = LineKind::Other;
  std::string_view name;   // the section or the key, trimmed
  std::string_view value;  // the entry's value as written, trimmed
};

ParsedLine ParseLine(std::string_view line) {
  const std::string_view text = Trim(line);
  if (text.empty() || text.front() == ';') return {};
  if (text.front() == '[') {
    const size_t close = text.rfind(']');
    if (close != std::string_view::npos) {
      return {LineKind::Section, Trim(text.substr(1, close - 1)), {}};
    }
  }
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos) return {LineKind::BareKey, text, {}};
  return {LineKind::Entry, Trim(text.substr(0, equals)), Trim(text.substr(equals + 1))};
}

std::string DecodeValue(std::string_view written) {
  if (EnclosedInQuotes(written)) written = written.substr(1, written.size() - 2);
  return std::string(written);
}

std::string EncodeValue(std::string_view value) {
  const bool quote = !value.empty() && (IsIniBlank(value.front()) || IsIniBlank(value.back()) ||
                                        EnclosedInQuotes(value));
  return quote ? "\"" + std::string(value) + "\"" : std::string(value);
}

// Names that read back as themselves once trimmed.
bool CanBeSectionName(std::string_view name) {
  return !name.empty() && !HoldsLineBreakOrNul(name) && name.find(']') == std::string_view::npos;
}

bool CanBeKeyName(std::string_view name) {
  return !name.empty() && !HoldsLineBreakOrNul(name) && name.find('=') == std::string_view::npos &&
         name.front() != '[' && name.front() != ';';
}

// A file as lines without their "\n" (a CR before it stays in the line).
struct IniText {
  bool byteOrderMark = false;
  std::vector<std::string> lines;
  bool endsWithLineBreak = true;

  static IniText Parse(std::string_view bytes) {
    IniText text;
    if (bytes.starts_with(kByteOrderMark)) {
      text.byteOrderMark = true;
      bytes.remove_prefix(kByteOrderMark.size());
    }
    while (!bytes.empty()) {
      const size_t end = bytes.find('\n');
      text.lines.emplace_back(bytes.substr(0, end));
      if (end == std::string_view::npos) {
        text.endsWithLineBreak = false;
        break;
      }
      bytes.remove_prefix(end + 1);
    }
    return text;
  }

  std::string Join() const {
    std::string bytes = byteOrderMark ? std::string(kByteOrderMark) : std::string();
    for (size_t i = 0; i < lines.size(); ++i) {
      bytes += lines[i];
      if (i + 1 < lines.size() || endsWithLineBreak) bytes += '\n';
    }
    return bytes;
  }

  // Before lines are added at the end: the last line gets its line break.
  void TerminateLastLine(const std::string& end) {
    if (!endsWithLineBreak && !lines.empty()) lines.back() += end;
    endsWithLineBreak = true;
  }

  // New lines end as the file's first line does; CRLF in a new file.
  std::string LineEnd() const {
    if (lines.empty() || (lines.size() == 1 && !endsWithLineBreak)) return "\r";
    return lines.front().ends_with('\r') ? "\r" : "";
  }

  // Where the first section called `name` starts (its header line).
  std::optional<size_t> FindSection(std::string_view name) const {
    for (size_t i = 0; i < lines.size(); ++i) {
      const ParsedLine parsed = ParseLine(lines[i]);
      if (parsed.kind == LineKind::Section && SameName(parsed.name, name)) return i;
    }
    return std::nullopt;
  }

  // The line after the last line of the section whose header is at `header`.
  size_t SectionEnd(size_t header) const {
    for (size_t i = header + 1; i < lines.size(); ++i) {
      if (ParseLine(lines[i]).kind == LineKind::Section) return i;
    }
    return lines.size();
  }

  // The first line of `key` in the first section called `section`.
  std::optional<size_t> FindKey(std::string_view section, std::string_view key) const {
    const std::optional<size_t> header = FindSection(section);
    if (!header) return std::nullopt;
    const size_t end = SectionEnd(*header);
    for (size_t i = *header + 1; i < end; ++i) {
      const ParsedLine parsed = ParseLine(lines[i]);
      if ((parsed.kind == LineKind::Entry || parsed.kind == LineKind::BareKey) &&
          SameName(parsed.name, key)) {
        return i;
      }
    }
    return std::nullopt;
  }

  // Sets the value; false when nothing had to change.
  bool Put(std::string_view section, std::string_view key, std::string_view value) {
    const std::string end = LineEnd();
    if (const std::optional<size_t> line = FindKey(section, key)) {
      const ParsedLine parsed = ParseLine(lines[*line]);
      if (parsed.kind == LineKind::Entry && DecodeValue(parsed.value) == value) return false;
      const bool hadCr = lines[*line].ends_with('\r');
      lines[*line] = std::string(parsed.name) + "=" + EncodeValue(value) + (hadCr ? "\r" : "");
      return true;
    }
    const std::string entry = std::string(key) + "=" + EncodeValue(value) + end;
    if (const std::optional<size_t> header = FindSection(section)) {
      // After the section's last key, so comments and blank lines that lead
      // into the next section stay with it.
      size_t after = *header + 1;
      const size_t sectionEnd = SectionEnd(*header);
      for (size_t i = *header + 1; i < sectionEnd; ++i) {
        const LineKind kind = ParseLine(lines[i]).kind;
        if (kind == LineKind::Entry || kind == LineKind::BareKey) after = i + 1;
      }
      if (after == lines.size()) TerminateLastLine(end);
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after), entry);
      return true;
    }
    TerminateLastLine(end);
    lines.push_back("[" + std::string(section) + "]" + end);
    lines.push_back(entry);
    return true;
  }

  // Removes every section called `name`; false when there was none.
  bool RemoveSection(std::string_view name) {
    bool removed = false;
    while (const std::optional<size_t> header = FindSection(name)) {
      const size_t end = SectionEnd(*header);
      // The line before the header kept its line break.
      if (end == lines.size()) endsWithLineBreak = true;
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*header),
                  lines.begin() + static_cast<std::ptrdiff_t>(end));
      removed = true;
    }
    return removed;
  }
};

std::string LowerAsciiText(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

// Section and key in one text, letter case folded; no name holds an LF.
std::string IndexKey(std::string_view section, std::string_view key) {
  return LowerAsciiText(section) + '\n' + LowerAsciiText(key);
}

// The value of each key's first line in the first section of each name
// (nullopt for a line without "="): what Find looks up.
void IndexValues(const IniText& text,
                 std::unordered_map<std::string, std::optional<std::string>>& values) {
  std::unordered_set<std::string> seenSections;
  std::optional<std::string> section;  // the section being read; none before the first
  for (const std::string& line : text.lines) {
    const ParsedLine parsed = ParseLine(line);
    if (parsed.kind == LineKind::Section) {
      std::string name = LowerAsciiText(parsed.name);
      section = seenSections.insert(name).second ? std::optional(std::move(name)) : std::nullopt;
    } else if (section && (parsed.kind == LineKind::Entry || parsed.kind == LineKind::BareKey)) {
      std::optional<std::string> value;
      if (parsed.kind == LineKind::Entry) value = DecodeValue(parsed.value);
      values.emplace(IndexKey(*section, parsed.name), std::move(value));
    }
  }
}

// GetPrivateProfileInt's reading of a value: blanks and control characters
// first, one sign, then "0x", "0o" or "0b" for another base, then digits up
// to the first that is not one, wrapping at 32 bits.
int32_t ParseProfileInt(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && static_cast<unsigned char>(text[at]) <= ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  uint32_t base = 10;
  if (text.size() - at >= 2 && text[at] == '0') {
    const char prefix = text[at + 1];
    base = prefix == 'x' ? 16 : prefix == 'o' ? 8 : prefix == 'b' ? 2 : 10;
    if (base != 10) at += 2;
  }
  uint32_t value = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      break;
    }
    if (digit >= base) break;
    value = value * base + digit;
  }
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

}  // namespace

std::optional<std::string> TextIniFiles::ReadBytes(const std::string& path) {
  std::unique_ptr<InputFile> in = files_.OpenRead(path);
  if (!in) return std::nullopt;
  std::string bytes;
  bytes.reserve(static_cast<size_t>(in->Size()));
  char chunk[65536];
  for (;;) {
    const int64_t n = in->Read(chunk, sizeof chunk);
    if (n < 0) return std::nullopt;
    if (n == 0) return bytes;
    bytes.append(chunk, static_cast<size_t>(n));
  }
}

std::optional<std::string> TextIniFiles::Find(std::string_view section, std::string_view key,
                                              const std::string& path) {
  section = Trim(section);
  key = Trim(key);
  if (section.empty() || key.empty()) return std::nullopt;
  // Reading every key of a file reads and parses it once, as long as the
  // host can tell that it has not changed since.
  const std::string stamp = files_.ChangeStamp(path);
  if (!cache_ || cache_->path != path || stamp.empty() || cache_->stamp != stamp) {
    // A file that is absent or cannot be read has no keys.
    std::optional<std::string> bytes = ReadBytes(path);
    if (!bytes) {
      cache_.reset();
      return std::nullopt;
    }
    if (!cache_ || cache_->path != path || cache_->bytes != *bytes) {
      cache_ = ReadCache{path, {}, std::move(*bytes), {}};
      IndexValues(IniText::Parse(cache_->bytes), cache_->values);
    }
    cache_->stamp = stamp;
  }
  const auto found = cache_->values.find(IndexKey(section, key));
  if (found == cache_->values.end()) return std::nullopt;
  return found->second;
}

int32_t TextIniFiles::ReadInt(std::string_view section, std::string_view key, int32_t defaultValue,
                              const std::string& path) {
  const std::optional<std::string> value = Find(section, key, path);
  // An empty value counts as absent, as with the profile calls.
  if (!value || value->empty()) return defaultValue;
  return ParseProfileInt(*value);
}

std::string TextIniFiles::ReadString(std::string_view section, std::string_view key,
                                     std::string_view defaultValue, const std::string& path) {
  std::optional<std::string> value = Find(section, key, path);
  return value ? std::move(*value) : std::string(defaultValue);
}

bool TextIniFiles::WriteString(std::string_view section, std::optional<std::string_view> key,
                               std::string_view value, const std::string& path) {
  section = Trim(section);
  if (!CanBeSectionName(section)) return false;
  if (key) {
    key = Trim(*key);
    if (!CanBeKeyName(*key) || HoldsLineBreakOrNul(value)) return false;
  }
  IniText text;
  if (const std::optional<uint32_t> attributes = files_.GetAttributes(path)) {
    if ((*attributes & (kFileAttributeReadOnly | kFileAttributeDirectory)) != 0) return false;
    // A file we cannot read is never replaced by one without its contents.
    const std::optional<std::string> bytes = ReadBytes(path);
    if (!bytes) return false;
    text = IniText::Parse(*bytes);
  } else if (!key) {
    return true;  // no file, so no section to remove
  }
  const bool changed = key ? text.Put(section, *key, value) : text.RemoveSection(section);
  if (!changed) return true;
  const std::string bytes = text.Join();
  std::unique_ptr<OutputFile> out = files_.CreateReplacing(path);
  return out && out->Write(bytes.data(), bytes.size()) && out->Commit();
}

}  // namespace quillobe
