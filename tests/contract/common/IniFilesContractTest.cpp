// INI files on a real host: the semantics the individual entries' store
// relies on (absent reads as the default, a write adds what is missing, a
// null key removes the section, values come back whole), for names outside
// the ANSI code page too; and the settings store's round trip of the
// history and the favorites, as the next start reads them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ContractHost.h"

namespace {

using quillobe::IniFiles;

// Writes values through a real host and reads them back, often through a second host, which sees
// only what the first one has written out. Each fixture test works on path_ in a scratch folder of
// its own, so the file does not exist until the test makes it. Text reads pass kAbsent as the
// default; no test stores it, so getting it back means that the key is missing, which an empty
// text could not show. The last test uses no fixture and goes through the settings store, which
// the whole run shares.
constexpr const char* kAbsent = "none_of_name";

// A file that cannot be opened or read in full gives a marker text instead of its bytes, so
// callers can compare the result without a failure path of their own.
std::string ReadWhole(quillobe::FileSystem& files, const std::string& path) {
  std::unique_ptr<quillobe::InputFile> in = files.OpenRead(path);
  if (!in) return "<cannot open>";
  std::string bytes(static_cast<size_t>(in->Size()), '\0');
  if (in->Read(bytes.data(), bytes.size()) != static_cast<int64_t>(bytes.size())) return "<short>";
  return bytes;
}

class IniFilesContract : public testing::Test {
 protected:
  void SetUp() override {
    host_ = contract::MakeContractHost();
    folder_ = contract::MakeScratchFolder();
    path_ = folder_ + "individuals.ini";
  }
  IniFiles& Ini() { return host_->Ini(); }
  bool Write(std::string_view section, std::string_view key, std::string_view value) {
    return Ini().WriteString(section, key, value, path_);
  }
  std::string Read(std::string_view section, std::string_view key) {
    return Ini().ReadString(section, key, kAbsent, path_);
  }
  // The folder's entries: nothing is ever left beside the file.
  std::set<std::string> Entries() {
    std::set<std::string> names;
    for (const std::string& name : host_->Files().ListFolder(folder_, "*")) {
      if (name != "." && name != "..") names.insert(name);
    }
    return names;
  }

