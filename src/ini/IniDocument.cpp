// The INI document model; the format and both rule sets are described in the
// header.
#include "ini/IniDocument.h"

#include <cstdint>
#include <unordered_set>

namespace quillobe {
namespace {

// Turns INI bytes into a list of lines, each with its own line ending, and edits that list in
// place, so Parse followed directly by Text gives back the same bytes. Lookups and edits in the
// document read lines afresh through ParseLine under the format's rules; nothing parsed is stored
// beside them. Index takes a one-pass snapshot as IniValues for many lookups, and it has to agree
// with Find on which line counts. IniBatch holds such a snapshot together with notes of the
// changes made since, because the snapshot does not follow later edits.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";

// Under the plain rules a CR left inside a line is part of the text: the line "a=1\r\r\n" has the
// value "1\r" there, but "1" under the profile rules.
bool IsBlank(char c, IniRules rules) {
  if (c == ' ' || c == '\t') return true;
  return rules == IniRules::ProfileCalls &&
         (c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\x1A');
}

// What either rule set trims: the writer quotes a value with one at an end.
bool IsAnyBlank(char c) { return IsBlank(c, IniRules::ProfileCalls); }

// Bytes of multi-byte UTF-8 characters lie above 0x7F and pass unchanged, so folding byte by byte
// cannot damage them; letters outside ASCII match only in the same case.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerText(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

// Parse splits at every LF, so no parsed name holds one and the joint is unambiguous: "ab" with
// "c" cannot collide with "a" with "bc".
std::string IndexKey(std::string_view section, std::string_view key) {
  return LowerText(section) + '\n' + LowerText(key);
}

bool HoldsLineBreakOrNul(std::string_view text) {
  // The length is given because the set itself contains a NUL, at which a view made from the bare
  // literal would end.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

enum class LineKind { Other, Section, Entry, BareKey };

// Both views point into the line that was parsed and are valid only until that line's text
// changes.
struct ParsedLine {
  LineKind kind = LineKind::Other;
  std::string_view name;   // the section or the key, trimmed
  std::string_view value;  // the entry's value as written, trimmed
};

// A key without "=" still takes part in finding, replacing and placing keys, although it has no
// value.
bool IsKeyLine(LineKind kind) { return kind == LineKind::Entry || kind == LineKind::BareKey; }

ParsedLine ParseLine(std::string_view line, IniRules rules) {
  const std::string_view text = IniDocument::Trim(line, rules);
  if (text.empty() || text.front() == ';') return {};
  const bool plain = rules == IniRules::Plain;
  if (text.front() == '[') {
    // "[a]b]" names the section "a" under the plain rules and "a]b" under the profile rules. Text
    // after the closing bracket is ignored.
    const size_t close = plain ? text.find(']') : text.rfind(']');
    if (close != std::string_view::npos) {
      return {LineKind::Section, IniDocument::Trim(text.substr(1, close - 1), rules), {}};
    }
    // Without a closing bracket the plain rules skip the line, while the profile rules read on, so
    // that "[a=1" is an entry with the key "[a".
    if (plain) return {};
  }
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos)
    return plain ? ParsedLine{} : ParsedLine{LineKind::BareKey, text, {}};
  const std::string_view key = IniDocument::Trim(text.substr(0, equals), rules);
  // Under the profile rules "=5" stays an entry with an empty key; Find and Index pass over it
  // themselves.
  if (plain && key.empty()) return {};
  return {LineKind::Entry, key, IniDocument::Trim(text.substr(equals + 1), rules)};
}

// Takes off one pair of quotes at most, so a doubled pair leaves the inner one. A single quote
// character alone is shorter than a pair and stays as the value.
std::string DecodeValue(std::string_view written, IniRules rules) {
  if (written.size() >= 2 && written.back() == written.front() &&
      (written.front() == '"' || (written.front() == '\'' && rules == IniRules::ProfileCalls))) {
    written = written.substr(1, written.size() - 2);
  }
  return std::string(written);
}

// Does not know the rule set, so it quotes whatever either one would alter: 'a' is written as
// "'a'" because the profile rules would strip the single quotes. An empty value is written as
// nothing after the "=", which reads back as empty, not as absent.
std::string EncodeValue(std::string_view value) {
  const bool enclosed = value.size() >= 2 && value.front() == '\'' && value.back() == '\'';
  const bool quote = !value.empty() && (IsAnyBlank(value.front()) || IsAnyBlank(value.back()) ||
                                        value.front() == '"' || enclosed);
  return quote ? "\"" + std::string(value) + "\"" : std::string(value);
}

}  // namespace

bool IniDocument::SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::string_view IniDocument::Trim(std::string_view text, IniRules rules) {
  while (!text.empty() && IsBlank(text.front(), rules)) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back(), rules)) text.remove_suffix(1);
  return text;
}

