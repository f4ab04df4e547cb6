// One INI text as lines: what our INI files and the Linux settings file are
// both read into, changed in and written back from.
//
// Every line is kept as it was, with its own line ending (LF, CRLF, or none
// on a last line), so a text reads back byte for byte and a change touches
// only the lines it concerns: comments, blank lines and lines no one
// understands stay. A UTF-8 byte-order mark is kept; other bytes (code page
// 932 text, say) are kept as they are. A file that starts with the UTF-16LE
// byte-order mark (as the profile calls write one whose texts do not fit the
// code page) is read as UTF-16LE and written back so, unit for unit.
//
// "[name]" opens a section, "key=value" is an entry, a line starting with ";"
// is a comment. Names match ignoring ASCII letter case; only the first
// section of a name counts, and in it the first line of a key. How blanks,
// quotes and lines without "=" are read depends on the rules (below): files
// already stored rely on each.
//
// One writer serves both rules: a value that either would change (blanks at
// an end, a leading double quote, enclosing quotes) is written inside double
// quotes, and both drop one such pair again.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quillobe {

enum class IniRules {
  // As the profile-string calls read: names and values lose blanks, tabs,
  // CR, LF, VT, FF and ^Z around them and one pair of enclosing " or '; a
  // section name runs to the last "]"; a line without "=" is a key without a
  // value, which reads as absent.
  ProfileCalls,
  // The settings file's own: only blanks and tabs are trimmed, only a pair
  // of " is dropped, a section name runs to the first "]", and a line without
  // "=" is no key. Keys may not start with "#", which earlier versions read
  // as a comment.
  Plain,
};

struct IniFormat {
  IniRules rules = IniRules::ProfileCalls;
  // The line ending of a file that has none of its own yet.
  std::string_view newLineEnd = "\r\n";
};

// Every key's value of one text, each found at once: for reading a whole file
// key by key.
class IniValues {
 public:
  // The value; nullopt when the key is absent (or has no "=").
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;

 private:
  friend class IniDocument;
  // Lower-case "section\nkey" (no name holds an LF) to the value.
  std::unordered_map<std::string, std::optional<std::string>> values_;
};

class IniDocument;

// What a batch of writes to one document needs to tell a value already
// stored without searching the lines for it: the values as the text was
// read, and the names the batch has changed since.
class IniBatch {
 public:
  explicit IniBatch(const IniDocument& document);
  // True when the key holds `value` and has held it since the text was read.
  bool Holds(std::string_view section, std::string_view key, std::string_view value) const;
  void NoteSet(std::string_view section, std::string_view key);
  void NoteRemoved(std::string_view section);
  // True when the text holds no section of that name now.
  bool LacksSection(std::string_view section) const;

 private:
  IniValues values_;
  std::unordered_set<std::string> set_, removed_, sections_;
};

class IniDocument {
 public:
  explicit IniDocument(IniFormat format = {}) : format_(format) {}
  static IniDocument Parse(std::string_view bytes, IniFormat format);
  // The text again, every line as it was read or changed.
  std::string Text() const;

  // The value of `key` in the section; nullopt when absent.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;
  IniValues Index() const;
  // The names of the sections, in their order (duplicates included).
  std::vector<std::string> SectionNames() const;

  // Sets the value (names and value must pass the checks below); false when
  // it already was that value, so nothing changed. An existing line is
  // rewritten in place; a new key follows its section's last key; a new
  // section goes at the end, after a blank line.
  bool Set(std::string_view section, std::string_view key, std::string_view value);
  // Sets every value of one section as Set would one after another, in
  // one pass over the lines instead of a search of them for each value; false
  // when none changed. `absent` says the section is known to be missing,
  // so that it is not searched for either.
  bool SetMany(std::string_view section,
               std::span<const std::pair<std::string, std::string>> values, bool absent = false);
  // Removes every section called `name` with its lines; false when there
  // was none.
  bool RemoveSection(std::string_view name);
  // Removes the key's line from the section; false when it was not there.
  bool RemoveKey(std::string_view section, std::string_view key);
  // Whether the section is there with at least one key.
  bool HasKeys(std::string_view section) const;

  // Names and values that read back as themselves.
  static bool CanBeSectionName(std::string_view name, IniRules rules);
  static bool CanBeKeyName(std::string_view name, IniRules rules);
  static bool CanHoldValue(std::string_view value);
  // Whether a name or value can be written into this text: one that can be
  // held, and in a UTF-16LE file only UTF-8.
  bool CanStore(std::string_view text) const;

  // Whether two names are the same, ignoring ASCII letter case.
  static bool SameName(std::string_view a, std::string_view b);
  // The text without the blanks the rules trim around names.
  static std::string_view Trim(std::string_view text, IniRules rules);

 private:
  enum class End : unsigned char { None, Lf, CrLf };
  struct Line {
    std::string text;  // without its line ending
    End end = End::None;
  };

  End NewLineEnd() const;
  std::optional<size_t> FindSection(std::string_view name) const;
  size_t SectionEnd(size_t header) const;
  // The first line of `key` in the section whose header is at `header`.
  std::optional<size_t> FindKey(size_t header, std::string_view key) const;
  void Append(std::string text, End end);
  // A new section at the end, after a blank line, with its first entry.
  void AppendSection(std::string_view section, std::string entry, End end);

  enum class Mark : unsigned char { None, Utf8, Utf16Le };

  IniFormat format_;
  Mark mark_ = Mark::None;
  std::optional<char> oddByte_;  // a UTF-16LE file's last byte that makes no unit
  std::vector<Line> lines_;
};

}  // namespace quillobe
