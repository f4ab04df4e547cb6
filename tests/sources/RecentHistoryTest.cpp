// The recent history: loading its three slot states, what each kind of
// apply adds, the store's ten keys across restarts, clearing, and the
// submenu's visibility.
#include <gtest/gtest.h>

#include "app/App.h"
#include "app/MainForm.h"
#include "platform/memory/MemoryHost.h"
#include "sources/RecentHistory.h"
#include "support/Menus.h"
#include "support/TestPictures.h"
#include "wallpaper/ApplyWallpaper.h"

namespace quillobe {
namespace {

using testing::Shown;
using testing::ShownItem;

// Checks the ten-slot history as it moves between the store's "file 1" to "file 10" keys,
// app.RecentList and the mnu_15 submenu. UpdateRecent loads it in mode 1, applies the ShowRecent
// setting in mode 2 and clears it in mode 6, while ApplyWallpaper adds to it for some kinds of
// apply. A Session stands for one run of the program: a second one on the same host sees only what
// the first left in the store. Slots count from 1 in the list and the menu, but the vector
// returned by Items counts from 0.
const std::string kNoHistory(kNoHistoryCaption);
const std::string kMissing(kMissingFileCaption);

// Reads the store directly, so a test can tell what was saved from what the running App holds in
// memory.
std::string StoredSlot(MemoryHost& host, int n) {
  return host.store.Get(kAppName, kRecentSection, "file " + std::to_string(n));
}

// One run of the program over the same machine: settings, window, history.
struct Session {
  // The order is that of a start: the settings decide whether the submenu shows, and the form must
  // exist before the history fills it. The host has to outlive the Session.
  explicit Session(MemoryHost& host) : app(host) {
    LoadSettings(app);
    LoadMainForm(app);
    UpdateRecent(app, 1);
  }
  App app;
};

class RecentHistoryTest : public ::testing::Test {
 protected:
  RecentHistoryTest() {
    // Eleven files, one more than the history holds, so that a test can push the oldest out. bmp
    // can be used here although it is declared below: members are initialized before the
    // constructor's body runs.
    for (int i = 1; i <= 11; ++i) host.files.AddFile(Image(i), bmp);
  }
  static std::string Image(int i) { return "E:\\img" + std::to_string(i) + ".bmp"; }
  std::vector<ShownItem> Items(App& app) { return Shown(*app.mainForm, "mnu_15"); }
  MemoryHost host;
  std::vector<uint8_t> bmp = testing::MakeBmp(testing::MakeGradient(4, 3));
};

TEST_F(RecentHistoryTest, AFreshStoreShowsTenDisabledEmptySlotsAndWritesNothing) {
  Session run(host);
  std::vector<ShownItem> expected;
  for (int16_t n = 1; n <= 10; ++n) expected.push_back({n, kNoHistory, false});
  EXPECT_EQ(Items(run.app), expected);
  // Loading must not save the empty slots back.
  EXPECT_TRUE(host.store.saveLog.empty());
}

TEST_F(RecentHistoryTest, LoadGivesEachStoredValueItsState) {
  host.store.Save(kAppName, kRecentSection, "file 1", Image(1));
  // This file is not on the host, while slot 3 below gets no key at all. The two cases have
  // different captions, though both items are disabled.
  host.store.Save(kAppName, kRecentSection, "file 2", "E:\\deleted.bmp");
  host.store.Save(kAppName, kRecentSection, "file 4", Image(4));
  host.store.Save(kAppName, kRecentSection, "file 11", Image(11));  // not a slot
  // Forgets the saves made just above, so that the final check sees only those of the load.
  host.store.saveLog.clear();
  Session run(host);
  const std::vector<ShownItem> items = Items(run.app);
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(items[0], (ShownItem{1, Image(1), true}));
  // Index 1 is slot 2, whose file was not found.
  EXPECT_EQ(items[1], (ShownItem{2, kMissing, false}));
  EXPECT_EQ(items[2], (ShownItem{3, kNoHistory, false}));
  EXPECT_EQ(items[3], (ShownItem{4, Image(4), true}));
  // The path is dropped from memory only; the empty save log below shows that the store was not
  // rewritten.
  EXPECT_EQ(run.app.RecentList[2].file, "");
  EXPECT_TRUE(host.store.saveLog.empty());
}

TEST_F(RecentHistoryTest, ElevenAppliesKeepTheTenNewestNewestFirst) {
  {
    Session run(host);
    // Each apply pushes the rest down one slot. After 1 to 11, slot n holds image 12 - n: slot 1
    // has image 11, slot 10 has image 2, and image 1 has fallen off.
    for (int i = 1; i <= 11; ++i) ApplyWallpaper(run.app, "15", Image(i));
    const std::vector<ShownItem> items = Items(run.app);
    ASSERT_EQ(items.size(), 10u);
    for (int n = 1; n <= 10; ++n) {
      EXPECT_EQ(items[n - 1], (ShownItem{static_cast<int16_t>(n), Image(12 - n), true}));
    }
  }
  // The first Session has ended by now, so these values were saved during the applies or by its
  // end.
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(StoredSlot(host, n), Image(12 - n)) << n;
  // The next start shows the same list.
  Session next(host);
  EXPECT_EQ(Items(next.app)[0], (ShownItem{1, Image(11), true}));
  EXPECT_EQ(Items(next.app)[9], (ShownItem{10, Image(2), true}));
}

TEST_F(RecentHistoryTest, TheSameImageTwiceTakesTwoSlots) {
  Session run(host);
  ApplyWallpaper(run.app, "15", Image(1));
  ApplyWallpaper(run.app, "15", Image(1));
  // The second apply neither moves nor merges the first entry: duplicates are kept.
  EXPECT_EQ(Items(run.app)[0], (ShownItem{1, Image(1), true}));
  EXPECT_EQ(Items(run.app)[1], (ShownItem{2, Image(1), true}));
  EXPECT_EQ(Items(run.app)[2], (ShownItem{3, kNoHistory, false}));
}

TEST_F(RecentHistoryTest, AFileMissingAtStartUpIsDroppedByTheNextSave) {
  host.store.Save(kAppName, kRecentSection, "file 1", "E:\\deleted.bmp");
  host.store.Save(kAppName, kRecentSection, "file 2", Image(2));
  {
    Session run(host);
    // Before this call slot 1 is a missing file and slot 2 is image 2; image 3 goes in front and
    // moves them to slots 2 and 3.
    ApplyWallpaper(run.app, "15", Image(3));
    // It moved down with its name, still disabled.
    EXPECT_EQ(Items(run.app)[1], (ShownItem{2, kMissing, false}));
    EXPECT_EQ(Items(run.app)[2], (ShownItem{3, Image(2), true}));
  }
  EXPECT_EQ(StoredSlot(host, 1), Image(3));
  // Only files are saved, not captions. The missing entry has an empty file, so its old path is
  // lost here and the next start shows the slot as never used.
  EXPECT_EQ(StoredSlot(host, 2), "");
  EXPECT_EQ(StoredSlot(host, 3), Image(2));
  Session next(host);
  EXPECT_EQ(Items(next.app)[1], (ShownItem{2, kNoHistory, false}));
}

TEST_F(RecentHistoryTest, ClearEmptiesTheListTheMenuAndTheStore) {
  Session run(host);
  for (int i = 1; i <= 3; ++i) ApplyWallpaper(run.app, "15", Image(i));
  // Mode 6 clears the list, the menu and the stored keys together.
  UpdateRecent(run.app, 6);
  for (const ShownItem& item : Items(run.app)) EXPECT_EQ(item.caption, kNoHistory);
  for (int n = 1; n <= 10; ++n) {
    EXPECT_EQ(run.app.RecentList[static_cast<size_t>(n)].file, "");
    EXPECT_EQ(StoredSlot(host, n), "") << n;
  }
}

TEST_F(RecentHistoryTest, OnlyFolderBrowseAndRestoreAppliesAddToTheHistory) {
  Session run(host);
  App& app = run.app;
  // Puts one entry in the history, so that the "Recent" case has an item 1 to apply.
  ApplyWallpaper(app, "15", Image(1));
  app.FavoriteList = {{}, {"fav", Image(2)}};
  host.files.AddFile("C:\\Program Files\\Quillobe\\individual\\no1.bmp", bmp);
  // The entry holds a bare file name; the table expects it to be completed with the individual
  // folder under the program's.
  app.IndividualList.push_back({"entry", "no1.bmp", ""});
  // Raw registry string data includes its terminating NUL, so one is appended. The "30" case
  // passes no item and gets image 6 from this value.
  host.registry.SetRaw("Control Panel\\Desktop", "Wallpaper", kRegSz, Image(6) + '\0');
  struct Case {
    const char* kind;
    std::string item;
    std::string applied;
    bool added;
  } cases[] = {
      {"Recent", "1", Image(1), false},
      {"Favorite", "1", Image(2), false},
      {"Individual", "1", "C:\\Program Files\\Quillobe\\individual\\no1.bmp", false},
      {"0", Image(4), Image(4), false},
      {"50", Image(5), Image(5), false},
      {"30", "", Image(6), true},
      {"15", Image(7), Image(7), true},
  };
  for (const Case& c : cases) {
    // A copy for each case, because the two adding cases at the end change the list that the next
    // comparison starts from.
    const std::vector<MenuEntry> before = app.RecentList;
    ApplyWallpaper(app, c.kind, c.item);
    EXPECT_EQ(host.store.Get(kAppName, kSettingsSection, "CurrentFile"), c.applied) << c.kind;
    if (c.added) {
      EXPECT_EQ(app.RecentList[1].file, c.applied) << c.kind;
      // The former first entry must have moved down one slot, which shows that the new one was
      // inserted and did not overwrite it.
      EXPECT_EQ(app.RecentList[2].file, before[1].file) << c.kind;
    } else {
      // The ten slots are compared one by one, so an apply that only reordered the history would
      // also be caught.
      for (size_t n = 1; n <= 10; ++n) EXPECT_EQ(app.RecentList[n].file, before[n].file) << c.kind;
    }
  }
}

TEST_F(RecentHistoryTest, ChoosingAnEntryAppliesItWithoutMovingIt) {
  Session run(host);
  ApplyWallpaper(run.app, "15", Image(1));
  ApplyWallpaper(run.app, "15", Image(2));
  // Slot 2 holds image 1, the older of the two. Applying it must not bring it to the front.
  testing::Choose(host, run.app, "mnu_15", 2);
  EXPECT_EQ(host.store.Get(kAppName, kSettingsSection, "CurrentFile"), Image(1));
  EXPECT_EQ(run.app.RecentList[1].file, Image(2));
  EXPECT_EQ(run.app.RecentList[2].file, Image(1));
  // An empty slot cannot be chosen.
  const size_t calls = host.desktop.calls.size();
  // Slot 3 was never filled, so its item is disabled.
  testing::Choose(host, run.app, "mnu_15", 3);
  EXPECT_EQ(host.desktop.calls.size(), calls);
}

TEST_F(RecentHistoryTest, ShowRecentShowsOrHidesTheSubmenuFromTheStart) {
  struct Case {
    const char* showRecent;
    bool visible;
  } cases[] = {{"true", true},   {"TRUE", true}, {"True", true},
               {"false", false}, {"", false},    {"yes", false}};
  // A new host for each value, since what matters is the setting found in the store at start-up.
  for (const Case& c : cases) {
    MemoryHost caseHost;
    caseHost.store.Save(kAppName, kSettingsSection, "ShowRecent", c.showRecent);
    Session run(caseHost);
    // An empty value loads as the default "false".
    EXPECT_EQ(run.app.mainForm->Menu("menu_recent").Visible(), c.visible) << c.showRecent;
    // Flips the setting in the running program; the menu follows only once mode 2 is called.
    run.app.settings.ShowRecent = c.visible ? "false" : "true";
    UpdateRecent(run.app, 2);
    EXPECT_EQ(run.app.mainForm->Menu("menu_recent").Visible(), !c.visible) << c.showRecent;
  }
}

TEST_F(RecentHistoryTest, AHiddenSubmenuStillRecords) {
  Session run(host);
  run.app.settings.ShowRecent = "false";
  UpdateRecent(run.app, 2);
  // Applied while the submenu is hidden; the entry must be there when it is shown again.
  ApplyWallpaper(run.app, "15", Image(1));
  run.app.settings.ShowRecent = "true";
  UpdateRecent(run.app, 2);
  EXPECT_TRUE(run.app.mainForm->Menu("menu_recent").Visible());
  EXPECT_EQ(Items(run.app)[0], (ShownItem{1, Image(1), true}));
}

TEST_F(RecentHistoryTest, OtherModesDoNothing) {
  Session run(host);
  ApplyWallpaper(run.app, "15", Image(1));
  host.store.saveLog.clear();
  // Image 2 is passed along so that a mode wrongly taken for an adding one would leave a trace in
  // slot 1.
  for (int mode : {0, 5, 7, -1}) UpdateRecent(run.app, mode, Image(2));
  EXPECT_EQ(run.app.RecentList[1].file, Image(1));
  EXPECT_EQ(run.app.RecentList[2].file, "");
  EXPECT_TRUE(host.store.saveLog.empty());
}

}  // namespace
}  // namespace quillobe
