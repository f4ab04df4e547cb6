// INI files of our own, read and written as the profile-string calls do.
//
// The text is an IniDocument read by the profile calls' rules (see
// ini/IniDocument.h): UTF-8 (a byte-order mark is kept; other bytes, code
// page 932 say, are kept as they are) or UTF-16LE with its byte-order mark
// (only UTF-8 texts are written into it), lines ending in CRLF or LF, each
// line kept with its own ending; new lines take the file's line ending, CRLF
// in a new file (as the profile calls write it). Every value reads back as
// written.
//
// A write, or a batch of them, changes only the lines it concerns (a value
// already stored is found in the file's index, not searched for). The whole
// file is then written once
// beside the old one and moved over it, so a failed write leaves the old
// file untouched. A read-only file, a file that cannot be read and texts
// that cannot live on one line are refused.
#include "ini/TextIniFiles.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillobe {
namespace {

constexpr IniFormat kFormat{IniRules::ProfileCalls, "\r\n"};

std::string_view Trim(std::string_view text) {
  return IniDocument::Trim(text, IniRules::ProfileCalls);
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
      IniValues values = IniDocument::Parse(*bytes, kFormat).Index();
      cache_ = ReadCache{path, {}, std::move(*bytes), std::move(values)};
    }
    cache_->stamp = stamp;
  }
  return cache_->values.Find(section, key);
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
  const IniWrite write{std::string(section), key ? std::optional<std::string>(*key) : std::nullopt,
                       std::string(value)};
  return WriteMany({&write, 1}, path);
}

bool TextIniFiles::WriteMany(std::span<const IniWrite> writes, const std::string& path) {
  IniDocument text(kFormat);
  if (const std::optional<uint32_t> attributes = files_.GetAttributes(path)) {
    if ((*attributes & (kFileAttributeReadOnly | kFileAttributeDirectory)) != 0) return false;
    // A file we cannot read is never replaced by one without its contents.
    const std::optional<std::string> bytes = ReadBytes(path);
    if (!bytes) return false;
    text = IniDocument::Parse(*bytes, kFormat);
  }
  IniBatch batch(text);
  bool all = true, changed = false;
  // The changed values of one section, set together.
  std::string section;
  bool absent = false;
  std::vector<std::pair<std::string, std::string>> values;
  const auto setValues = [&] {
    changed = text.SetMany(section, values, absent) || changed;
    values.clear();
  };
  for (const IniWrite& write : writes) {
    const std::string_view name = Trim(write.section);
    if (!IniDocument::CanBeSectionName(name, kFormat.rules)) {
      all = false;
      continue;
    }
    if (!values.empty() && (!write.key || !IniDocument::SameName(name, section))) setValues();
    if (!write.key) {
      changed = text.RemoveSection(name) || changed;
      batch.NoteRemoved(name);
      continue;
    }
    const std::string_view key = Trim(*write.key);
    if (!IniDocument::CanBeKeyName(key, kFormat.rules) || !text.CanStore(name) ||
        !text.CanStore(key) || !text.CanStore(write.value)) {
      all = false;
      continue;
    }
    if (batch.Holds(name, key, write.value)) continue;
    if (values.empty()) {
      section = name;
      absent = batch.LacksSection(name);
    }
    values.emplace_back(key, write.value);
    batch.NoteSet(name, key);
  }
  if (!values.empty()) setValues();
  if (!changed) return all;
  const std::string bytes = text.Text();
  std::unique_ptr<OutputFile> out = files_.CreateReplacing(path);
  return out && out->Write(bytes.data(), bytes.size()) && out->Commit() && all;
}

}  // namespace quillobe