namespace {

// Surrogate numbers are not refused but take the three-byte branch: 0xD800 becomes ED A0 80, which
// NextUtf8 accepts when it is not strict.
void AppendUtf8(uint32_t code, std::string& text) {
  if (code < 0x80) {
    text += static_cast<char>(code);
  } else if (code < 0x800) {
    text += static_cast<char>(0xC0 | (code >> 6));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    text += static_cast<char>(0xE0 | (code >> 12));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (code >> 18));
    text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// UTF-16LE as UTF-8; a surrogate without its other half gets the three bytes
// of its number, so that it is written back as it was.
std::string FromUtf16Le(std::string_view bytes) {
  std::string text;
  // An upper bound: one two-byte unit needs at most three bytes of UTF-8, and a surrogate pair
  // turns four bytes into four.
  text.reserve(bytes.size() * 3 / 2);
  auto unit = [&](size_t i) {
    // Going through unsigned char keeps a byte above 0x7F from being sign-extended into the upper
    // bits where char is signed.
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) |
           (static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8);
  };
  // A last byte without a partner is left out here; Parse keeps it in oddByte_.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const uint32_t first = unit(i);
    if (IsHighSurrogate(first) && i + 3 < bytes.size() && IsLowSurrogate(unit(i + 2))) {
      // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step after it
      // skips the second half.
      AppendUtf8(0x10000 + ((first - 0xD800) << 10) + (unit(i + 2) - 0xDC00), text);
      i += 2;
    } else {
      AppendUtf8(first, text);
    }
  }
  return text;
}

// The length of the UTF-8 sequence at `at` and its number; 0 when there is
// none there. Lone surrogates pass (FromUtf16Le makes them) unless `strict`.
size_t NextUtf8(std::string_view text, size_t at, uint32_t& code, bool strict) {
  // `at` must lie inside the text, as the lead byte is read unchecked. `code` may hold a partial
  // number when 0 is returned.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = 0;
  uint32_t minimum = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  // C0 and C1 could only start overlong forms, 80 to BF are continuation bytes, and F5 upwards
  // would exceed 0x10FFFF, so none of them is a lead byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // Refuses overlong forms: E0 80 80 has the right shape but yields 0, below the 0x800 that three
  // bytes must reach.
  if (code < minimum || code > 0x10FFFF) return 0;
  if (strict && (IsHighSurrogate(code) || IsLowSurrogate(code))) return 0;
  return length;
}

void AppendUtf16Le(std::string_view text, std::string& bytes) {
  auto put = [&](uint32_t unit) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  };
  for (size_t at = 0; at < text.size();) {
    uint32_t code = 0;
    const size_t length = NextUtf8(text, at, code, false);
    if (length == 0) {  // cannot come from a checked text; kept readable
      put(0xFFFD);
      // Moves on by one byte only, so that a valid character right after the bad byte is still
      // read.
      ++at;
      continue;
    }
    if (code >= 0x10000) {
      // The reverse of FromUtf16Le: 0x1F600 less 0x10000 is 0xF600, whose upper bits give D83D and
      // whose low ten bits give DE00.
      put(0xD800 + ((code - 0x10000) >> 10));
      put(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      put(code);
    }
    at += length;
  }
}

}  // namespace