  std::unique_ptr<quillobe::Host> host_;
  std::string folder_;
  std::string path_;
};

TEST_F(IniFilesContract, AbsentFileSectionAndKeyReadAsTheDefault) {
  EXPECT_EQ(Read("Main", "Count"), kAbsent) << "no file";
  EXPECT_EQ(Ini().ReadInt("Main", "Count", 7, path_), 7) << "no file";
  EXPECT_TRUE(Entries().empty()) << "reading makes no file";

  ASSERT_TRUE(Write("Main", "Count", "3")) << "a write makes the file and the section";
  EXPECT_EQ(Ini().ReadInt("Main", "Count", 0, path_), 3);
  EXPECT_EQ(Read("Main", "Other"), kAbsent) << "an absent key";
  EXPECT_EQ(Read("no1", "DisplayName"), kAbsent) << "an absent section";
  // The default is -1 here and 7 above, so a fixed answer for missing keys could not pass both.
  EXPECT_EQ(Ini().ReadInt("no1", "Count", -1, path_), -1) << "an absent section";
  EXPECT_EQ(Entries(), (std::set<std::string>{"individuals.ini"}));
}

TEST_F(IniFilesContract, WritesReplaceAndANullKeyRemovesTheWholeSection) {
  for (const char* n : {"1", "2"}) {
    const std::string section = std::string("no") + n;
    ASSERT_TRUE(Write(section, "DisplayName", std::string("name ") + n));
    ASSERT_TRUE(Write(section, "FileName", section + ".bmp"));
    ASSERT_TRUE(Write(section, "SourceFile", "C:\\pictures\\" + section + ".jpg"));
  }
  ASSERT_TRUE(Write("Main", "Count", "2"));
  ASSERT_TRUE(Write("no1", "DisplayName", "renamed"));
  EXPECT_EQ(Read("no1", "DisplayName"), "renamed");
  EXPECT_EQ(Read("NO1", "displayname"), "renamed") << "names ignore letter case";
  EXPECT_EQ(Read("no1", "FileName"), "no1.bmp") << "the section's other keys stay";

  ASSERT_TRUE(Ini().WriteString("no1", std::nullopt, "", path_));
  for (const char* key : {"DisplayName", "FileName", "SourceFile"}) {
    EXPECT_EQ(Read("no1", key), kAbsent) << key;
  }
  EXPECT_EQ(Read("no2", "DisplayName"), "name 2") << "other sections stay";
  EXPECT_EQ(Ini().ReadInt("Main", "Count", 0, path_), 2);
  // Removing a section that is already gone counts as success, so a caller need not look first.
  EXPECT_TRUE(Ini().WriteString("no1", std::nullopt, "", path_)) << "removing it again";

  // Made while host_ is still alive, so a write must be in the file when WriteString returns, not
  // when the host ends.
  std::unique_ptr<quillobe::Host> next = contract::MakeContractHost();
  EXPECT_EQ(next->Ini().ReadString("no2", "FileName", kAbsent, path_), "no2.bmp") << "restart";
  EXPECT_EQ(next->Ini().ReadString("no1", "FileName", kAbsent, path_), kAbsent) << "restart";
  EXPECT_EQ(Entries(), (std::set<std::string>{"individuals.ini"}));
}

TEST_F(IniFilesContract, ANullKeyRemovesEverySectionOfTheNameInAFileMadeByHand) {
  // The section name occurs twice in different letter case, with Main in between. If only the
  // first were removed, DisplayName would be read as "copy" from the second.
  const std::string made =
      "[no2]\r\nDisplayName=b\r\n[Main]\r\nCount=3\r\n[NO2]\r\nDisplayName=copy\r\n"
      "FileName=x.bmp\r\n";
  std::unique_ptr<quillobe::OutputFile> out = host_->Files().CreateReplacing(path_);
  ASSERT_TRUE(out && out->Write(made.data(), made.size()) && out->Commit());
  ASSERT_TRUE(Ini().WriteString("no2", std::nullopt, "", path_));
  EXPECT_EQ(Read("no2", "DisplayName"), kAbsent);
  EXPECT_EQ(Read("no2", "FileName"), kAbsent) << "the second section of the name went too";
  EXPECT_EQ(Ini().ReadInt("Main", "Count", 0, path_), 3);
}

// What the individual entries' store sends when it deletes an entry: the
// section's removal, then every key again, mostly unchanged.
TEST_F(IniFilesContract, ABatchOfWritesIsTheWritesOneAfterAnother) {
  using quillobe::IniWrite;
  // Covers removals of a present and of an absent section, new sections, unchanged values, a key
  // written twice (no3 ends at its starting value again) and a value refused for its line break.
  const std::vector<IniWrite> writes = {
      {"no2", std::nullopt, ""},         {"Main", "Count", "3"},
      {"no1", "DisplayName", "一"},      {"no1", "FileName", "no1.bmp"},
      {"no3", "DisplayName", "changed"}, {"no3", "DisplayName", "三"},
      {"no4", "DisplayName", "Ωμέγα"},   {"no4", "FileName", "line\nbreak"},
      {"no5", std::nullopt, ""},
  };
  const std::string oneByOne = folder_ + "one-by-one.ini";
  // Both files get the same start, so a byte that differs later can only come from the writes.
  for (const std::string& path : {path_, oneByOne}) {
    for (const char* n : {"1", "2", "3"}) {
      const std::string section = std::string("no") + n;
      ASSERT_TRUE(Ini().WriteString(section, std::string_view("FileName"), section + ".bmp", path));
    }
    ASSERT_TRUE(Ini().WriteString("no1", std::string_view("DisplayName"), "一", path));
    ASSERT_TRUE(Ini().WriteString("no3", std::string_view("DisplayName"), "三", path));
  }
  bool all = true;
  for (const IniWrite& w : writes) {
    const std::optional<std::string_view> key =
        w.key ? std::optional<std::string_view>(*w.key) : std::nullopt;
    // The write stands left of &&, so it is made even when an earlier one failed. The other way
    // round, the refusal of the eighth write would skip the ninth.
    all = Ini().WriteString(w.section, key, w.value, oneByOne) && all;
  }
  EXPECT_FALSE(all) << "the line break is refused";
  EXPECT_FALSE(Ini().WriteMany(writes, path_)) << "the line break is refused";
  // Comparing bytes rather than values also ties the order of sections and keys to that of single
  // writes.
  EXPECT_EQ(ReadWhole(host_->Files(), path_), ReadWhole(host_->Files(), oneByOne));
  EXPECT_EQ(Read("no2", "FileName"), kAbsent);
  EXPECT_EQ(Read("no3", "DisplayName"), "三");
  EXPECT_EQ(Read("no3", "FileName"), "no3.bmp");
  EXPECT_EQ(Read("no4", "DisplayName"), "Ωμέγα");
  // The refused write is dropped alone: no4 keeps the DisplayName written just before it. A false
  // from WriteMany therefore does not mean that nothing was changed.
  EXPECT_EQ(Read("no4", "FileName"), kAbsent);
  EXPECT_EQ(Entries(), (std::set<std::string>{"individuals.ini", "one-by-one.ini"}));
}

TEST_F(IniFilesContract, ValuesReadBackWholeAndAsWritten) {
  // Windows' own profile reading strips surrounding quotes and the blanks at the ends of a value,
  // so texts that begin or end with these are the ones most easily damaged. An empty value must
  // read as empty and not as kAbsent.
  const struct {
    const char* rule;
    std::string value;
  } cases[] = {
      {"150 bytes", std::string(150, 'n')},
      {"a Japanese name of 120 bytes",
       [] {
         std::string name;
         // The character takes three bytes in UTF-8, so 40 of them make 120.
         for (int i = 0; i < 40; ++i) name += "夕";
         return name;
       }()},
      {"blanks at both ends", "  名前  "},
      {"an ideographic space at the end", "名前　"},
      {"quotes at both ends", "\"quoted\""},
      {"single quotes at both ends", "'single'"},
      {"one quote", "\""},
      {"an empty value", ""},
      {"signs of the format", "a=b ; c # [d]"},
      {"a path", "C:\\Users\\user\\Pictures\\海 の 写真.jpg"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Write("no1", "DisplayName", c.value)) << c.rule;
    EXPECT_EQ(Read("no1", "DisplayName"), c.value) << c.rule;
    std::unique_ptr<quillobe::Host> next = contract::MakeContractHost();
    EXPECT_EQ(next->Ini().ReadString("no1", "DisplayName", kAbsent, path_), c.value)
        << c.rule << " (restart)";
  }
}

TEST_F(IniFilesContract, NamesAndPathsOutsideTheAnsiCodePageAreKept) {
  const char sep = host_->Files().Separator();
  // Accents, Greek, Hangul and an emoji: none is in code page 932.
  const std::string folder = folder_ + "Café Ωμέγα 한국 😀" + sep;
  ASSERT_TRUE(host_->Files().CreateFolder(folder));
  const std::string path = folder + "individuals ñ.ini";
  ASSERT_TRUE(Ini().WriteString("no1", "DisplayName", "夕焼け", path)) << "fits code page 932";
  // The first value outside code page 932 goes into a file that already holds 夕焼け, which must
  // survive the change.
  ASSERT_TRUE(Ini().WriteString("no1", "SourceFile", folder + "été.jpg", path));
  ASSERT_TRUE(Ini().WriteString("no2", "DisplayName", "café 한국 😀", path));
  ASSERT_TRUE(Ini().WriteString("no2", "DisplayName", "Ωμέγα", path)) << "replaced";
  ASSERT_TRUE(Ini().WriteString("Main", "Count", "2", path));

  std::unique_ptr<quillobe::Host> next = contract::MakeContractHost();
  IniFiles& ini = next->Ini();
  EXPECT_EQ(ini.ReadString("no1", "DisplayName", kAbsent, path), "夕焼け");
  EXPECT_EQ(ini.ReadString("no1", "SourceFile", kAbsent, path), folder + "été.jpg");
  EXPECT_EQ(ini.ReadString("no2", "DisplayName", kAbsent, path), "Ωμέγα");
  EXPECT_EQ(ini.ReadInt("Main", "Count", 0, path), 2);
  ASSERT_TRUE(ini.WriteString("no1", std::nullopt, "", path));
  EXPECT_EQ(ini.ReadString("no1", "DisplayName", kAbsent, path), kAbsent);
  EXPECT_EQ(ini.ReadString("no2", "DisplayName", kAbsent, path), "Ωμέγα");
}

// Unlike LoadSettings, which refuses "12x", this stops at the first character that does not fit:
// 12abc gives 12. A text with no leading number gives 0, while an empty value gives the default,
// 99. 0x1F is read as hexadecimal, 16 + 15 = 31, and 4294967297 is 2^32 + 1, of which the low 32
// bits are 1.
TEST_F(IniFilesContract, ReadIntTakesTheLeadingNumber) {
  const struct {
    const char* value;
    int32_t expected;
  } cases[] = {{"12", 12}, {"-7", -7}, {"+5", 5},    {"12abc", 12},
               {"abc", 0}, {"", 99},   {"0x1F", 31}, {"4294967297", 1}};
  for (const auto& c : cases) {
    ASSERT_TRUE(Write("Main", "Count", c.value)) << c.value;
    EXPECT_EQ(Ini().ReadInt("Main", "Count", 99, path_), c.expected) << "[" << c.value << "]";
  }
}

TEST_F(IniFilesContract, AWriteThatCannotBeMadeChangesNothing) {
  ASSERT_TRUE(Write("Main", "Count", "1"));
  ASSERT_TRUE(Write("no1", "DisplayName", "a"));
  const std::string before = ReadWhole(host_->Files(), path_);

  // A line break would end the entry early and make the rest a line of its own.
  EXPECT_FALSE(Write("no1", "DisplayName", "two\nlines")) << "a line break in the value";
  // An = in the key would move the split: Display=Name=x reads as the key Display with the value
  // Name=x.
  EXPECT_FALSE(Write("no1", "Display=Name", "x")) << "= in the key";
  EXPECT_EQ(ReadWhole(host_->Files(), path_), before);

  contract::SetReadOnly(path_, true);
  EXPECT_FALSE(Write("Main", "Count", "2")) << "a read-only file";
  EXPECT_FALSE(Write("no1", "DisplayName", "b")) << "a read-only file";
  EXPECT_FALSE(Ini().WriteString("no1", std::nullopt, "", path_)) << "a read-only file";
  EXPECT_EQ(ReadWhole(host_->Files(), path_), before);
  EXPECT_EQ(Read("no1", "DisplayName"), "a") << "a read-only file is still read";
  // The fixture has no teardown that would do this, and Windows refuses to delete a read-only
  // file. The checks above are EXPECTs, so this line is reached even when one of them fails.
  contract::SetReadOnly(path_, false);

  const std::string missing = folder_ + "missing" + host_->Files().Separator() + "individuals.ini";
  EXPECT_FALSE(Ini().WriteString("Main", "Count", "1", missing)) << "a missing folder";
  EXPECT_FALSE(host_->Files().GetAttributes(missing).has_value());
  EXPECT_EQ(Entries(), (std::set<std::string>{"individuals.ini"})) << "no temporary file is left";
}

// The history and the favorites as the next start reads them: the exact key
// names, all ten history slots (empty ones too) and names the user typed.
TEST(SettingsStoreContract, HistoryAndFavoritesRoundTrip) {
  constexpr const char* kApp = "Quillobe";
  const std::string folder = contract::MakeScratchFolder();
  std::vector<std::string> recent;
  for (int n = 1; n <= 10; ++n) {
    // Slots 4, 9 and 10 are empty, so there is a gap in the middle as well as at the end; both
    // must come back.
    recent.push_back(n == 4 || n > 8 ? "" : folder + "写真 " + std::to_string(n) + ".jpg");
  }
  recent[1] = folder + "a=b;c #d.JPG";
  // Includes a name without a file, a file without a name, and blanks and quotes that a store
  // might trim.
  const std::vector<std::pair<std::string, std::string>> favorites = {
      {folder + "海.jpg", "海の 写真"}, {"", "ファイルがないです。"},
      {folder + "b.bmp", ""},           {folder + "c.jpg", "  blanks and \"quotes\"  "},
      {folder + "d.jpg", "Ωμέγα 😀"},
  };
  {
    std::unique_ptr<quillobe::Host> host = contract::MakeContractHost();
    quillobe::SettingsStore& store = host->Store();
    for (int n = 1; n <= 10; ++n) {
      ASSERT_TRUE(store.Save(kApp, "Recent", "file " + std::to_string(n), recent[n - 1])) << n;
    }
    // Five favorites first, then a list of three: keys 4 and 5 stay behind.
    for (size_t n = 1; n <= favorites.size(); ++n) {
      ASSERT_TRUE(
          store.Save(kApp, "Favorite", "file " + std::to_string(n), favorites[n - 1].first));
      ASSERT_TRUE(
          store.Save(kApp, "Favorite", "name " + std::to_string(n), favorites[n - 1].second));
    }
    ASSERT_TRUE(store.Save(kApp, "Favorite", "name 1", "renamed"));
    // Only the count drops to 3; nothing here deletes the keys of favorites 4 and 5.
    ASSERT_TRUE(store.Save(kApp, "Settings", "Favrite_count", "3"));
  }
  std::unique_ptr<quillobe::Host> next = contract::MakeContractHost();
  quillobe::SettingsStore& store = next->Store();
  for (int n = 1; n <= 10; ++n) {
    EXPECT_EQ(store.Get(kApp, "Recent", "file " + std::to_string(n)), recent[n - 1])
        << "file " << n;
  }
  EXPECT_EQ(store.Get(kApp, "Settings", "Favrite_count"), "3");
  EXPECT_EQ(store.Get(kApp, "Favorite", "name 1"), "renamed");
  // Runs over all five favorites although the count says 3: keys beyond the count keep their old
  // texts, so a reader of the list has to stop at the count.
  for (size_t n = 1; n <= favorites.size(); ++n) {
    EXPECT_EQ(store.Get(kApp, "Favorite", "file " + std::to_string(n)), favorites[n - 1].first)
        << "file " << n;
    // Name 1 was renamed after the list was saved, so it no longer matches favorites[0] and is
    // checked apart.
    if (n > 1) {
      EXPECT_EQ(store.Get(kApp, "Favorite", "name " + std::to_string(n)), favorites[n - 1].second)
          << "name " << n;
    }
  }
  EXPECT_EQ(store.Get(kApp, "Favorite", "file 6"), "") << "never saved";
}

}  // namespace
