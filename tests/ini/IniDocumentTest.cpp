// The INI document both stores use: a text reads back byte for byte, each
// rule set reads what files already stored hold, one writer's output reads
// back under both, and new lines follow the file's own line ending.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ini/IniDocument.h"

namespace quillobe {
namespace {

// A format joins a rule set with the line end for text that has none of its own yet. Once a file
// contains line ends, those take precedence.
constexpr IniFormat kProfile{IniRules::ProfileCalls, "\r\n"};
constexpr IniFormat kPlain{IniRules::Plain, "\n"};

// An absent key must not compare equal to an empty value, so it gets a text of its own.
std::string Show(const std::optional<std::string>& value) { return value.value_or("<absent>"); }

TEST(IniDocument, EveryTextReadsBackByteForByte) {
  // The texts with NUL bytes are built with an explicit length, because a string made from the
  // pointer alone would end at the first NUL.
  const std::string texts[] = {
      "",
      "[s]\r\nk=v\r\n",
      "[s]\nk=v",
      "\xEF\xBB\xBF[s]\r\nk=v\n\r\n\n; note\r",
      "[s]\rk=v\r\r\n  \t\n",
      std::string("\x00\xFF\xFE[\x01=\x02\n\xC3\x28", 10),
      // Code page 932: "[表示]" and a value whose second byte is "]".
      "[\x95\x5C\x8E\xA6]\r\nk=\x81\x5D\r\n",
      // UTF-16LE: "[s]\r\nk=", a pair, a lone high and a lone low surrogate,
      // a NUL, and an odd last byte.
      std::string("\xFF\xFE[\0s\0]\0\r\0\n\0k\0=\0\x3D\xD8\x00\xDE\x00\xD8x\0\x00\xDC\0\0\x41", 29),
  };
  for (const std::string& text : texts) {
    for (const IniFormat format : {kProfile, kPlain}) {
      // Parsing and writing out without a Set in between must not tidy anything: bare CRs, invalid
      // UTF-8 and an odd last byte come back as they were.
      EXPECT_EQ(IniDocument::Parse(text, format).Text(), text);
    }
  }
}

// Where the two rule sets differ, each reads what its store has always read.
TEST(IniDocument, EachRuleSetReadsItsStoredFilesAsBefore) {
  // The header "[a]b]" names "a]b" under the profile rules, which run to the last bracket, and "a"
  // under the plain rules, which stop at the first. A bare "k" hides a later "k=later" from the
  // profile rules, while the plain rules pass over it.
  const struct {
    const char* file;
    const char* section;
    const char* key;
    const char* profile;
    const char* plain;
  } cases[] = {
      {"[s]\nk='a'\n", "s", "k", "a", "'a'"},
      {"[s]\nk=a\v\n", "s", "k", "a", "a\v"},
      {"[s]\nk=\" a \"\n", "s", "k", " a ", " a "},
      {"[s]\nk=v\r\r\n", "s", "k", "v", "v\r"},
      {"[a]b]\nk=x\n", "a]b", "k", "x", "<absent>"},
      {"[a]b]\nk=x\n", "a", "k", "<absent>", "x"},
      {"[s]\nk\nk=later\n", "s", "k", "<absent>", "later"},
      {"[s]\n[broken=1\nk=x\n", "s", "k", "x", "x"},
      {"[s]\n; k=x\n#k=y\n", "s", "#k", "y", "y"},
      {"[s]\r\nk=v\r\n[S]\r\nk=w\r\n", "S", "k", "v", "v"},
      // Code page 932 bytes are text like any other: "表示‐" ends in "]".
      {"[no1]\r\nDisplayName=\x95\x5C\x8E\xA6\x81\x5D\r\n", "NO1", "displayname",
       "\x95\x5C\x8E\xA6\x81\x5D", "\x95\x5C\x8E\xA6\x81\x5D"},
  };
  for (const auto& c : cases) {
    const IniDocument profile = IniDocument::Parse(c.file, kProfile);
    const IniDocument plain = IniDocument::Parse(c.file, kPlain);
    EXPECT_EQ(Show(profile.Find(c.section, c.key)), c.profile) << c.file;
    // The index is a second way to look up the same document and has to agree with the direct
    // search.
    EXPECT_EQ(Show(profile.Index().Find(c.section, c.key)), c.profile) << c.file;
    EXPECT_EQ(Show(plain.Find(c.section, c.key)), c.plain) << c.file;
    EXPECT_EQ(Show(plain.Index().Find(c.section, c.key)), c.plain) << c.file;
  }
}

TEST(IniDocument, WhatEitherWritesReadsBackUnderBoth) {
  // These are values that a careless writer would lose: blanks and control characters at the ends,
  // quotes, and first characters that look like a section or a comment.
  const char* values[] = {"",      " a ", "\ta", "a\v",     "\x1A", "\"", "\"a",     "a\"",
                          "\"a\"", "'a'", "'",   "a=b ; c", "[x]",  "#x", "夕焼け　"};
  for (const IniFormat writer : {kProfile, kPlain}) {
    IniDocument document(writer);
    for (const char* value : values) {
      // Set returns false when nothing changes, so false is accepted only if the document already
      // holds the value.
      ASSERT_TRUE(document.Set("s", "k", value) || document.Find("s", "k") == value) << value;
      const std::string text = document.Text();
      for (const IniFormat reader : {kProfile, kPlain}) {
        // The writer must meet the needs of both readers. Written bare, 'a' would keep its quotes
        // under the plain rules but lose them under the profile rules.
        EXPECT_EQ(Show(IniDocument::Parse(text, reader).Find("s", "k")), value) << text;
      }
    }
  }
}

TEST(IniDocument, NewLinesFollowTheFilesLineEnding) {
  const struct {
    const char* rule;
    IniFormat format;
    const char* before;
    const char* key;
    // For "k=0\r" the added line end is CR LF even though the file uses LF. A lone LF would join
    // with the value's CR into one CRLF, and the value would read back without its CR.
    const char* after;
  } cases[] = {
      {"a new settings file", kPlain, "", "k", "[s]\nk=1\n"},
      {"a new profile file", kProfile, "", "k", "[s]\r\nk=1\r\n"},
      {"a CRLF settings file stays CRLF", kPlain, "[s]\r\nk=0\r\n", "n", "[s]\r\nk=0\r\nn=1\r\n"},
      {"an LF line keeps its end in a CRLF file", kPlain, "[s]\r\nk=0\n[t]\r\n", "k",
       "[s]\r\nk=1\n[t]\r\n"},
      {"a last line gets a line end", kPlain, "[s]\nk=0", "n", "[s]\nk=0\nn=1\n"},
      {"a last line's own CR stays its own", kPlain, "[s]\nk=0\r", "n", "[s]\nk=0\r\r\nn=1\n"},
      {"a new key goes before a comment leading into the next section", kPlain,
       "[s]\nk=0\n; the next one\n[t]\n", "n", "[s]\nk=0\nn=1\n; the next one\n[t]\n"},
      {"no second blank line before a new section", kPlain, "[t]\nx=1\n\n", "k",
       "[t]\nx=1\n\n[s]\nk=1\n"},
      {"a file of one line without its line end, then a new section", kProfile, "k=0", "k",
       "k=0\r\n\r\n[s]\r\nk=1\r\n"},
      {"the same in a settings file", kPlain, "[t]", "k", "[t]\n\n[s]\nk=1\n"},
  };
  for (const auto& c : cases) {
    IniDocument document = IniDocument::Parse(c.before, c.format);
    EXPECT_TRUE(document.Set("s", c.key, "1")) << c.rule;
    EXPECT_EQ(document.Text(), c.after) << c.rule;
  }
}

TEST(IniDocument, SettingManyValuesAtOnceIsSettingThemOneAfterAnother) {
  const char* texts[] = {
      "",
      "k=0",
      "[s]\r",
      "[s]",
      "[s]\nk=0\n",
      "[t]\nx=1\n[s]\nk=0\n; leads into u\n[u]\ny=2",
      "[S]\r\nK=0\r\nbare\r\n[s]\r\nk=copy\r\n",
      "; only a comment\n\n",
      "[s]\nk=0\r",
  };
  // "n" comes twice and "K" is "k" in another case, so a batch has to let the later value win. The
  // reversed list makes the other one win.
  const std::vector<std::pair<std::string, std::string>> values = {
      {"k", "1"}, {"n", "new"}, {"bare", "b"}, {"n", "again"}, {"K", "0"}, {"m", " blanks "}};
  const std::vector<std::pair<std::string, std::string>> reversed(values.rbegin(), values.rend());
  for (const IniFormat format : {kProfile, kPlain}) {
    for (const char* text : texts) {
      for (const auto* order : {&values, &reversed}) {
        // Starting from a count of 0 includes the empty batch, which must report no change and
        // leave the text alone.
        for (size_t count = 0; count <= order->size(); ++count) {
          const std::span<const std::pair<std::string, std::string>> some(order->data(), count);
          IniDocument oneByOne = IniDocument::Parse(text, format);
          bool changed = false;
          // Set stands first in the condition so that it still runs once changed is true.
          for (const auto& [key, value] : some) changed = oneByOne.Set("s", key, value) || changed;
          IniDocument atOnce = IniDocument::Parse(text, format);
          EXPECT_EQ(atOnce.SetMany("s", some), changed) << text << " " << count;
          EXPECT_EQ(atOnce.Text(), oneByOne.Text()) << text << " " << count;
        }
      }
    }
  }
  // A section known to be missing is not searched for.
  IniDocument known = IniDocument::Parse("[t]\nx=1\n", kPlain);
  // The third argument says that the section is missing, which is true here: the text holds only
  // [t].
  EXPECT_TRUE(known.SetMany("s", values, true));
  // "k" is set to 1 and later to 0 through "K", yet keeps its first spelling and place. "n"
  // likewise stays second with its last value, and the blanks around the last value are kept by
  // quotes.
  EXPECT_EQ(known.Text(), "[t]\nx=1\n\n[s]\nk=0\nn=again\nbare=b\nm=\" blanks \"\n");
}

TEST(IniDocument, NamesThatWouldNotReadBackAreRefused) {
  for (const char* name : {"", " k", "k\t", "a=b", "[k", ";k", "a\nb"}) {
    EXPECT_FALSE(IniDocument::CanBeKeyName(name, kProfile.rules)) << name;
    EXPECT_FALSE(IniDocument::CanBeKeyName(name, kPlain.rules)) << name;
  }
  EXPECT_TRUE(IniDocument::CanBeKeyName("#k", kProfile.rules));
  EXPECT_FALSE(IniDocument::CanBeKeyName("#k", kPlain.rules))
      << "earlier versions read it as a comment";
  // The profile rules trim a vertical tab like a blank, so this name would read back as "k". The
  // plain rules keep the character.
  EXPECT_FALSE(IniDocument::CanBeKeyName("k\v", kProfile.rules));
  EXPECT_TRUE(IniDocument::CanBeKeyName("k\v", kPlain.rules));
  for (const char* name : {"", "a]", " s", "a\rb"}) {
    EXPECT_FALSE(IniDocument::CanBeSectionName(name, kProfile.rules)) << name;
    EXPECT_FALSE(IniDocument::CanBeSectionName(name, kPlain.rules)) << name;
  }
  // The length is given because a view made from the pointer alone would end before the NUL and
  // test just "a".
  EXPECT_FALSE(IniDocument::CanHoldValue(std::string_view("a\0b", 3)));
}

}  // namespace
}  // namespace quillobe
