// MainForm: the menu tree, what each click applies, the notification icon's
// messages, Browse and Exit, on the in-memory renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/MainForm.h"
#include "platform/memory/MemoryHost.h"
#include "settings/FileDialog.h"
#include "support/TestPictures.h"

namespace quillobe {
namespace {

using testing::MakeBmp;
using testing::MakeGradient;

// Each test gets a fresh host and application with the settings and main form loaded. host is
// declared before app because app is constructed from it.
class MainFormTest : public ::testing::Test {
 protected:
  MainFormTest() : app(host) {
    LoadSettings(app);
    EXPECT_TRUE(LoadMainForm(app));
    // Loading writes to the log too; clearing it lets a test compare the whole log with what its
    // own actions caused.
    host.ui.log.clear();
  }
  ui::Form& Form() { return *app.mainForm; }
  std::string CurrentFile() { return host.store.Get(kAppName, kSettingsSection, "CurrentFile"); }
  // Every added file has the same 4 x 3 picture, so tests tell files apart by path, not by
  // content.
  void Add(const std::string& path) { host.files.AddFile(path, bmp); }
  MemoryHost host;
  App app;
  std::vector<uint8_t> bmp = MakeBmp(MakeGradient(4, 3));
};

// Walks depth first, each parent before its children, two blanks per level. An index is printed
// only when it is zero or more, so array items read "mnu_11(0)" and single items just their name.
// The item passed in is not listed itself.
void Flatten(const ui::MenuItem& item, int depth, std::vector<std::string>& out) {
  for (const auto& child : item.Children()) {
    out.push_back(std::string(static_cast<size_t>(depth) * 2, ' ') + child->Name() +
                  (child->Index() >= 0 ? "(" + std::to_string(child->Index()) + ")" : "") + " " +
                  child->Caption());
    Flatten(*child, depth + 1, out);
  }
}

TEST_F(MainFormTest, ThePopupMenuHoldsEveryCaptionInOrder) {
  std::vector<std::string> tree;
  Flatten(Form().Menu("mnu_00"), 0, tree);
  const std::vector<std::string> expected = {
      "mnu_01 壁紙",
      "  mnu_011 ユーザー指定フォルダ",
      "    mnu_11(0) （なし）",
      "  mnu_012 標準設定",
      "    mnu_013 マイピクチャ",
      "      mnu_12(0) （なし）",
      "    mnu_014 Windowsフォルダ",
      "      mnu_13(0) （なし）",
      "    mnu_015 WallPaperフォルダ",
      "      mnu_14(0) （なし）",
      "  menu_fav お気に入り",
      "    mnu_16(0) （なし）",
      "  menu_indi 個別設定壁紙",
      "    mnu_17(0) （なし）",
      "  menu_recent 最近の壁紙",
      "    mnu_15(0) （なし）",
      "  mnu_30 設定を復元",
      "  mnu_next 次の壁紙",
      "mnu_20 参照...",
      "mnu_03 -",
      "mnu_setting 設定",
      "mnu_help ヘルプ",
      "mnu_end 終了",
  };
  EXPECT_EQ(tree, expected);
}

TEST_F(MainFormTest, LoadAddsTheNotificationIconWithItsRecord) {
  MemoryFormView* view = host.ui.ViewOf("MainForm");
  ASSERT_NE(view, nullptr);
  // The record is dereferenced below, so the test must stop here if there is none.
  ASSERT_TRUE(view->notifyIcon.has_value());
  EXPECT_EQ(view->notifyIcon->uID, 1u);
  EXPECT_EQ(view->notifyIcon->uFlags, 7u);
  EXPECT_EQ(view->notifyIcon->uCallbackMessage, 512u);
  EXPECT_EQ(view->notifyIcon->tip, "クイロブ");
  EXPECT_FALSE(view->shown) << "MainForm is never shown";
}

TEST_F(MainFormTest, EveryMenuClickAppliesItsKindAndItem) {
  // The file lies in a subfolder while its menu caption will be just "u.bmp", so the click has to
  // find the full path from the bare name.
  app.settings.foldername = "D:\\User";
  Add("D:\\User\\sub\\u.bmp");
  Add("C:\\Users\\user\\Pictures\\p.bmp");
  Add("C:\\Windows\\w.bmp");
  Add("C:\\Windows\\Web\\Wallpaper\\web.bmp");
  Add("E:\\recent.bmp");
  Add("E:\\fav.bmp");
  Add("C:\\Program Files\\Quillobe\\individual\\no1.bmp");
  Add("E:\\recorded.bmp");
  // The history is looked up by slot: entry 3 belongs to mnu_15(3).
  app.RecentList[3] = {"E:\\recent.bmp", "E:\\recent.bmp"};
  // Slot 0 is a blank entry, so mnu_16(2) must give "two". The path under "one" would show up if
  // the index were off by one.
  app.FavoriteList = {{}, {"one", "E:\\wrong.bmp"}, {"two", "E:\\fav.bmp"}};
  // Clicking mnu_17(1) must apply no1.bmp from the individual folder, not the source path
  // E:\src.jpg, which is not among the files added.
  app.IndividualList.push_back({"名前", "no1.bmp", "E:\\src.jpg"});
  host.registry.SetRaw("Control Panel\\Desktop", "Wallpaper", kRegSz, "E:\\recorded.bmp");
  // The folder menus carry bare file names; the lists their slot numbers.
  for (const char* array : {"mnu_11", "mnu_12", "mnu_13", "mnu_14", "mnu_15", "mnu_16"}) {
    ui::MenuArray items = Form().Array(array);
    // Item 0 of each array exists since loading, so only 1 to 3 are created.
    for (int16_t i = 1; i <= 3; ++i) ASSERT_TRUE(items.Create(i));
  }
  ASSERT_TRUE(Form().Array("mnu_17").Create(1));
  // The captions sit at different indexes, 2, 0, 3 and 1, so a handler that ignored the index
  // would read the wrong item.
  Form().Array("mnu_11").Item(2).SetCaption("u.bmp");
  Form().Array("mnu_12").Item(0).SetCaption("p.bmp");
  Form().Array("mnu_13").Item(3).SetCaption("w.bmp");
  Form().Array("mnu_14").Item(1).SetCaption("web.bmp");

  struct Case {
    const char* menu;
    int16_t index;
    const char* applied;
  } cases[] = {
      // First: the folder items below push the history down.
      {"mnu_15", 3, "E:\\recent.bmp"},
      {"mnu_11", 2, "D:\\User\\sub\\u.bmp"},
      {"mnu_12", 0, "C:\\Users\\user\\Pictures\\p.bmp"},
      {"mnu_13", 3, "C:\\Windows\\w.bmp"},
      {"mnu_14", 1, "C:\\Windows\\Web\\Wallpaper\\web.bmp"},
      {"mnu_16", 2, "E:\\fav.bmp"},
      {"mnu_17", 1, "C:\\Program Files\\Quillobe\\individual\\no1.bmp"},
      {"mnu_30", -1, "E:\\recorded.bmp"},
  };
  for (const Case& c : cases) {
    // Blanked before each click so that a path left by the previous case cannot pass for this
    // one's result.
    host.store.Save(kAppName, kSettingsSection, "CurrentFile", "");
    const size_t calls = host.desktop.calls.size();
    Form().UserClick(c.menu, c.index);
    EXPECT_EQ(CurrentFile(), c.applied) << c.menu << "(" << c.index << ")";
    // Exactly one more desktop call: a click that applied twice would fail as well as one that did
    // nothing.
    EXPECT_EQ(host.desktop.calls.size(), calls + 1) << c.menu;
  }
  EXPECT_TRUE(host.ui.messages.empty());
}

TEST_F(MainFormTest, TheIconsMouseMessagesRestoreOrOpenTheMenu) {
  Add("E:\\recorded.bmp");
  host.registry.SetRaw("Control Panel\\Desktop", "Wallpaper", kRegSz, "E:\\recorded.bmp");
  // Single clicks, releases and movement do nothing.
  for (int32_t message : {512, 513, 514, 517, 518, 519, 0, -1}) Form().UserMouseMove(message);
  // This relies on the fixture having emptied the log after loading.
  EXPECT_TRUE(host.ui.log.empty());
  EXPECT_TRUE(host.desktop.calls.empty());

  Form().UserMouseMove(kWmLButtonDblClk);
  EXPECT_EQ(CurrentFile(), "E:\\recorded.bmp");
  EXPECT_EQ(host.desktop.calls.size(), 1u);

  // The right button: foreground first, then the menu; a choice made there
  // is handled as its click.
  host.ui.popupAnswers.push_back(ui::MenuChoice{"mnu_30", -1});
  Form().UserMouseMove(kWmRButtonDown);
  EXPECT_EQ(host.ui.log, (std::vector<std::string>{"SetForeground MainForm", "Popup mnu_00"}));
  EXPECT_EQ(host.desktop.calls.size(), 2u);
  // Dismissed with Escape or a click elsewhere: nothing.
  Form().UserMouseMove(kWmRButtonDown);
  // The single queued answer was used by the first popup, so this one returns no choice and the
  // count stays at two.
  EXPECT_EQ(host.desktop.calls.size(), 2u);
}

TEST_F(MainFormTest, BrowseShowsTheImageDialogAndAppliesTheChosenPathAsKind15) {
  Add("E:\\chosen.bmp");
  // The first click gets this empty answer, the second the path queued later.
  host.ui.openFileAnswers.push_back(std::nullopt);  // cancelled
  Form().UserClick("mnu_20");
  EXPECT_TRUE(host.desktop.calls.empty());
  EXPECT_EQ(CurrentFile(), "");

  std::string buffer = "E:\\chosen.bmp";
  // The answer imitates a fixed dialog buffer: 13 characters of path and 247 NULs. CurrentFile
  // must come out as the path alone, so the padding has to be cut off.
  buffer.resize(260, '\0');
  host.ui.openFileAnswers.push_back(buffer);
  Form().UserClick("mnu_20");
  EXPECT_EQ(CurrentFile(), "E:\\chosen.bmp");
  // The cancelled dialog was recorded too, which makes two; the record examined is the second.
  ASSERT_EQ(host.ui.openFileCalls.size(), 2u);
  const OpenFileRecord& record = host.ui.openFileCalls.back();
  EXPECT_EQ(record.owner, host.ui.ViewOf("MainForm")->Handle());
  EXPECT_EQ(record.flags, kOfnHideReadOnly);
  EXPECT_EQ(record.filter, ConvertFilter(kImageFilter));
  EXPECT_EQ(record.filterIndex, 0);
  EXPECT_EQ(record.title, "壁紙にする画像を選択");
  EXPECT_EQ(record.initialName, "");
  // It starts in the user's folder, the one the menu lists.
  EXPECT_FALSE(record.initialFolder.empty());
  EXPECT_EQ(record.initialFolder, app.settings.foldername);
  EXPECT_EQ(record.maxFile, 260u);
}

TEST_F(MainFormTest, ExitRemovesTheIconAndEndsTheProgram) {
  Form().UserClick("mnu_end");
  // The order matters: the icon goes while its window still exists, and the window is destroyed
  // last.
  EXPECT_EQ(host.ui.log,
            (std::vector<std::string>{"DeleteNotifyIcon MainForm", "Quit", "Destroy MainForm"}));
  // The form object can still be asked after its window is gone, as app.mainForm keeps pointing to
  // it.
  EXPECT_FALSE(Form().IsOpen());
}

// Does not use the fixture, whose constructor expects the form to load; here the refusal has to be
// set before LoadMainForm runs.
TEST(MainFormLoad, AWindowTheHostCannotCreateIsReported) {
  MemoryHost host;
  host.ui.refuseViews = true;
  App app(host);
  EXPECT_FALSE(LoadMainForm(app));
}

}  // namespace
}  // namespace quillobe