IniDocument IniDocument::Parse(std::string_view bytes, IniFormat format) {
  IniDocument document(format);
  std::string decoded;
  if (bytes.starts_with(kByteOrderMark)) {
    document.mark_ = Mark::Utf8;
    bytes.remove_prefix(kByteOrderMark.size());
  } else if (bytes.starts_with(kUtf16LeMark)) {
    // As the profile calls keep a file they turned into UTF-16LE.
    document.mark_ = Mark::Utf16Le;
    bytes.remove_prefix(kUtf16LeMark.size());
    if (bytes.size() % 2 != 0) document.oddByte_ = bytes.back();
    decoded = FromUtf16Le(bytes);
    // From here `bytes` views `decoded`, which therefore has to live until the loop below has
    // copied the lines.
    bytes = decoded;
  }
  while (!bytes.empty()) {
    const size_t lf = bytes.find('\n');
    // Only a last line without LF gets End::None, and a CR at its end stays in its text. A file
    // ending in LF gets no extra empty line, and an empty file has no lines.
    if (lf == std::string_view::npos) {
      document.lines_.push_back({std::string(bytes), End::None});
      break;
    }
    const bool crlf = lf > 0 && bytes[lf - 1] == '\r';
    document.lines_.push_back(
        {std::string(bytes.substr(0, crlf ? lf - 1 : lf)), crlf ? End::CrLf : End::Lf});
    bytes.remove_prefix(lf + 1);
  }
  return document;
}

std::string IniDocument::Text() const {
  // Three bytes for the UTF-8 mark and two per line for CRLF, so the text is built without
  // growing.
  size_t size = 3;
  for (const Line& line : lines_) size += line.text.size() + 2;
  std::string text;
  text.reserve(size);
  if (mark_ == Mark::Utf8) text += kByteOrderMark;
  for (const Line& line : lines_) {
    text += line.text;
    if (line.end == End::CrLf) text += "\r\n";
    if (line.end == End::Lf) text += '\n';
  }
  if (mark_ != Mark::Utf16Le) return text;
  std::string bytes(kUtf16LeMark);
  bytes.reserve(2 + text.size() * 2);
  AppendUtf16Le(text, bytes);
  // The unpaired byte goes last again, even when lines were added before it.
  if (oddByte_) bytes += *oddByte_;
  return bytes;
}

// In a UTF-16LE file, bytes that are not valid UTF-8 would be written as U+FFFD and not read back
// as given, hence the strict walk. Set does not ask this itself; its caller has to.
bool IniDocument::CanStore(std::string_view text) const {
  if (!CanHoldValue(text)) return false;
  if (mark_ != Mark::Utf16Le) return true;
  for (size_t at = 0; at < text.size();) {
    uint32_t code = 0;
    const size_t length = NextUtf8(text, at, code, true);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// New lines end as the file's first line does.
IniDocument::End IniDocument::NewLineEnd() const {
  // Never returns End::None: an empty document, or one whose first line has no line break, falls
  // back to the format's ending, which is CRLF unless it is "\n".
  if (!lines_.empty() && lines_.front().end != End::None) return lines_.front().end;
  return format_.newLineEnd == "\n" ? End::Lf : End::CrLf;
}

std::optional<size_t> IniDocument::FindSection(std::string_view name) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    const ParsedLine parsed = ParseLine(lines_[i].text, format_.rules);
    if (parsed.kind == LineKind::Section && SameName(parsed.name, name)) return i;
  }
  return std::nullopt;
}

size_t IniDocument::SectionEnd(size_t header) const {
  // Any header ends the section, even one of the same name, so lines of a repeated section are
  // never taken for the first one's.
  for (size_t i = header + 1; i < lines_.size(); ++i) {
    if (ParseLine(lines_[i].text, format_.rules).kind == LineKind::Section) return i;
  }
  return lines_.size();
}

