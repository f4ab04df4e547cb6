// Our own INI files on the in-memory host: how a file is read, what a write
// changes and keeps, and that a write that cannot be made changes nothing.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "ini/TextIniFiles.h"
#include "platform/memory/MemoryHost.h"

namespace quillobe {
namespace {

constexpr const char* kFolder = "C:\\Quillobe\\individual";
constexpr const char* kPath = "C:\\Quillobe\\individual\\individuals.ini";
// Passed as the default, this text shows that the default was used, which an empty string could
// not show.
constexpr const char* kAbsent = "<default>";

class TextIniFilesTest : public testing::Test {
 protected:
  // The folder is there from the start but the file is not. A write can create the file; it does
  // not create a folder.
  void SetUp() override { files.AddFolder(kFolder); }

  void Given(const std::string& text) { files.AddFile(kPath, text); }
  std::string Bytes() const {
    // The bytes come from the file system and not through the INI object, so a copy kept in memory
    // cannot hide a wrong write.
    const std::vector<uint8_t>* bytes = files.Bytes(kPath);
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<no file>";
  }
  std::string Read(std::string_view section, std::string_view key) {
    return ini.ReadString(section, key, kAbsent, kPath);
  }

  // The file system must be declared before the INI object, since members are built in this order
  // and the second is built on the first.
  MemoryFileSystem files;
  TextIniFiles ini{files};
};

TEST_F(TextIniFilesTest, ReadsAsTheProfileCallsDo) {
  // The first match settles a lookup. With [s], [t] and [S] in one file, a key that stands only in
  // [S] is absent, because the search ends with the first section of that name. In the same way a
  // bare "k" is found first and hides "k=later".
  const struct {
    const char* rule;
    const char* file;
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"a plain entry", "[Main]\r\nCount=3\r\n", "Main", "Count", "3"},
      {"an absent key", "[Main]\r\nCount=3\r\n", "Main", "Other", kAbsent},
      {"an absent section", "[Main]\r\nCount=3\r\n", "no1", "Count", kAbsent},
      {"names ignore letter case and blanks", "[ MAIN ]\r\n  count  =  3  \r\n", " main ", "COUNT ",
       "3"},
      {"the first section of a name counts", "[s]\r\na=1\r\n[t]\r\n[S]\r\nb=2\r\n", "s", "b",
       kAbsent},
      {"the first line of a key counts", "[s]\r\nk=first\r\nK=second\r\n", "s", "k", "first"},
      {"an empty value is a value", "[s]\r\nk=\r\n", "s", "k", ""},
      {"a key without = reads as absent", "[s]\r\nk\r\nk=later\r\n", "s", "k", kAbsent},
      {"double quotes around the value go", "[s]\r\nk=\" a b \"\r\n", "s", "k", " a b "},
      {"single quotes around the value go", "[s]\r\nk='a'\r\n", "s", "k", "a"},
      {"only one pair of quotes goes", "[s]\r\nk=\"\"a\"\"\r\n", "s", "k", "\"a\""},
      {"an unmatched quote stays", "[s]\r\nk=\"a\r\n", "s", "k", "\"a"},
      {"a lone quote stays", "[s]\r\nk=\"\r\n", "s", "k", "\""},
      {"= and ; inside a value stay", "[s]\r\nk=a=b ; c\r\n", "s", "k", "a=b ; c"},
      {"a ; line is a comment", "[s]\r\n;k=x\r\n", "s", ";k", kAbsent},
      {"a # line is an entry", "[s]\r\n#k=x\r\n", "s", "#k", "x"},
      {"keys before any section belong to none", "k=x\r\n[s]\r\n", "s", "k", kAbsent},
      {"a section name runs to its last ]", "[a]b] ; note\r\nk=x\r\n", "a]b", "k", "x"},
      {"a [ line without ] is no section", "[s]\r\n[broken=1\r\nk=x\r\n", "s", "k", "x"},
      {"LF line ends", "[s]\nk=x\n", "s", "k", "x"},
      {"a byte-order mark before the first line", "\xEF\xBB\xBF[s]\r\nk=x\r\n", "s", "k", "x"},
      {"no line break at the end", "[s]\r\nk=x", "s", "k", "x"},
      {"UTF-8 text", "[no1]\r\nDisplayName=夕焼け　空\r\n", "no1", "DisplayName", "夕焼け　空"},
  };
  for (const auto& c : cases) {
    // The cases share one path, so they also depend on the reader noticing that the file was
    // replaced.
    Given(c.file);
    EXPECT_EQ(Read(c.section, c.key), c.expected) << c.rule;
  }
  files.DeleteFile(kPath);
  EXPECT_EQ(Read("Main", "Count"), kAbsent) << "no file";
}

TEST_F(TextIniFilesTest, ValuesReadBackWhole) {
  // The 300 characters must come back without being cut to some buffer's length.
  const std::string longName(300, 'x');
  Given("[no1]\r\nDisplayName=" + longName + "\r\n");
  EXPECT_EQ(Read("no1", "DisplayName"), longName);
}

TEST_F(TextIniFilesTest, ReadsSeeEveryChangeOfTheFile) {
  Given("[no1]\r\nDisplayName=a\r\n");
  EXPECT_EQ(Read("no1", "DisplayName"), "a");
  // The new text has the same length as the old one, so a check of the file's size alone would
  // miss the change.
  Given("[no1]\r\nDisplayName=b\r\n");
  EXPECT_EQ(Read("no1", "DisplayName"), "b") << "changed by another program";
  ASSERT_TRUE(ini.WriteString("no1", std::string_view("DisplayName"), "c", kPath));
  EXPECT_EQ(Read("no1", "DisplayName"), "c");
  files.AddFile(std::string(kFolder) + "\\other.ini", "[no1]\r\nDisplayName=other\r\n");
  EXPECT_EQ(ini.ReadString("no1", "DisplayName", "", std::string(kFolder) + "\\other.ini"),
            "other");
  // Reading the first file again after the other one shows that content kept for one path is not
  // handed out for another.
  EXPECT_EQ(Read("no1", "DisplayName"), "c") << "each file its own";
  files.DeleteFile(kPath);
  EXPECT_EQ(Read("no1", "DisplayName"), kAbsent) << "deleted";
}

TEST_F(TextIniFilesTest, ReadIntFollowsGetPrivateProfileInt) {
  // Parsing takes an optional sign and then digits up to the first character that does not fit:
  // "12abc" gives 12 and "abc" gives 0. The prefixes 0x, 0o and 0b choose the base in lower case
  // only, so "0X1F" stops after its zero.
  const struct {
    const char* value;
    // Values too large for 32 bits wrap instead of stopping at the limit: 4294967297 is 2^32 + 1
    // and gives 1, and 2147483648 is 2^31 and gives INT_MIN.
    int32_t expected;
  } cases[] = {
      {"12", 12},
      {"+5", 5},
      {"-7", -7},
      {"012", 12},
      {"12abc", 12},
      {"1 2", 1},
      {"abc", 0},
      {"- 3", 0},
      {"+-3", 0},
      {"0x1F", 31},
      {"0X1F", 0},
      {"0o17", 15},
      {"0b101", 5},
      {"0x", 0},
      {"\" 42\"", 42},
      {"4294967297", 1},
      {"2147483648", INT_MIN},
      {"-2147483649", INT_MAX},
      {"", 77},
      {"\"\"", 77},
  };
  for (const auto& c : cases) {
    Given(std::string("[Main]\r\nCount=") + c.value + "\r\n");
    // The default 77 stands in for an empty value, quoted or not. Text that is no number gives 0
    // and not the default.
    EXPECT_EQ(ini.ReadInt("Main", "Count", 77, kPath), c.expected) << "value [" << c.value << "]";
  }
  Given("[Main]\r\nCount\r\n");
  EXPECT_EQ(ini.ReadInt("Main", "Count", 77, kPath), 77) << "a key without =";
  EXPECT_EQ(ini.ReadInt("Main", "Other", -1, kPath), -1) << "an absent key";
}

TEST_F(TextIniFilesTest, WritesChangeOnlyTheirLine) {
  // The expected text is the whole file, so a case also fails when a write disturbs a comment, a
  // blank line or another section. Only the written line is tidied: "  COUNT = 1  " becomes
  // "COUNT=2", with its spelling kept and its blanks gone.
  const struct {
    const char* rule;
    const char* before;  // nullptr: no file
    const char* section;
    const char* key;
    // A value that itself begins and ends with quotes gets an outer pair, because reading removes
    // one pair. Stored bare, 'a' would come back as a.
    const char* value;
    const char* after;
  } cases[] = {
      {"a new file, with CRLF", nullptr, "Main", "Count", "1", "[Main]\r\nCount=1\r\n"},
      {"replacing keeps the key's spelling and the other lines",
       "; made by hand\r\n[main]\r\n  COUNT = 1  \r\n\r\n[no1]\r\nx=y\r\n", "Main", "Count", "2",
       "; made by hand\r\n[main]\r\nCOUNT=2\r\n\r\n[no1]\r\nx=y\r\n"},
      {"a new key follows the section's last key",
       "[no1]\r\nDisplayName=a\r\n\r\n; the next one\r\n[no2]\r\n", "no1", "FileName", "no1.bmp",
       "[no1]\r\nDisplayName=a\r\nFileName=no1.bmp\r\n\r\n; the next one\r\n[no2]\r\n"},
      {"a new section goes at the end, after a blank line", "[Main]\r\nCount=1\r\n", "no1",
       "DisplayName", "a", "[Main]\r\nCount=1\r\n\r\n[no1]\r\nDisplayName=a\r\n"},
      {"an LF file stays LF", "[Main]\nCount=1\n", "no1", "DisplayName", "a",
       "[Main]\nCount=1\n\n[no1]\nDisplayName=a\n"},
      {"the byte-order mark stays", "\xEF\xBB\xBF[Main]\r\nCount=1\r\n", "Main", "Count", "2",
       "\xEF\xBB\xBF[Main]\r\nCount=2\r\n"},
      {"a last line without a line break gets one", "[Main]\r\nCount=1", "Main", "Next", "2",
       "[Main]\r\nCount=1\r\nNext=2\r\n"},
      {"a key without = gets its value", "[s]\r\nk\r\n", "s", "k", "v", "[s]\r\nk=v\r\n"},
      {"blanks around the value are kept inside quotes", nullptr, "s", "k", " a ",
       "[s]\r\nk=\" a \"\r\n"},
      {"a quoted value is quoted once more", nullptr, "s", "k", "'a'", "[s]\r\nk=\"'a'\"\r\n"},
  };
  for (const auto& c : cases) {
    if (c.before) {
      Given(c.before);
    } else {
      // The previous case left its file at this path, so a case without a file has to remove it
      // first.
      files.DeleteFile(kPath);
    }
    EXPECT_TRUE(ini.WriteString(c.section, std::string_view(c.key), c.value, kPath)) << c.rule;
    EXPECT_EQ(Bytes(), c.after) << c.rule;
  }
}

TEST_F(TextIniFilesTest, EveryStorableValueReadsBackAsWritten) {
  // Several of these need quotes to survive: a single blank would be trimmed to nothing, and a
  // bare pair of double quotes would read as an empty value.
  const char* values[] = {"",
                          " ",
                          "  two blanks both ends  ",
                          "\ttab",
                          "\"\"",
                          "\"",
                          "\"quoted\"",
                          "'single'",
                          "'",
                          "\"a'",
                          "a=b;c",
                          "[not a section]",
                          "夕焼け",
                          "C:\\Users\\user\\Pictures\\海 2.jpg"};
  for (const char* value : values) {
    // The first round makes the file and the section; later rounds replace the same line, so old
    // quotes must not linger around a new value.
    ASSERT_TRUE(ini.WriteString("no1", std::string_view("DisplayName"), value, kPath)) << value;
    EXPECT_EQ(Read("no1", "DisplayName"), value);
  }
}

TEST_F(TextIniFilesTest, TextsThatCannotLiveOnOneLineAreRefused) {
  const std::string before = "[Main]\r\nCount=1\r\n";
  const struct {
    const char* rule;
    std::string section;
    std::string key;
    // The escape \000 uses up three octal digits, so the NUL case is the three bytes 1, NUL and 2.
    // The fields are std::string with a given length, which carries the NUL as far as the call.
    std::string value;
  } cases[] = {
      {"a CR in the value", "Main", "Count", "1\r2"},
      {"an LF in the value", "Main", "Count", "1\n[x]"},
      {"a NUL in the value", "Main", "Count", std::string("1\0002", 3)},
      {"an empty key", "Main", " ", "1"},
      {"= in the key", "Main", "a=b", "1"},
      {"a key like a section", "Main", "[x]", "1"},
      {"a key like a comment", "Main", ";x", "1"},
      {"an empty section", "", "Count", "1"},
      {"] in the section", "a]", "Count", "1"},
      {"an LF in the section", "a\nb", "Count", "1"},
  };
  for (const auto& c : cases) {
    Given(before);
    // Comparing commits as well as bytes shows that a refused write does not even store the old
    // text again.
    const int commits = files.commits;
    EXPECT_FALSE(ini.WriteString(c.section, std::string_view(c.key), c.value, kPath)) << c.rule;
    EXPECT_EQ(Bytes(), before) << c.rule;
    EXPECT_EQ(files.commits, commits) << c.rule;
  }
}

TEST_F(TextIniFilesTest, ANullKeyRemovesEverySectionOfThatName) {
  // The comment "; about no2" lies between the no2 header and the next one, so it goes with its
  // section. The second section differs in letter case and must go as well.
  Given(
      "[Main]\r\nCount=3\r\n[no2]\r\nDisplayName=b\r\n; about no2\r\n[no3]\r\nDisplayName=c\r\n"
      "[NO2]\r\nDisplayName=hand-made copy\r\n");
  // A null key stands for the whole section.
  ASSERT_TRUE(ini.WriteString("no2", std::nullopt, "", kPath));
  EXPECT_EQ(Bytes(), "[Main]\r\nCount=3\r\n[no3]\r\nDisplayName=c\r\n");
  EXPECT_EQ(Read("no2", "DisplayName"), kAbsent);

  const int commits = files.commits;
  // Removing what is not there counts as success, so a caller can repeat a removal without telling
  // the two cases apart.
  EXPECT_TRUE(ini.WriteString("no2", std::nullopt, "", kPath)) << "already gone";
  EXPECT_EQ(files.commits, commits) << "nothing to write";

  files.DeleteFile(kPath);
  EXPECT_TRUE(ini.WriteString("no2", std::nullopt, "", kPath));
  EXPECT_FALSE(files.Exists(kPath)) << "no file is made to remove nothing from";
}

TEST_F(TextIniFilesTest, AnUnchangedValueWritesNothing) {
  // The stored value has quotes and the new one has none. They are compared as values, so the line
  // keeps its quotes and nothing is committed.
  Given("[Main]\r\nCount=\"3\"\r\n");
  const int commits = files.commits;
  EXPECT_TRUE(ini.WriteString("Main", std::string_view("Count"), "3", kPath));
  EXPECT_EQ(files.commits, commits);
}

TEST_F(TextIniFilesTest, ABatchIsTheWritesOneAfterAnotherReadAndWrittenOnce) {
  const std::string before =
      "[Main]\r\nCount=2\r\n[no1]\r\nDisplayName=a\r\nFileName=no1.bmp\r\n[no2]\r\n"
      "DisplayName=b\r\n; about no2\r\n[NO2]\r\nDisplayName=copy\r\n";
  using W = IniWrite;
  const std::string_view bad("a\nb");
  // Single writes serve as the yardstick: each list is applied one by one to the same starting
  // text, and the batch must end with the same bytes and the same result.
  const struct {
    const char* rule;
    std::vector<IniWrite> writes;
    // One failed write makes the result false, although the other writes are still made.
    bool all;
  } cases[] = {
      {"unchanged values write nothing",
       {W{"Main", "Count", "2"}, W{"no1", "DisplayName", "a"}, W{"no1", "FileName", "no1.bmp"}},
       true},
      {"a section removed and then written with its old values comes back",
       {W{"no1", std::nullopt, ""}, W{"no1", "DisplayName", "a"}, W{"Main", "Count", "3"}},
       true},
      {"a value changed and changed back is the old one",
       {W{"no1", "DisplayName", "x"}, W{"no1", "DisplayName", "a"}, W{"no3", "DisplayName", "c"}},
       true},
      {"every section of a name goes, and new keys follow",
       {W{"no2", std::nullopt, ""}, W{"no1", "SourceFile", "E:\\s.jpg"}, W{"no4", "k", "v"}},
       true},
      {"a write that cannot be made is left out, the others made",
       {W{"no1", "DisplayName", std::string(bad)}, W{"no1", "FileName", "no9.bmp"}},
       false},
  };
  for (const auto& c : cases) {
    Given(before);
    bool all = true;
    for (const IniWrite& w : c.writes) {
      // The key is converted by hand to the optional view that WriteString takes. A missing key
      // must stay missing, since it means removal of the section.
      const std::optional<std::string_view> key =
          w.key ? std::optional<std::string_view>(*w.key) : std::nullopt;
      // WriteString comes before the condition so that the remaining writes are still made after
      // one has failed.
      all = ini.WriteString(w.section, key, w.value, kPath) && all;
    }
    const std::string oneByOne = Bytes();
    EXPECT_EQ(all, c.all) << c.rule;
    // The starting text is put back before the batch runs, because the single writes have changed
    // the file.
    Given(before);
    files.opens.clear();
    const int commits = files.commits;
    EXPECT_EQ(ini.WriteMany(c.writes, kPath), c.all) << c.rule;
    EXPECT_EQ(Bytes(), oneByOne) << c.rule;
    // One path with one open is expected. A second file in the map turns the figure into -1 and
    // fails the check.
    EXPECT_EQ(files.opens.size() == 1 ? files.opens.begin()->second : -1, 1) << c.rule;
    // The commit count follows the net result: a batch that ends with the bytes it began with must
    // not commit.
    EXPECT_EQ(files.commits - commits, oneByOne == before ? 0 : 1) << c.rule;
  }
}

// The bytes of a UTF-16LE file with its byte-order mark.
std::string Utf16LeFile(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  // Each 16-bit unit is written low byte first, so U+00E9 becomes E9 00. A character beyond 16
  // bits is already two units in the view and comes out as a surrogate pair, two bytes for each
  // half.
  for (const char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// As the profile calls leave a file whose texts do not fit the code page.
TEST_F(TextIniFilesTest, AUtf16FileIsReadAndStaysUtf16) {
  Given(Utf16LeFile(u"[Main]\r\nCount=2\r\n[no1]\r\nDisplayName=caf\u00E9 \U0001F600\r\n"));
  EXPECT_EQ(ini.ReadInt("Main", "Count", 0, kPath), 2);
  // Callers see UTF-8 whatever the file's encoding is, and the surrogate pair is joined into one
  // character.
  EXPECT_EQ(Read("no1", "DisplayName"), "café 😀");
  ASSERT_TRUE(ini.WriteString("no2", std::string_view("DisplayName"), "Ωμέγα", kPath));
  // The new section, its blank line and its line ends must be in two-byte units too; single bytes
  // added here would shift the text that follows.
  EXPECT_EQ(
      Bytes(),
      Utf16LeFile(u"[Main]\r\nCount=2\r\n[no1]\r\nDisplayName=caf\u00E9 "
                  u"\U0001F600\r\n\r\n[no2]\r\nDisplayName=\u03A9\u03BC\u03AD\u03B3\u03B1\r\n"));
  const std::string before = Bytes();
  // The byte 0x95 cannot begin a UTF-8 character, so the value cannot be converted and the write
  // is refused before the file changes.
  EXPECT_FALSE(ini.WriteString("no2", std::string_view("DisplayName"), "\x95\x5C", kPath))
      << "a text that is not UTF-8 has no UTF-16";
  EXPECT_EQ(Bytes(), before);
}

TEST_F(TextIniFilesTest, AWriteThatCannotBeMadeChangesNothing) {
  const std::string before = "[Main]\r\nCount=1\r\n";
  const std::string_view count = "Count";

  Given(before);
  files.FailWritesTo(kPath);
  EXPECT_FALSE(ini.WriteString("Main", count, "2", kPath)) << "the commit fails";
  EXPECT_EQ(Bytes(), before);
  // The reader must still answer with the old value, so the text that failed to be stored may not
  // remain in memory as the file's content.
  EXPECT_EQ(Read("Main", "Count"), "1");
  EXPECT_FALSE(ini.WriteString("Main", std::nullopt, "", kPath)) << "removing fails as well";
  EXPECT_EQ(Bytes(), before);

  const std::string readOnly = std::string(kFolder) + "\\readonly.ini";
  // The attribute stops the write but not the read, so the old value is still available below.
  files.AddFile(readOnly, before, kFileAttributeReadOnly);
  EXPECT_FALSE(ini.WriteString("Main", count, "2", readOnly)) << "a read-only file";
  EXPECT_EQ(ini.ReadString("Main", "Count", "", readOnly), "1");

  const std::string locked = std::string(kFolder) + "\\locked.ini";
  files.AddFile(locked, before);
  // A locked file exists but cannot be read. If that were taken for an empty file, the write would
  // replace its content with one new section.
  files.Lock(locked);
  EXPECT_FALSE(ini.WriteString("Main", count, "2", locked))
      << "a file that cannot be read is not replaced";
  const std::vector<uint8_t>* lockedBytes = files.Bytes(locked);
  // The assertion ends the test here when the file is gone, before the next line uses the pointer.
  ASSERT_NE(lockedBytes, nullptr);
  EXPECT_EQ(std::string(lockedBytes->begin(), lockedBytes->end()), before);

  EXPECT_FALSE(ini.WriteString("Main", count, "2", kFolder)) << "a folder";
  const std::string noFolder = "C:\\Quillobe\\missing\\individuals.ini";
  EXPECT_FALSE(ini.WriteString("Main", count, "2", noFolder)) << "a missing folder";
  // The failed write must not leave a new file behind either.
  EXPECT_FALSE(files.Exists(noFolder));
}

}  // namespace
}  // namespace quillobe
