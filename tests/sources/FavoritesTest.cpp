// The favorites: loading with missing files and empty keys, the count
// against the stored keys, the commits of the favorites page, and what
// choosing a favorite applies.
#include <gtest/gtest.h>

#include <limits>

#include "app/App.h"
#include "app/MainForm.h"
#include "platform/memory/MemoryHost.h"
#include "sources/Favorites.h"
#include "sources/RecentHistory.h"
#include "support/Menus.h"
#include "support/TestPictures.h"

namespace quillobe {
namespace {

using testing::Shown;
using testing::ShownItem;

// With no favorites the menu holds this item alone, at index 0. Real favorites are numbered from
// 1.
const ShownItem kPlaceholder{0, std::string(kNoFavoritesCaption), false};

// The host outlives the Apps that Start makes, so calling Start twice in one test acts as closing
// the program and running it again on the same store.
class FavoritesTest : public ::testing::Test {
 protected:
  static std::string Image(int i) { return "E:\\fav" + std::to_string(i) + ".bmp"; }
  // Leaving out the name writes no name key at all, which is a different case from storing an
  // empty name.
  void Store(int n, const std::string& file, std::optional<std::string> name = std::nullopt) {
    host.store.Save(kAppName, kFavoriteSection, "file " + std::to_string(n), file);
    if (name) host.store.Save(kAppName, kFavoriteSection, "name " + std::to_string(n), *name);
  }
  std::string Stored(const char* key, int n) {
    return host.store.Get(kAppName, kFavoriteSection, key + std::string(" ") + std::to_string(n));
  }
  // A start of the program: settings (with the count), window, favorites.
  std::unique_ptr<App> Start(const char* count) {
    // A null count leaves the stored one as it is, so a second start can read what an earlier step
    // saved.
    if (count) host.store.Save(kAppName, kSettingsSection, "Favrite_count", count);
    auto app = std::make_unique<App>(host);
    LoadSettings(*app);
    LoadMainForm(*app);
    // The order matters: the settings supply the count and the form supplies the menu to fill.
    // Passing 1 loads from the store, while the tests below pass 2 to store a list they have put
    // in FavoriteList.
    UpdateFavorites(*app, 1);
    return app;
  }
  std::vector<ShownItem> Items(App& app) { return Shown(*app.mainForm, "mnu_16"); }
  MemoryHost host;
  std::vector<uint8_t> bmp = testing::MakeBmp(testing::MakeGradient(4, 3));
};

TEST_F(FavoritesTest, NoFavoritesShowTheDisabledPlaceholder) {
  // The cast gives the null the same type as the strings; a bare nullptr would keep the list's
  // type from being deduced. A negative count must act like zero.
  for (const char* count : {"0", static_cast<const char*>(nullptr), "-3"}) {
    MemoryHost fresh;
    App app(fresh);
    if (count) fresh.store.Save(kAppName, kSettingsSection, "Favrite_count", count);
    LoadSettings(app);
    LoadMainForm(app);
    UpdateFavorites(app, 1);
    EXPECT_EQ(Items(app), std::vector<ShownItem>{kPlaceholder}) << (count ? count : "absent");
  }
}

// Slot 2 has a path whose file is gone. Slot 3 has an empty path and slot 5 no keys, and both get
// the error caption. Slot 4 lacks only its name, so it stays enabled with a blank caption.
TEST_F(FavoritesTest, LoadGivesMissingFilesAndEmptyKeysDisabledPlaceholders) {
  for (int i : {1, 4, 5}) host.files.AddFile(Image(i), bmp);
  Store(1, Image(1), "海");
  Store(2, "E:\\deleted.bmp", "消えた");
  Store(3, "", "空");
  Store(4, Image(4));  // no name key
  // Slot 5 has no keys at all.
  auto app = Start("5");
  EXPECT_EQ(Items(*app), (std::vector<ShownItem>{{1, "海", true},
                                                 {2, std::string(kMissingFileCaption), false},
                                                 {3, std::string(kFavoriteErrorCaption), false},
                                                 {4, "", true},
                                                 {5, std::string(kFavoriteErrorCaption), false}}));
  // Loading empties the path of a missing file in the list, so the entry no longer points
  // anywhere.
  EXPECT_EQ(app->FavoriteList[2].file, "");
  EXPECT_EQ(app->FavoriteList[4].file, Image(4));
}

TEST_F(FavoritesTest, TheCountDecidesHowManyKeysAreRead) {
  for (int i = 1; i <= 5; ++i) {
    host.files.AddFile(Image(i), bmp);
    Store(i, Image(i), "n" + std::to_string(i));
  }
  // All five files exist and all five slots have keys; nothing but the count of 2 keeps slots 3 to
  // 5 out.
  auto app = Start("2");
  EXPECT_EQ(Items(*app), (std::vector<ShownItem>{{1, "n1", true}, {2, "n2", true}}));
}

TEST_F(FavoritesTest, CommittingFewerKeepsTheOldKeysAndShowsOnlyTheNewList) {
  for (int i = 1; i <= 5; ++i) {
    host.files.AddFile(Image(i), bmp);
    Store(i, Image(i), "n" + std::to_string(i));
  }
  auto app = Start("5");
  // The favorites page hands back three, reordered, one of them missing.
  app->FavoriteList = {
      {}, {"三", Image(3)}, {"一", Image(1)}, {std::string(kMissingFileCaption), ""}};
  // Entry 0 of the list is an unused filler, so four entries mean three favorites. The count is
  // set by hand to match.
  app->settings.Favrite_count = 3;
  UpdateFavorites(*app, 2);
  EXPECT_EQ(Items(*app),
            (std::vector<ShownItem>{
                {1, "三", true}, {2, "一", true}, {3, std::string(kMissingFileCaption), false}}));
  EXPECT_EQ(Stored("file", 1), Image(3));
  EXPECT_EQ(Stored("name", 2), "一");
  EXPECT_EQ(Stored("file", 3), "");
  // Slots 4 and 5 lie beyond the new count and keep their old keys. The count is what hides them
  // at the next start.
  EXPECT_EQ(Stored("file", 4), Image(4));
  EXPECT_EQ(Stored("name", 5), "n5");

  // The next start: the stored placeholder has an empty file, so it reads
  // as an error.
  host.store.Save(kAppName, kSettingsSection, "Favrite_count", "3");
  auto next = Start(nullptr);
  EXPECT_EQ(Items(*next),
            (std::vector<ShownItem>{
                {1, "三", true}, {2, "一", true}, {3, std::string(kFavoriteErrorCaption), false}}));
}

// A store of one file would otherwise be written again at every key:
// thousands of favorites go in one write, all of them or none.
TEST_F(FavoritesTest, CommittingStoresTheWholeListInOneWrite) {
  for (int i = 1; i <= 3; ++i) {
    host.files.AddFile(Image(i), bmp);
    Store(i, Image(i), "n" + std::to_string(i));
  }
  struct Case {
    const char* what;
    int failAt;
    bool stored;
  };
  // Failing the first call must leave all the old values. Failing the second must do no harm,
  // which holds only if the commit makes a single write.
  for (const Case& c : {Case{"the first write fails: nothing changes", 1, false},
                        Case{"only a second write would fail", 2, true}}) {
    SCOPED_TRACE(c.what);
    auto app = Start("3");
    app->FavoriteList = {{}, {"三", Image(3)}, {"一", Image(1)}, {"二", Image(2)}};
    // Start makes store calls of its own, so the counter goes back to 0 just before the commit and
    // failAt counts from there.
    host.faults.calls = 0;
    host.faults.failAt = c.failAt;
    EXPECT_EQ(UpdateFavorites(*app, 2), c.stored);
    // Faults go off before the Store calls below, which put back the original slots for the next
    // case.
    host.faults.failAt = 0;
    EXPECT_EQ(Stored("file", 1), c.stored ? Image(3) : Image(1));
    EXPECT_EQ(Stored("name", 3), c.stored ? "二" : "n3");
    Store(1, Image(1), "n1");
    Store(2, Image(2), "n2");
    Store(3, Image(3), "n3");
  }
}

TEST_F(FavoritesTest, CommittingAnEmptyPageShowsOnlyThePlaceholder) {
  host.files.AddFile(Image(1), bmp);
  Store(1, Image(1), "n1");
  auto app = Start("1");
  app->FavoriteList = {{}};
  app->settings.Favrite_count = 0;
  // The saves made by Store and Start are dropped from the log, so an empty log afterwards means
  // that the commit wrote nothing. The old "file 1" key therefore survives.
  host.store.saveLog.clear();
  UpdateFavorites(*app, 3);
  EXPECT_EQ(Items(*app), std::vector<ShownItem>{kPlaceholder});
  EXPECT_TRUE(host.store.saveLog.empty());
  EXPECT_EQ(Stored("file", 1), Image(1));
  // And back to one: the placeholder goes again.
  app->FavoriteList = {{}, {"n1", Image(1)}};
  app->settings.Favrite_count = 1;
  UpdateFavorites(*app, 3);
  EXPECT_EQ(Items(*app), (std::vector<ShownItem>{{1, "n1", true}}));
}

TEST_F(FavoritesTest, ACountBeyondTheListShowsOnlyWhatTheListHolds) {
  auto app = Start("0");
  app->FavoriteList = {{}, {"n1", Image(1)}};
  // The count claims four but the list holds one favorite. The commit must stop at the end of the
  // list and not read past it.
  app->settings.Favrite_count = 4;
  UpdateFavorites(*app, 2);
  // Image(1) was never added to the host, yet the item is enabled: a commit shows the entry
  // without needing its file on disk.
  EXPECT_EQ(Items(*app), (std::vector<ShownItem>{{1, "n1", true}}));
  EXPECT_EQ(Stored("file", 2), "");
}

// 32767 is the highest int16_t, where a 16-bit counter can no longer step past the end. The list
// needs 32768 entries because entry 0 is unused.
TEST_F(FavoritesTest, EverySixteenBitSlotIsLoadedAndShown) {
  constexpr int16_t kLast = std::numeric_limits<int16_t>::max();
  host.files.AddFile(Image(kLast), bmp);
  Store(kLast, Image(kLast), "最後");
  auto app = Start(std::to_string(kLast).c_str());
  ASSERT_EQ(app->FavoriteList.size(), static_cast<size_t>(kLast) + 1);
  EXPECT_EQ(app->FavoriteList[kLast].file, Image(kLast));
  EXPECT_EQ(Items(*app).back(), (ShownItem{kLast, "最後", true}));
}

TEST_F(FavoritesTest, ChoosingAFavoriteAppliesItsFileAndLeavesTheHistory) {
  host.files.AddFile(Image(1), bmp);
  host.files.AddFile(Image(2), bmp);
  Store(1, Image(1), "一");
  Store(2, Image(2), "二");
  auto app = Start("2");
  // The history is loaded first, so entry 1 is there to be checked for staying empty at the end.
  UpdateRecent(*app, 1);
  testing::Choose(host, *app, "mnu_16", 2);
  EXPECT_EQ(host.store.Get(kAppName, kSettingsSection, "CurrentFile"), Image(2));
  // Starting the program applied nothing; the single call is the choice.
  EXPECT_EQ(host.desktop.calls.size(), 1u);
  EXPECT_EQ(app->RecentList[1].file, "");
}

}  // namespace
}  // namespace quillobe