std::optional<size_t> IniDocument::FindKey(size_t header, std::string_view key) const {
  const size_t end = SectionEnd(header);
  for (size_t i = header + 1; i < end; ++i) {
    const ParsedLine parsed = ParseLine(lines_[i].text, format_.rules);
    if (IsKeyLine(parsed.kind) && SameName(parsed.name, key)) return i;
  }
  return std::nullopt;
}

std::optional<std::string> IniDocument::Find(std::string_view section, std::string_view key) const {
  const std::optional<size_t> header = FindSection(section);
  // An empty key would otherwise match a line such as "=5" under the profile rules.
  if (!header || key.empty()) return std::nullopt;
  const std::optional<size_t> line = FindKey(*header, key);
  if (!line) return std::nullopt;
  const ParsedLine parsed = ParseLine(lines_[*line].text, format_.rules);
  // The first line of a key decides: with "k" above "k=1" the key reads as absent.
  if (parsed.kind != LineKind::Entry) return std::nullopt;
  return DecodeValue(parsed.value, format_.rules);
}

IniValues IniDocument::Index() const {
  IniValues index;
  std::unordered_set<std::string> seenSections;
  std::optional<std::string> section;  // the section being read; none before the first
  for (const Line& line : lines_) {
    const ParsedLine parsed = ParseLine(line.text, format_.rules);
    if (parsed.kind == LineKind::Section) {
      std::string name = LowerText(parsed.name);
      // A repeated header clears `section`, so its keys are passed over until a header with a new
      // name comes.
      section = seenSections.insert(name).second ? std::optional(std::move(name)) : std::nullopt;
    } else if (section && IsKeyLine(parsed.kind) && !parsed.name.empty()) {
      std::optional<std::string> value;
      if (parsed.kind == LineKind::Entry) value = DecodeValue(parsed.value, format_.rules);
      // emplace keeps what is already there, so the first line of a key wins, as in FindKey. The
      // text must be built as IndexKey builds it, or IniValues::Find would miss it.
      index.values_.emplace(*section + '\n' + LowerText(parsed.name), std::move(value));
    }
  }
  return index;
}

std::optional<std::string> IniValues::Find(std::string_view section, std::string_view key) const {
  const auto found = values_.find(IndexKey(section, key));
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

IniBatch::IniBatch(const IniDocument& document) : values_(document.Index()) {
  for (const std::string& section : document.SectionNames()) sections_.insert(LowerText(section));
}

bool IniBatch::LacksSection(std::string_view section) const {
  return !sections_.contains(LowerText(section));
}

// True only when the snapshot still speaks for this key. False may also mean unknown: once a
// section is noted as removed, or a key as set, the answer stays false for this batch, even if the
// same value was set again.
bool IniBatch::Holds(std::string_view section, std::string_view key, std::string_view value) const {
  if (removed_.contains(LowerText(section)) || set_.contains(IndexKey(section, key))) return false;
  const std::optional<std::string> stored = values_.Find(section, key);
  return stored && *stored == value;
}

void IniBatch::NoteSet(std::string_view section, std::string_view key) {
  set_.insert(IndexKey(section, key));
  // The section now exists, so LacksSection must stop reporting it missing; its mark in removed_
  // stays, since the old values remain outdated.
  sections_.insert(LowerText(section));
}

void IniBatch::NoteRemoved(std::string_view section) {
  removed_.insert(LowerText(section));
  sections_.erase(LowerText(section));
}

void IniDocument::Append(std::string text, End end) {
  // The last line gets its line break first; one that ends in CR keeps it
  // only before a CRLF.
  if (!lines_.empty() && lines_.back().end == End::None) {
    // With a bare LF, "a=1\r" would become "a=1\r\n", and the CR would be read back as part of the
    // line ending.
    lines_.back().end = lines_.back().text.ends_with('\r') ? End::CrLf : end;
  }
  lines_.push_back({std::move(text), end});
}

void IniDocument::AppendSection(std::string_view section, std::string entry, End end) {
  // Puts one blank line before the new header unless the document is empty or already ends in a
  // blank line. Header and entry are always the last two lines afterwards, which SetMany relies
  // on.
  if (!lines_.empty() && !Trim(lines_.back().text, format_.rules).empty()) Append({}, end);
  Append("[" + std::string(section) + "]", end);
  Append(std::move(entry), end);
}

// Returns whether a line changed or was added. Names and value are taken as they are, so the CanBe
// and CanHold checks belong before the call.
bool IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  const End end = NewLineEnd();
  std::string entry = std::string(key) + "=" + EncodeValue(value);
  const std::optional<size_t> header = FindSection(section);
  if (!header) {
    AppendSection(section, std::move(entry), end);
    return true;
  }
  if (const std::optional<size_t> line = FindKey(*header, key)) {
    const ParsedLine parsed = ParseLine(lines_[*line].text, format_.rules);
    // Compares decoded values, so a line that already means the same keeps its quotes and spacing.
    if (parsed.kind == LineKind::Entry && DecodeValue(parsed.value, format_.rules) == value) {
      return false;
    }
    // The key keeps its spelling.
    lines_[*line].text = std::string(parsed.name) + "=" + EncodeValue(value);
    return true;
  }
  // After the section's last key, so comments and blank lines that lead into
  // the next section stay with it.
  size_t after = *header + 1;
  const size_t sectionEnd = SectionEnd(*header);
  for (size_t i = *header + 1; i < sectionEnd; ++i) {
    if (IsKeyLine(ParseLine(lines_[i].text, format_.rules).kind)) after = i + 1;
  }
  // Only the last line of a document can lack a line break, so adding at the end goes through
  // Append, while an insertion further up needs no such repair.
  if (after == lines_.size()) {
    Append(std::move(entry), end);
  } else {
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(after), {std::move(entry), end});
  }
  return true;
}

