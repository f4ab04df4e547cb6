// The individual entries' store: loading with deleted, missing and empty
// sections, numbering, deletion, adding, long names, a file that refuses
// writes, and what choosing an entry applies.
#include <gtest/gtest.h>

#include "app/App.h"
#include "app/MainForm.h"
#include "individual_entries/IndividualStore.h"
#include "individual_entries/IniRoutines.h"
#include "platform/memory/MemoryHost.h"
#include "sources/RecentHistory.h"
#include "support/Menus.h"
#include "support/TestPictures.h"

namespace quillobe {
namespace {

using testing::Shown;
using testing::ShownItem;

// The memory host counts opens under the path in lower case, so the tests that look up an open
// count spell that key out instead of using this constant.
const std::string kIni = "C:\\Program Files\\Quillobe\\individual\\individuals.ini";
const std::string kDeleted(kDeletedEntryName);
// A menu without live entries still shows one item: number 0, the caption, and false where live
// entries have true. Tests for "no entries" therefore compare with a list of one, not with an
// empty list.
const ShownItem kPlaceholder{0, std::string(kNoIndividualsCaption), false};

// gtest builds a fresh fixture for each test, so no files carry over between tests. Within one
// test every Start shares the same host, and a second Start shows what survived in the file rather
// than in memory.
class IndividualStoreTest : public ::testing::Test {
 protected:
  // A start of the program over the current files.
  std::unique_ptr<App> Start() {
    auto app = std::make_unique<App>(host);
    LoadSettings(*app);
    LoadMainForm(*app);
    // Mode 1 fills the table and the menu from the file. Modes 2 and 3 are used further down on an
    // app that has already started.
    LoadIndividuals(*app, 1);
    return app;
  }
  void WriteIni(const std::string& text) { host.files.AddFile(kIni, text); }
  // A record of `count` entries, as the profile calls write it.
  static std::string ManyEntries(int count) {
    // ManyEntries(2) gives Count=2, then [no1] with e1, no1.bmp and E:\1.jpg, then [no2], with no
    // blank lines between sections. The test that deletes entry 250 depends on this tight layout
    // when it cuts a section out of the text by offsets.
    std::string text = "[Main]\r\nCount=" + std::to_string(count) + "\r\n";
    for (int n = 1; n <= count; ++n) {
      const std::string no = std::to_string(n);
      text += "[no" + no + "]\r\nDisplayName=e" + no + "\r\nFileName=no" + no +
              ".bmp\r\nSourceFile=E:\\" + no + ".jpg\r\n";
    }
    return text;
  }
  std::string Read(const std::string& section, const char* key) {
    // This asks the file and not the loaded table. The default text keeps a missing key apart from
    // a key stored with an empty value.
    return host.ini.ReadString(section, key, "(absent)", kIni);
  }
  std::vector<ShownItem> Items(App& app) { return Shown(*app.mainForm, "mnu_17"); }
  // The App objects are locals of the test bodies, so they are destroyed before this host is.
  MemoryHost host;
};

TEST_F(IndividualStoreTest, WithoutAFileTheFirstEntryIsNumberOne) {
  auto app = Start();
  EXPECT_EQ(Items(*app), std::vector<ShownItem>{kPlaceholder});
  // Index 0 is a filler that carries the deleted marker, so an entry's number is also its index in
  // the list. An empty store thus has size 1.
  EXPECT_EQ(app->IndividualList.size(), 1u);
  EXPECT_EQ(app->IndividualList[0].DisplayName, kDeleted);

  // The number offered equals the list's size, here 1. Asking adds nothing to the list, so two
  // calls in a row offer the same number; the entry exists once mode 4 has stored it.
  std::optional<IndividualEntry> fresh = NewIndividualEntry(*app);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->DisplayName, "名称未設定1");
  EXPECT_EQ(fresh->FileName, "no1.bmp");
  // The editor may change the name; the file name stays as given.
  EditIndividual(*app, 4, 1, {"夕焼け", fresh->FileName, "E:\\src.jpg"});
  EXPECT_EQ(Items(*app), (std::vector<ShownItem>{{1, "夕焼け", true}}));
  // The folder is made when it is missing.
  EXPECT_EQ(host.ini.ReadInt("Main", "Count", -1, kIni), 1);
  EXPECT_EQ(Read("no1", "DisplayName"), "夕焼け");
  EXPECT_EQ(Read("no1", "FileName"), "no1.bmp");
  EXPECT_EQ(Read("no1", "SourceFile"), "E:\\src.jpg");
  EXPECT_TRUE(host.ui.messages.empty());
}

TEST_F(IndividualStoreTest, LoadTreatsMissingSectionsAndKeysAsDeleted) {
  // Count decides how many numbers are loaded, not the sections found. DisplayName alone decides
  // whether an entry is live: no2 has no section and no4 lacks the key, so both stay hidden, while
  // no5 has the key with nothing after it and is shown.
  WriteIni(
      "[Main]\r\nCount=5\r\n"
      "[no1]\r\nDisplayName=海\r\nFileName=no1.bmp\r\nSourceFile=E:\\a.jpg\r\n"
      "[no3]\r\nDisplayName=山\r\nFileName=no3.bmp\r\nSourceFile=変更済み\r\n"
      "[no4]\r\nFileName=no4.bmp\r\n"
      "[no5]\r\nDisplayName=\r\nFileName=no5.bmp\r\nSourceFile=E:\\c.jpg\r\n");
  auto app = Start();
  // An empty name is a live entry shown as an empty line.
  EXPECT_EQ(Items(*app), (std::vector<ShownItem>{{1, "海", true}, {3, "山", true}, {5, "", true}}));
  const IndividualEntry& missing = app->IndividualList[2];
  EXPECT_EQ(missing.DisplayName, kDeleted);
  EXPECT_EQ(missing.FileName, kDeleted);
  // A missing DisplayName does not wipe the rest of the record: the file name that was stored is
  // still loaded.
  EXPECT_EQ(app->IndividualList[4].DisplayName, kDeleted);
  EXPECT_EQ(app->IndividualList[4].FileName, "no4.bmp");
  EXPECT_EQ(app->IndividualList[3].SourceFile, "変更済み");
  // Numbers are never given twice: the next one follows the count.
  EXPECT_EQ(NewIndividualEntry(*app)->FileName, "no6.bmp");
  EXPECT_EQ(NewIndividualEntry(*app)->DisplayName, "名称未設定6");
}

// Start-up reads individuals.ini once, however many entries it holds (it
// was read whole again for every key), and again only once it changed.
TEST_F(IndividualStoreTest, LoadReadsTheFileOnce) {
  WriteIni(ManyEntries(300));
  const std::string key = "c:\\program files\\quillobe\\individual\\individuals.ini";
  auto app = Start();
  // The file holds 901 keys, Count and three for each of 300 entries, and one open has to serve
  // the whole load.
  EXPECT_EQ(host.files.opens[key], 1);
  EXPECT_EQ(app->IndividualList[300].SourceFile, "E:\\300.jpg");
  // The file is replaced on the host without going through the INI reader. A stale copy would
  // still answer "e1" here.
  WriteIni("[Main]\r\nCount=1\r\n[no1]\r\nDisplayName=new\r\n");
  EXPECT_EQ(Read("no1", "DisplayName"), "new") << "a changed file is read again";
  EXPECT_EQ(host.files.opens[key], 2);
}

TEST_F(IndividualStoreTest, DeletingOneOfManyEntriesReadsAndWritesTheFileOnce) {
  std::string text = ManyEntries(500);
  WriteIni(text);
  auto app = Start();
  // The counters start after loading, so the figures below belong to the deletion alone.
  host.files.opens.clear();
  const int commits = host.files.commits;
  EditIndividual(*app, 3, 250);
  // The open count is checked before the Read calls below, which use the same file and could add
  // to it.
  EXPECT_EQ(host.files.opens["c:\\program files\\quillobe\\individual\\individuals.ini"], 1);
  EXPECT_EQ(host.files.commits - commits, 1);
  const size_t at = text.find("[no250]");
  EXPECT_EQ(Read("no250", "DisplayName"), "(absent)");
  EXPECT_EQ(Read("no251", "DisplayName"), "e251");
  // The expected text is the original less the bytes from "[no250]" up to "[no251]". Count=500 and
  // the other sections must come through unchanged, byte for byte.
  text.erase(at, text.find("[no251]") - at);
  const std::vector<uint8_t>& bytes = *host.files.Bytes(kIni);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
}

TEST_F(IndividualStoreTest, DeletingRemovesTheSectionAndKeepsTheCount) {
  auto app = Start();
  for (const char* name : {"一", "二", "三"}) {
    // Each file name is asked for after the previous entry was added, which gives no1, no2 and no3
    // in turn.
    EditIndividual(*app, 4, 1, {name, NewIndividualEntry(*app)->FileName, ""});
  }
  // Deleting leaves a marked slot behind instead of moving later entries down. Entry 3 keeps its
  // number in the menu, in its section name and in its bitmap's name.
  EditIndividual(*app, 3, 2);
  EXPECT_EQ(Items(*app), (std::vector<ShownItem>{{1, "一", true}, {3, "三", true}}));
  EXPECT_EQ(Read("no2", "DisplayName"), "(absent)");
  EXPECT_EQ(Read("no2", "FileName"), "(absent)");
  EXPECT_EQ(Read("no3", "FileName"), "no3.bmp");
  // With Count lowered to 2, the next start would load no1 and no2 and lose the live entry 3.
  EXPECT_EQ(host.ini.ReadInt("Main", "Count", -1, kIni), 3);

  EditIndividual(*app, 3, 1);
  EditIndividual(*app, 3, 3);
  EXPECT_EQ(Items(*app), std::vector<ShownItem>{kPlaceholder});
  EXPECT_EQ(host.ini.ReadInt("Main", "Count", -1, kIni), 3);
  // Out of range: nothing.
  for (int32_t index : {0, 4, -1}) EditIndividual(*app, 3, index);
  // Size 4 is the filler and three marked slots. Index 0 is that filler and 4 lies one past the
  // end, so neither names an entry.
  EXPECT_EQ(app->IndividualList.size(), 4u);

  // The next start agrees, and the next entry is number 4.
  auto next = Start();
  EXPECT_EQ(Items(*next), std::vector<ShownItem>{kPlaceholder});
  EXPECT_EQ(NewIndividualEntry(*next)->FileName, "no4.bmp");
  EXPECT_TRUE(host.ui.messages.empty());
}

TEST_F(IndividualStoreTest, ARenameRewritesOnlyItsOwnName) {
  auto app = Start();
  EditIndividual(*app, 4, 1, {"一", "no1.bmp", "E:\\a.jpg"});
  EditIndividual(*app, 4, 1, {"二", "no2.bmp", "E:\\b.jpg"});
  app->IndividualList[1].DisplayName = "改名";
  // Mode 2 works from the table to the file: it stores the changed name and refreshes the menu.
  // The table must be changed before the call.
  LoadIndividuals(*app, 2);
  EXPECT_EQ(Items(*app), (std::vector<ShownItem>{{1, "改名", true}, {2, "二", true}}));
  EXPECT_EQ(Read("no1", "DisplayName"), "改名");
  EXPECT_EQ(Read("no1", "FileName"), "no1.bmp");
  EXPECT_EQ(Read("no2", "DisplayName"), "二");
}

TEST_F(IndividualStoreTest, DiscardingAndOtherModesChangeNothing) {
  auto app = Start();
  EditIndividual(*app, 4, 1, {"一", "no1.bmp", ""});
  const std::vector<uint8_t> before = *host.files.Bytes(kIni);
  // With mode 4, 1 keeps the new entry and 0 drops it. The calls after it must leave the table,
  // the file's bytes and the menu alone as well.
  EditIndividual(*app, 4, 0, {"二", "no2.bmp", ""});
  EditIndividual(*app, 2, 1, {"二", "no2.bmp", ""});
  EditIndividual(*app, 1, 0);
  LoadIndividuals(*app, 3);
  EXPECT_EQ(app->IndividualList.size(), 2u);
  EXPECT_EQ(*host.files.Bytes(kIni), before);
  EXPECT_EQ(Items(*app), (std::vector<ShownItem>{{1, "一", true}}));
}

TEST_F(IndividualStoreTest, LongNamesReadBackWhole) {
  // The four characters take twelve bytes in UTF-8, so the loop ends at exactly 120 bytes after
  // ten rounds.
  std::string name;
  while (name.size() < 120) name += "長い名前";
  auto app = Start();
  EditIndividual(*app, 4, 1, {name, "no1.bmp", ""});
  auto next = Start();
  EXPECT_EQ(next->IndividualList[1].DisplayName, name);
  EXPECT_EQ(Items(*next), (std::vector<ShownItem>{{1, name, true}}));
}

TEST_F(IndividualStoreTest, AFileThatRefusesWritesIsReportedAndAddsNothingButDeletesFollow) {
  auto app = Start();
  EXPECT_TRUE(EditIndividual(*app, 4, 1, {"一", "no1.bmp", ""}));
  const std::vector<uint8_t> before = *host.files.Bytes(kIni);
  // Writes start to fail after the first entry is stored, so the file already holds a valid record
  // to compare with.
  host.files.FailWritesTo(kIni);
  // A new entry whose record cannot be written is not added at all.
  EXPECT_FALSE(EditIndividual(*app, 4, 1, {"二", "no2.bmp", ""}));
  EXPECT_EQ(Items(*app), (std::vector<ShownItem>{{1, "一", true}}));
  EXPECT_EQ(app->IndividualList.size(), 2u);
  ASSERT_EQ(host.ui.messages.size(), 1u);
  // The message has to name the file by its full path.
  EXPECT_NE(host.ui.messages[0].text.find(kIni), std::string::npos);
  EXPECT_EQ(*host.files.Bytes(kIni), before);
  // A deletion the file refuses still leaves the menu following the table.
  EditIndividual(*app, 3, 1);
  EXPECT_EQ(Items(*app), std::vector<ShownItem>{kPlaceholder});
  // The refused deletion brings a message of its own. Unlike the refused addition, it is not
  // undone in memory.
  EXPECT_EQ(host.ui.messages.size(), 2u);
}

TEST_F(IndividualStoreTest, NoNumberLeftRefusesANewEntry) {
  auto app = Start();
  // The extra one is the filler at index 0. The last slot is then number 32767, and the next
  // number would be 32768, which is out of range.
  app->IndividualList.resize(static_cast<size_t>(kMaxIndividualNumber) + 1,
                             {kDeleted, kDeleted, kDeleted});
  EXPECT_FALSE(NewIndividualEntry(*app));
  // The direct request and mode 1 leave one message between them. Mode 4 adds the second and must
  // not let the table grow.
  EditIndividual(*app, 1, 0);
  EXPECT_EQ(host.ui.messages.size(), 1u);
  EditIndividual(*app, 4, 1, {"多すぎ", "no32768.bmp", ""});
  EXPECT_EQ(app->IndividualList.size(), static_cast<size_t>(kMaxIndividualNumber) + 1);
  EXPECT_EQ(host.ui.messages.size(), 2u);
}

TEST_F(IndividualStoreTest, TheHighestEntryNumberHasItsMenuItem) {
  // One section stands for the whole range: the 32766 lower numbers load as deleted, and the menu
  // shows a single item.
  WriteIni(
      "[Main]\r\nCount=32767\r\n"
      "[no32767]\r\nDisplayName=最後\r\nFileName=no32767.bmp\r\nSourceFile=\r\n");
  auto app = Start();
  EXPECT_EQ(Items(*app), (std::vector<ShownItem>{{kMaxIndividualNumber, "最後", true}}));
}

TEST_F(IndividualStoreTest, ChoosingAnEntryAppliesItsBitmapAndLeavesTheHistory) {
  host.files.AddFile("C:\\Program Files\\Quillobe\\individual\\no2.bmp",
                     testing::MakeBmp(testing::MakeGradient(4, 3)));
  WriteIni(
      "[Main]\r\nCount=2\r\n"
      "[no2]\r\nDisplayName=二\r\nFileName=no2.bmp\r\nSourceFile=E:\\b.jpg\r\n");
  auto app = Start();
  UpdateRecent(*app, 1);
  testing::Choose(host, *app, "mnu_17", 2);
  // What is applied is the entry's own bitmap in the individual folder, not the picture named by
  // SourceFile.
  EXPECT_EQ(host.store.Get(kAppName, kSettingsSection, "CurrentFile"),
            "C:\\Program Files\\Quillobe\\individual\\no2.bmp");
  EXPECT_EQ(host.desktop.calls.size(), 1u);
  // An empty first slot shows that the choice was not recorded in the history.
  EXPECT_EQ(app->RecentList[1].file, "");
  // A hidden (deleted) entry cannot be chosen.
  testing::Choose(host, *app, "mnu_17", 1);
  // Number 1 has no section and is hidden. The desktop's call count stays at 1, so choosing it
  // applied nothing.
  EXPECT_EQ(host.desktop.calls.size(), 1u);
}

// Counts beyond 16 bits are held at the end of the range, never wrapped.
class FixedIni final : public IniFiles {
 public:
  // ReadInt gives this value back for whatever section and key it is asked, so the range check is
  // tested without a file or number parsing.
  explicit FixedIni(int32_t value) : value_(value) {}
  int32_t ReadInt(std::string_view, std::string_view, int32_t, const std::string&) override {
    return value_;
  }
  std::string ReadString(std::string_view, std::string_view, std::string_view defaultValue,
                         const std::string&) override {
    return std::string(defaultValue);
  }
  bool WriteString(std::string_view, std::optional<std::string_view>, std::string_view,
                   const std::string&) override {
    return true;
  }

 private:
  int32_t value_;
};

TEST(IniRoutinesTest, IntegersAreHeldInSixteenBits) {
  // Wrapping 40000 into 16 bits would give -25536, and -40000 would give 25536. The expected
  // values are the nearest ends of the range instead, 32767 and -32768.
  struct Case {
    int32_t stored;
    int16_t read;
  } cases[] = {{3, 3}, {32767, 32767}, {40000, 32767}, {-5, -5}, {-40000, -32768}};
  for (const Case& c : cases) {
    FixedIni ini(c.stored);
    EXPECT_EQ(IniReadInt(ini, "Main", "Count", 0, "x.ini"), c.read) << c.stored;
  }
}

}  // namespace
}  // namespace quillobe
