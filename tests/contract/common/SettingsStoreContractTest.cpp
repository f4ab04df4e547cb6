// The settings store on a real host: what is saved is read back unchanged,
// also by the next start of the program.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ContractHost.h"

namespace {

// Hosts from MakeContractHost are driven through Store() alone, with values addressed by
// application, section and key. One table of awkward texts goes through both Save and SaveMany,
// and is read from the host that wrote it and from a second one. All hosts of a run see the same
// stored values, so the tests keep apart by using key names of their own.
constexpr const char* kApp = "Quillobe";

// The rule is just the label printed on a failure. Keys must differ by more than letter case, or a
// later row would overwrite an earlier one before it is read.
struct RoundTrip {
  const char* rule;
  const char* key;
  const char* text;
};

const RoundTrip kRoundTrips[] = {
    {"plain text", "ContractPlain", "C:/Pictures/a.jpg"},
    {"Japanese text", "ContractJapanese", "クイロブ　設定（縦横の比率）"},
    {"leading and trailing blanks survive", "ContractBlanks", "  two blanks both ends  "},
    {"a single blank", "ContractOneBlank", " "},
    {"quotes at both ends survive", "ContractQuotes", "\"quoted\""},
    {"one leading quote survives", "ContractLeadingQuote", "\"open"},
    {"equals signs and backslashes", "ContractEquals", "a=b\\c=d"},
    {"comment characters are text", "ContractComment", "; not a comment # either"},
    {"the empty text", "ContractEmpty", ""},
};

// One value at a time into Settings, all of them in one SaveMany into
// Favorite (as the favorites are stored).
TEST(SettingsStoreContract, SavedTextsReadBackOnTheSameAndTheNextHost) {
  std::vector<std::pair<std::string, std::string>> many;
  for (const RoundTrip& row : kRoundTrips) many.emplace_back(row.key, row.text);
  {
    // The inner scope destroys this host before the next one is made, so the second reading cannot
    // come from the first host's memory.
    std::unique_ptr<quillobe::Host> host = contract::MakeContractHost();
    for (const RoundTrip& row : kRoundTrips) {
      ASSERT_TRUE(host->Store().Save(kApp, "Settings", row.key, row.text)) << row.rule;
    }
    ASSERT_TRUE(host->Store().SaveMany(kApp, "Favorite", many));
    for (const char* section : {"Settings", "Favorite"}) {
      for (const RoundTrip& row : kRoundTrips) {
        EXPECT_EQ(host->Store().Get(kApp, section, row.key), row.text)
            << row.rule << " " << section;
      }
    }
  }
  std::unique_ptr<quillobe::Host> next = contract::MakeContractHost();
  for (const char* section : {"Settings", "Favorite"}) {
    for (const RoundTrip& row : kRoundTrips) {
      EXPECT_EQ(next->Store().Get(kApp, section, row.key), row.text)
          << row.rule << " " << section << " (restart)";
    }
  }
}

TEST(SettingsStoreContract, SaveReplacesAndSectionsAreSeparate) {
  std::unique_ptr<quillobe::Host> host = contract::MakeContractHost();
  quillobe::SettingsStore& store = host->Store();
  // A key that was never saved reads as the empty text, not as an error.
  EXPECT_EQ(store.Get(kApp, "Settings", "ContractNeverSaved"), "");
  ASSERT_TRUE(store.Save(kApp, "Recent", "ContractShared", "in Recent"));
  ASSERT_TRUE(store.Save(kApp, "Favorite", "ContractShared", "first"));
  ASSERT_TRUE(store.Save(kApp, "Favorite", "ContractShared", "second"));
  EXPECT_EQ(store.Get(kApp, "Favorite", "ContractShared"), "second");
  EXPECT_EQ(store.Get(kApp, "Recent", "ContractShared"), "in Recent");
  EXPECT_EQ(store.Get(kApp, "Settings", "ContractShared"), "");
}

TEST(SettingsStoreContract, KeysMatchIgnoringLetterCase) {
  std::unique_ptr<quillobe::Host> host = contract::MakeContractHost();
  quillobe::SettingsStore& store = host->Store();
  ASSERT_TRUE(store.Save(kApp, "Settings", "ContractCaseKey", "one"));
  EXPECT_EQ(store.Get(kApp, "settings", "contractcasekey"), "one");
  // A store that kept a second entry for the other spelling would still answer "one" below.
  ASSERT_TRUE(store.Save(kApp, "SETTINGS", "CONTRACTCASEKEY", "two"));
  EXPECT_EQ(store.Get(kApp, "Settings", "ContractCaseKey"), "two");
}

}  // namespace