std::vector<std::string> IniDocument::SectionNames() const {
  std::vector<std::string> names;
  for (const Line& line : lines_) {
    const ParsedLine parsed = ParseLine(line.text, format_.rules);
    if (parsed.kind == LineKind::Section) names.emplace_back(parsed.name);
  }
  return names;
}

// Gives the result of calling Set for each pair in turn, but finds the section and reads its keys
// only once. An empty list changes nothing and creates no section.
bool IniDocument::SetMany(std::string_view section,
                          std::span<const std::pair<std::string, std::string>> values,
                          bool absent) {
  if (values.empty()) return false;
  // With fewer than two lines the first line's end, which new lines take,
  // may change with the first value; after it, it stays.
  if (lines_.size() < 2) {
    const bool changed = Set(section, values[0].first, values[0].second);
    // Set has left at least two lines, so this goes one level deep. The call stands before
    // `changed` because the other order would skip the remaining values once the first had changed
    // something. `absent` is not passed on, as the section now exists.
    return SetMany(section, values.subspan(1)) || changed;
  }
  const End end = NewLineEnd();
  // `absent` must be true only if there is no such section: a second one would be appended
  // otherwise, and Find reads just the first.
  std::optional<size_t> header = absent ? std::nullopt : FindSection(section);
  size_t first = 0;
  if (!header) {
    AppendSection(section, values[0].first + "=" + EncodeValue(values[0].second), end);
    header = lines_.size() - 2;
    first = 1;
  }
  // Where each key of the section is, and where new keys go: after its last.
  std::unordered_map<std::string, size_t> keyLines;
  const size_t sectionEnd = SectionEnd(*header);
  size_t after = *header + 1;
  for (size_t i = *header + 1; i < sectionEnd; ++i) {
    const ParsedLine parsed = ParseLine(lines_[i].text, format_.rules);
    if (!IsKeyLine(parsed.kind)) continue;
    after = i + 1;
    // Keeps the first line of a repeated key, the one Find reads.
    keyLines.emplace(LowerText(parsed.name), i);
  }
  // New keys wait in `added` (their places there marked past the lines).
  std::vector<Line> added;
  bool changed = first == 1;
  for (size_t v = first; v < values.size(); ++v) {
    const auto& [key, value] = values[v];
    const auto found = keyLines.find(LowerText(key));
    if (found == keyLines.end()) {
      // The last line gets its line break when the first new key follows
      // it, from its text as it is then (a later rewrite may drop a CR).
      if (added.empty() && after == lines_.size() && lines_.back().end == End::None) {
        lines_.back().end = lines_.back().text.ends_with('\r') ? End::CrLf : end;
      }
      // Positions from lines_.size() upwards stand for entries of `added`: with 10 lines the third
      // new key gets 12, meaning added[2]. A key given twice thus rewrites its waiting line.
      // lines_ must not change size inside this loop.
      keyLines.emplace(LowerText(key), lines_.size() + added.size());
      added.push_back({key + "=" + EncodeValue(value), end});
      changed = true;
      continue;
    }
    Line& line = found->second < lines_.size() ? lines_[found->second]
                                               : added[found->second - lines_.size()];
    const ParsedLine parsed = ParseLine(line.text, format_.rules);
    if (parsed.kind == LineKind::Entry && DecodeValue(parsed.value, format_.rules) == value) {
      continue;
    }
    // parsed.name points into the text being replaced; the new string is complete before it is
    // assigned.
    line.text = std::string(parsed.name) + "=" + EncodeValue(value);
    changed = true;
  }
  if (added.empty()) return changed;
  if (after == lines_.size()) {
    for (Line& line : added) Append(std::move(line.text), line.end);
  } else {
    // One insertion keeps the new keys in the order given and shifts the following lines only
    // once.
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(after),
                  std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
  }
  return changed;
}

bool IniDocument::RemoveSection(std::string_view name) {
  bool removed = false;
  // Repeats until no section of the name is left, since a second one would otherwise become the
  // first and its keys would start to count. The search starts afresh because erasing shifts the
  // line numbers. Comments up to the next header go too.
  while (const std::optional<size_t> header = FindSection(name)) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(SectionEnd(*header)));
    removed = true;
  }
  return removed;
}

bool IniDocument::RemoveKey(std::string_view section, std::string_view key) {
  const std::optional<size_t> header = FindSection(section);
  if (!header || key.empty()) return false;
  const std::optional<size_t> line = FindKey(*header, key);
  if (!line) return false;
  // Removes just the key's first line: with "k=1" and "k=2" in the section, the key reads as "2"
  // afterwards.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*line));
  return true;
}

bool IniDocument::HasKeys(std::string_view section) const {
  const std::optional<size_t> header = FindSection(section);
  if (!header) return false;
  const size_t end = SectionEnd(*header);
  for (size_t i = *header + 1; i < end; ++i) {
    if (IsKeyLine(ParseLine(lines_[i].text, format_.rules).kind)) return true;
  }
  return false;
}

bool IniDocument::CanBeSectionName(std::string_view name, IniRules rules) {
  // Blanks at either end would be trimmed on reading, so the name would come back different. A "]"
  // is refused under both rule sets, though only the plain rules would end the name at it.
  return !name.empty() && Trim(name, rules).size() == name.size() && !HoldsLineBreakOrNul(name) &&
         name.find(']') == std::string_view::npos;
}

bool IniDocument::CanBeKeyName(std::string_view name, IniRules rules) {
  if (name.empty() || Trim(name, rules).size() != name.size() || HoldsLineBreakOrNul(name) ||
      name.find('=') != std::string_view::npos) {
    return false;
  }
  // Such a line could be read as something else: the key "[a" with the value "b]" would give
  // "[a=b]", a section header, and a leading ";" makes a comment.
  if (name.front() == '[' || name.front() == ';') return false;
  return rules != IniRules::Plain || name.front() != '#';
}

// Blanks and quotes need no refusal, as EncodeValue protects them; a line break would split the
// entry in two.
bool IniDocument::CanHoldValue(std::string_view value) { return !HoldsLineBreakOrNul(value); }

}  // namespace quillobe
