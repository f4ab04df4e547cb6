// The settings dialog on the in-memory renderer: what Load shows, the
// display-style table both ways, what Apply and OK store and in which
// order, Cancel, the tab strip and Ctrl+Tab, the interval clamp, reported
// failures, and the favorites and individual pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/MainForm.h"
#include "individual_entries/IndividualStore.h"
#include "platform/memory/MemoryHost.h"
#include "settings/SettingsDialog.h"
#include "settings/Shortcuts.h"
#include "sources/Favorites.h"
#include "sources/RecentHistory.h"
#include "support/Menus.h"
#include "support/TestPictures.h"

namespace quillobe {
namespace {

// Drives the settings dialog as a user would, on an in-memory host, and checks the outcome in the
// controls, the store, the main form's menus and the message boxes. A base fixture loads the
// application, and two derived fixtures add favorites and individually set wallpapers. General,
// favorites and timer values wait in the controls until Apply or OK, whereas clearing the history
// and editing individual entries act at once. Answers to pickers, input boxes and questions are
// queued on the host before the click that needs them. A dialog has to be closed before the next
// opening loads it afresh.
constexpr int32_t kTab = 9;
const std::string kProgram = "C:\\Program Files\\Quillobe\\";

class SettingsDialogTest : public ::testing::Test {
 protected:
  // Runs once every member exists, including bmp. The settings are loaded before the form and the
  // three lists, so those start from loaded values.
  SettingsDialogTest() : app(host) {
    LoadSettings(app);
    LoadMainForm(app);
    UpdateFavorites(app, 1);
    UpdateRecent(app, 1);
    LoadIndividuals(app, 1);
  }
  // Opens the dialog and empties the save log, so a later look at the log sees only what was saved
  // after the opening. While a dialog is open this loads nothing new; close it first if the test
  // needs fresh controls.
  ui::Form& Open() {
    ShowSettingsDialog(app);
    host.store.saveLog.clear();
    return *app.opsForm;
  }
  // Looks the control up in the current dialog on each call, so no reference outlives a reopened
  // form. Index -1 is for a control that stands alone; picOptions and Lbl_exam need the index of
  // the element.
  ui::Control& C(std::string_view name, int16_t index = -1) {
    return app.opsForm->Ctl(name, index);
  }
  // Reads the store itself and not app.settings, so a value changed only in memory does not show
  // up here.
  std::string Stored(const char* key) { return host.store.Get(kAppName, kSettingsSection, key); }
  void Click(std::string_view name) { app.opsForm->UserClick(name); }
  // Declared before app, which is constructed from it: members are built in this order and
  // destroyed in reverse, so the host outlives the application.
  MemoryHost host;
  App app;
  std::vector<uint8_t> bmp = testing::MakeBmp(testing::MakeGradient(4, 3));
};

TEST_F(SettingsDialogTest, LoadShowsTheRecordInEveryControl) {
  host.store.Save(kAppName, kSettingsSection, "foldername", "D:\\Pics\\");
  host.store.Save(kAppName, kSettingsSection, "displayname", "Pics");
  // 3 is the value behind a ticked Chk_01; Apply writes the same 3 when the box is ticked.
  app.settings.Save = 3;
  app.settings.Magnify = "true";
  app.settings.NoMargin = "true";
  app.settings.ShowRecent = "false";
  app.settings.Timers_Folder = "D:\\Rot\\";
  app.settings.Timers_FolderName = "Rot";
  // The setting is in milliseconds and the slider in seconds, so 60000 has to appear as 60 in both
  // slider and label.
  app.settings.Timers_Interval = 60000;
  app.TimerEnabled = "true";
  ui::Form& form = Open();
  EXPECT_EQ(form.Spec().caption, "クイロブ　設定");
  EXPECT_EQ(C("Text1").Text(), "D:\\Pics\\");
  // The label shows the folder the menu lists, not the shell's name for it.
  EXPECT_EQ(C("Label1").Caption(), "D:\\Pics\\");
  EXPECT_EQ(C("Chk_01").Value(), 1);
  EXPECT_EQ(C("Chk_02").Value(), 1);
  EXPECT_TRUE(C("Chk_03").Enabled());
  EXPECT_EQ(C("Chk_03").Value(), 1);
  EXPECT_EQ(C("Chk_04").Value(), 1);
  EXPECT_EQ(C("Chk_recent").Value(), 0);
  EXPECT_EQ(C("Text2").Text(), "D:\\Rot\\");
  EXPECT_EQ(C("Label2").Caption(), "Rot");
  EXPECT_EQ(C("Scl_01").Value(), 60);
  EXPECT_EQ(C("Lbl_Time").Caption(), "60");
  // No shell: neither shortcut exists.
  EXPECT_EQ(C("Chk_start").Value(), 0);
  EXPECT_EQ(C("Chk_send").Value(), 0);
  // Tab 1 shows its page; the others wait outside the window.
  EXPECT_EQ(C("tbsOptions").SelectedTab(), 1);
  EXPECT_EQ(C("picOptions", 0).Place().left, 210);
  EXPECT_TRUE(C("picOptions", 0).Enabled());
  // Tabs count from 1 and pages from 0, so tab 1 belongs to picOptions 0 and the loop covers the
  // four pages that must be out of sight.
  for (int16_t i = 1; i < 5; ++i) {
    EXPECT_EQ(C("picOptions", i).Place().left, -20000) << i;
    EXPECT_EQ(C("picOptions", i).Place().top, 480) << i;
    // Disabled, so Tab cannot take the focus outside the window.
    EXPECT_FALSE(C("picOptions", i).Enabled()) << i;
  }
  EXPECT_TRUE(host.ui.ViewOf("OpsForm")->shown);
  EXPECT_TRUE(host.store.saveLog.empty());
}

TEST_F(SettingsDialogTest, AnEmptyUserFolderInTheStoreShowsTheProgramFolder) {
  // Chk_03 can be used only while Chk_02, which shows Magnify, is ticked; "false" here must leave
  // it disabled.
  app.settings.Magnify = "false";
  Open();
  EXPECT_EQ(C("Text1").Text(), kProgram);
  EXPECT_EQ(C("Label1").Caption(), kProgram);
  EXPECT_FALSE(C("Chk_03").Enabled());
}

TEST_F(SettingsDialogTest, TheStyleTableBothWays) {
  struct Row {
    const char* name;
    const char* pos;
    const char* style;
    const char* shown;
    const char* storedPos;
    const char* storedStyle;
  };
  // Pos and Style together select one line. A pair that is merely close is stored in its plain
  // form: 0/1 shows as centred and comes back as 0/0, and 7/1 shows as tiled and comes back as
  // 1/0. The pair 1/2 fits no line, so the box stays blank and Apply must write both values back
  // unchanged.
  for (const Row& row : {Row{"centred", "0", "0", "中央に表示", "0", "0"},
                         Row{"centred for any other style", "0", "1", "中央に表示", "0", "0"},
                         Row{"tiled", "1", "0", "並べて表示", "1", "0"},
                         Row{"tiled for any other pos", "7", "1", "並べて表示", "1", "0"},
                         Row{"stretched", "0", "2", "拡大して表示", "0", "2"},
                         Row{"tile with stretch: blank, kept", "1", "2", "", "1", "2"}}) {
    app.settings.Pos = row.pos;
    app.settings.Style = row.style;
    Open();
    EXPECT_EQ(C("Cmb_Style").Text(), row.shown) << row.name;
    Click("cmdApply");
    EXPECT_EQ(Stored("Pos"), row.storedPos) << row.name;
    EXPECT_EQ(Stored("Style"), row.storedStyle) << row.name;
    // Without closing here, the next Open would only raise this dialog, and the next row's Pos and
    // Style would not be loaded.
    Click("cmdCancel");
  }
  // Choosing a line stores its values, and the next opening shows it.
  Open();
  app.opsForm->UserChooseLine("Cmb_Style", -1, 1);
  Click("cmdOK");
  EXPECT_FALSE(app.opsForm->IsOpen());
  EXPECT_EQ(Stored("Pos"), "1");
  EXPECT_EQ(Stored("Style"), "0");
  Open();
  EXPECT_EQ(C("Cmb_Style").Text(), "並べて表示");
}

TEST_F(SettingsDialogTest, ApplyStoresEveryValueInOrderAndKeepsTheDialog) {
  Open();
  app.opsForm->UserChooseLine("Cmb_Style", -1, 2);
  // The clicks leave Chk_02 unticked but Chk_03 ticked and disabled. Apply must store the two
  // independently, Magnify as "false" and NoMargin as "true", so that a disabled box keeps its
  // choice.
  Click("Chk_01");
  Click("Chk_02");
  Click("Chk_03");
  Click("Chk_02");  // Chk_03 disabled, still ticked
  EXPECT_FALSE(C("Chk_03").Enabled());
  app.opsForm->UserScroll("Scl_01", -1, 60, false);
  EXPECT_EQ(C("Lbl_Time").Caption(), "60");
  Click("cmdApply");
  // Comparing the whole log fixes the order and the number of saves, including Favrite_count and
  // ShowRecent, which are each written twice. Timers_Enabled is missing because Chk_resume is
  // unticked; it is stored once that box is ticked. A new setting needs its place in this list.
  EXPECT_EQ(host.store.saveLog,
            (std::vector<std::string>{
                "Settings/foldername", "Settings/displayname", "Settings/Pos", "Settings/Style",
                "Settings/Save", "Settings/Magnify", "Settings/NoMargin", "Settings/Favrite_count",
                "Settings/ShowRecent", "Settings/Favrite_count", "Settings/Timers_Folder",
                "Settings/Timers_FolderName", "Settings/Timers_Interval", "Settings/ShowRecent",
                "Settings/Timers_Order", "Settings/Timers_Resume", "Settings/Timers_Subfolders",
                "Settings/Timers_EachMonitor"}));
  EXPECT_EQ(Stored("Style"), "2");
  EXPECT_EQ(Stored("Save"), "3");
  EXPECT_EQ(Stored("Magnify"), "false");
  EXPECT_EQ(Stored("NoMargin"), "true");
  EXPECT_EQ(Stored("Timers_Interval"), "60000");
  // Apply has to update the record in memory along with the store, since the next opening shows
  // its interval from that record.
  EXPECT_EQ(app.settings.Timers_Interval, 60000);
  EXPECT_TRUE(app.opsForm->IsOpen());
  EXPECT_TRUE(host.ui.messages.empty());
}

TEST_F(SettingsDialogTest, CancelEscAndTheCloseBoxStoreNothing) {
  app.settings.Pos = "0";
  app.settings.Style = "0";
  // The first pass leaves through the Cancel button and the second through the close box; both
  // must discard the same two changes.
  for (int way = 0; way < 2; ++way) {
    Open();
    app.opsForm->UserChooseLine("Cmb_Style", -1, 1);
    Click("Chk_recent");
    if (way == 0) {
      Click("cmdCancel");
    } else {
      app.opsForm->UserClose();
    }
    EXPECT_FALSE(app.opsForm->IsOpen()) << way;
    EXPECT_TRUE(host.store.saveLog.empty()) << way;
    // The record in memory must be untouched as well, or the next opening would show the discarded
    // choice although nothing was saved.
    EXPECT_EQ(app.settings.Pos, "0") << way;
  }
  Open();
  EXPECT_EQ(C("Cmb_Style").Text(), "中央に表示");
  // Esc and Enter press the buttons declared for them.
  EXPECT_NE(C("cmdCancel").Flags() & ui::kCancelButton, 0u);
  EXPECT_NE(C("cmdOK").Flags() & ui::kDefaultButton, 0u);
}

TEST_F(SettingsDialogTest, ApplyThenCancelKeepsWhatApplyStored) {
  Open();
  Click("Chk_01");
  Click("cmdApply");
  // Cancel drops only what has changed since the last Apply; it does not roll back to the state at
  // opening.
  Click("cmdCancel");
  EXPECT_EQ(Stored("Save"), "3");
  EXPECT_EQ(app.settings.Save, 3);
}

TEST_F(SettingsDialogTest, TheHistoryIsClearedAtOnceAndCancelDoesNotBringItBack) {
  host.files.AddFile("D:\\a.bmp", bmp);
  UpdateRecent(app, 3, "D:\\a.bmp");
  Open();
  Click("Btn_clear");
  Click("cmdCancel");
  // The first entry has index 1, in step with the stored key "file 1". List and store must both
  // stay empty after Cancel, because the button acts outside the Apply cycle.
  EXPECT_EQ(app.RecentList[1].file, "");
  EXPECT_EQ(host.store.Get(kAppName, kRecentSection, "file 1"), "");
}

TEST_F(SettingsDialogTest, TabsShowAndEnableOnePageAndCtrlTabGoesRound) {
  Open();
  app.opsForm->UserChooseTab("tbsOptions", 5);
  for (int16_t i = 0; i < 5; ++i) {
    // Tab 5 belongs to page 4. Position and enabled state are checked together, since a page moved
    // away but left enabled could still take the focus.
    EXPECT_EQ(C("picOptions", i).Place().left, i == 4 ? 210 : -20000) << i;
    EXPECT_EQ(C("picOptions", i).Enabled(), i == 4) << i;
  }
  // Ctrl+Shift+Tab and Tab alone change nothing.
  app.opsForm->UserKeyDown("ListInd", -1, kTab, 3);
  app.opsForm->UserKeyDown("ListInd", -1, kTab, 0);
  EXPECT_EQ(C("tbsOptions").SelectedTab(), 5);
  // The last argument holds the shift keys: 2 is Ctrl alone, 3 adds Shift. From the last tab the
  // step wraps round to tab 1.
  app.opsForm->UserKeyDown("ListInd", -1, kTab, 2);
  EXPECT_EQ(C("tbsOptions").SelectedTab(), 1);
  EXPECT_EQ(C("picOptions", 0).Place().left, 210);
  EXPECT_TRUE(C("picOptions", 0).Enabled());
  EXPECT_EQ(C("picOptions", 4).Place().left, -20000);
  // The key now goes to a control on the page just shown, so the shortcut is seen to work from
  // different controls and not only from the individual list.
  app.opsForm->UserKeyDown("Chk_01", -1, kTab, 2);
  EXPECT_EQ(C("tbsOptions").SelectedTab(), 2);
}

TEST_F(SettingsDialogTest, AnIntervalBeyondTheSliderShowsClampedAndIsStoredOnlyByApply) {
  struct Row {
    int32_t storedMs;
    int32_t slider;
    const char* label;
  };
  // The slider runs from 10 to 1800 seconds. 1000 ms is 1 second and is raised to 10; 4000000 ms
  // is 4000 seconds and is lowered to 1800. The slider drops fractions, so 10400 ms stands at 10
  // while the label reads 10.4, and 60500 ms gives 60 in both.
  for (const Row& row : {Row{1000, 10, "10"}, Row{4000000, 1800, "1800"}, Row{-5000, 10, "10"},
                         Row{10400, 10, "10.4"}, Row{60500, 60, "60"}}) {
    app.settings.Timers_Interval = row.storedMs;
    Open();
    EXPECT_EQ(C("Scl_01").Value(), row.slider) << row.storedMs;
    EXPECT_EQ(C("Lbl_Time").Caption(), row.label) << row.storedMs;
    Click("cmdCancel");
    // Looking at the page must not alter the setting: after Cancel the interval is still the
    // original number of milliseconds, even one outside the slider's range.
    EXPECT_EQ(app.settings.Timers_Interval, row.storedMs);
    Open();
    Click("cmdApply");
    // Apply takes the slider's value and not the label's, so 10400 comes back as 10000.
    EXPECT_EQ(app.settings.Timers_Interval, row.slider * 1000) << row.storedMs;
    Click("cmdCancel");
  }
}

TEST_F(SettingsDialogTest, TheRotationsOwnControlsShowAndStoreTheirKeys) {
  // At the defaults: name order, nothing resumed, no subfolders, the slider.
  Open();
  EXPECT_EQ(C("Cmb_Order").Text(), "名前順");
  EXPECT_EQ(C("Chk_resume").Value(), 0);
  EXPECT_EQ(C("Chk_sub").Value(), 0);
  EXPECT_EQ(C("Chk_each").Value(), 0);
  EXPECT_EQ(C("Cmb_Interval").ListIndex(), 0);
  EXPECT_TRUE(C("Scl_01").Enabled());
  // The new controls stand below the note, clear of it, inside the page.
  const ui::Twips note = C("Lbl_exam", 9).Place();
  for (const char* name : {"Lbl_exam", "Cmb_Order", "Chk_sub", "Chk_resume", "Chk_each"}) {
    // Lbl_exam is a control array, so its element 18 has to be named; the other controls stand
    // alone and take -1.
    const ui::Twips place = C(name, std::string_view(name) == "Lbl_exam" ? 18 : -1).Place();
    EXPECT_GE(place.top, note.top + note.height) << name;
    EXPECT_LE(place.top + place.height, 4740) << name;
    EXPECT_LE(place.left + place.width, 4215) << name;
  }
  // Side by side on the last row, apart.
  const ui::Twips resume = C("Chk_resume").Place();
  EXPECT_LE(resume.left + resume.width, C("Chk_each").Place().left);
  app.opsForm->UserChooseLine("Cmb_Order", -1, 1);
  Click("Chk_resume");
  Click("Chk_sub");
  Click("Chk_each");
  app.opsForm->UserChooseLine("Cmb_Interval", -1, 3);
  EXPECT_FALSE(C("Scl_01").Enabled());
  EXPECT_FALSE(C("Lbl_Time").Enabled());
  Click("cmdOK");
  EXPECT_EQ(Stored("Timers_Order"), "1");
  EXPECT_EQ(Stored("Timers_Resume"), "true");
  EXPECT_EQ(Stored("Timers_Subfolders"), "true");
  EXPECT_EQ(Stored("Timers_EachMonitor"), "true");
  EXPECT_EQ(Stored("Timers_Enabled"), "false");  // kept now that it resumes
  EXPECT_EQ(Stored("Timers_Interval"), "86400000");

  Open();
  EXPECT_EQ(C("Cmb_Order").Text(), "シャッフル");
  EXPECT_EQ(C("Chk_resume").Value(), 1);
  EXPECT_EQ(C("Chk_sub").Value(), 1);
  EXPECT_EQ(C("Chk_each").Value(), 1);
  EXPECT_EQ(C("Cmb_Interval").Text(), "1 日");
  EXPECT_FALSE(C("Scl_01").Enabled());
  EXPECT_FALSE(C("Lbl_Time").Enabled());
  // The slider's line gives the slider back, at its end.
  app.opsForm->UserChooseLine("Cmb_Interval", -1, 0);
  EXPECT_TRUE(C("Scl_01").Enabled());
  EXPECT_TRUE(C("Lbl_Time").Enabled());
  // One day is 86400 seconds, far beyond the slider, so on getting control back it stands at its
  // maximum of 1800.
  EXPECT_EQ(C("Lbl_Time").Caption(), "1800");
  app.opsForm->UserScroll("Scl_01", -1, 90, false);
  Click("cmdApply");
  EXPECT_EQ(Stored("Timers_Interval"), "90000");
}

TEST_F(SettingsDialogTest, AnEnabledTimerStartsTheRotationOnApplyAndAnUntickedOneStopsIt) {
  host.files.AddFile("D:\\Rot\\a.jpg", bmp);
  Open();
  host.ui.browseAnswers.push_back(FolderChoice{"D:\\Rot\\", "Rot"});
  Click("Btn_02");
  EXPECT_EQ(C("Label2").Caption(), "Rot");
  EXPECT_EQ(app.settings.Timers_Folder, kProgram);  // not before Apply
  Click("Chk_04");
  Click("cmdApply");
  // Has to be an ASSERT: the next line looks the timer up with at(), which throws if there is no
  // entry for the id. An id of 0 means that no rotation is running.
  ASSERT_NE(app.TimerId, 0u);
  EXPECT_EQ(host.ui.timers.at(app.TimerId).periodMs, 10000u);
  // The list holds names relative to the chosen folder, not full paths.
  EXPECT_EQ(app.TimerFileList.files, std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(Stored("Timers_Folder"), "D:\\Rot\\");
  // The box still shows the applied state, so this click unticks it, and OK must then remove the
  // timer from the host as well as reset the id.
  Click("Chk_04");
  Click("cmdOK");
  EXPECT_EQ(app.TimerId, 0u);
  EXPECT_TRUE(host.ui.timers.empty());
}

TEST_F(SettingsDialogTest, ACancelledBrowseLeavesTheFolder) {
  Open();
  // With no answer queued the picker counts as cancelled.
  Click("Btn_01");
  EXPECT_EQ(C("Text1").Text(), kProgram);
  host.ui.browseAnswers.push_back(FolderChoice{"D:\\A,B\\", "A,B"});
  Click("Btn_01");
  EXPECT_EQ(C("Text1").Text(), "D:\\A,B\\");
  EXPECT_EQ(C("Label1").Caption(), "D:\\A,B\\");
  // Both pickers start from the program folder, because the cancelled first one must not have
  // changed the text box they start from.
  EXPECT_EQ(host.ui.browseCalls, (std::vector<std::string>{kProgram, kProgram}));
}

// The browser opens over the dialog but has no owner, so the dialog stays
// usable; closing it then (or 参照... again) only brings the browser up, and
// its answer still comes into the dialog.
TEST_F(SettingsDialogTest, WhileTheBrowserIsOpenTheDialogStaysAndTakesItsAnswer) {
  Open();
  // Kept to compare with app.opsForm afterwards: none of the attempts below may destroy or replace
  // this form while the picker still has to return into it.
  ui::Form* const dialog = app.opsForm.get();
  host.ui.browseAnswers.push_back(FolderChoice{"D:\\Late\\", "Late"});
  // The host runs this inside the Btn_01 click further down, while the picker has not yet
  // answered, so each action here re-enters a dialog that is waiting.
  host.ui.whileBrowsing = [&] {
    host.ui.log.clear();
    Click("cmdCancel");
    Click("cmdOK");
    dialog->UserClose();
    Click("Btn_02");
    ShowSettingsDialog(app);
  };
  Click("Btn_01");
  // There is just one entry although Btn_02 was clicked too, so the second browse must not have
  // opened a picker of its own or taken the queued answer.
  EXPECT_EQ(host.ui.browseOver, std::vector<ui::WindowHandle>{dialog->View()->Handle()});
  EXPECT_EQ(std::count(host.ui.log.begin(), host.ui.log.end(), "Browse to the front"), 4);
  // An ASSERT, because dialog is dereferenced next and would dangle if the form had been replaced.
  ASSERT_EQ(app.opsForm.get(), dialog);
  ASSERT_TRUE(dialog->IsOpen());
  EXPECT_EQ(C("Text1").Text(), "D:\\Late\\");
  EXPECT_EQ(C("Label1").Caption(), "D:\\Late\\");
  EXPECT_TRUE(host.store.saveLog.empty());  // OK did nothing meanwhile
  // Once it has answered the dialog closes as before.
  dialog->UserClose();
  EXPECT_FALSE(dialog->IsOpen());
}

// The label shows the folder the menu lists; displayname is kept and
// stored as before, the picker's name once one is picked.
TEST_F(SettingsDialogTest, TheUserFolderLabelShowsTheFolderAndTheDisplayNameIsKept) {
  host.store.Save(kAppName, kSettingsSection, "foldername", "D:\\Pics\\");
  Open();
  EXPECT_EQ(C("Label1").Caption(), "D:\\Pics\\");
  Click("cmdApply");
  // No displayname was saved, so the program folder stands in for it and Apply stores that,
  // although the label already shows D:\Pics\. The two values are kept apart until a picker sets
  // both.
  EXPECT_EQ(Stored("displayname"), kProgram);
  host.ui.browseAnswers.push_back(FolderChoice{"D:\\Pics\\Trips\\", "Trips"});
  Click("Btn_01");
  EXPECT_EQ(C("Label1").Caption(), "D:\\Pics\\Trips\\");
  Click("cmdOK");
  EXPECT_EQ(Stored("foldername"), "D:\\Pics\\Trips\\");
  EXPECT_EQ(Stored("displayname"), "Trips");
}

TEST_F(SettingsDialogTest, ASecondOpeningOnlyBringsTheDialogToTheFront) {
  Open();
  // Serves as a marker: a fresh load would untick the box again.
  Click("Chk_01");
  const ui::Form* first = app.opsForm.get();
  host.ui.log.clear();
  ShowSettingsDialog(app);
  EXPECT_EQ(app.opsForm.get(), first);
  EXPECT_EQ(C("Chk_01").Value(), 1);  // no new Load
  EXPECT_EQ(host.ui.log, std::vector<std::string>{"SetForeground OpsForm"});
  // A second dialog would have added another view.
  EXPECT_EQ(host.ui.views.size(), 2u);
}

TEST_F(SettingsDialogTest, TheShortcutBoxesShowTheFilesAndApplyMakesOrRemovesThem) {
  const std::string startup = std::string(MemoryShell::kStartupFolder) + "\\クイロブ.lnk";
  const std::string sendTo = std::string(MemoryShell::kSendToFolder) + "\\壁紙にする(画像のみ).lnk";
  // Made before the opening, because the boxes take their state from the shortcut files that exist
  // at that moment.
  ASSERT_TRUE(Shortcut(app, "startup", "make"));
  Open();
  EXPECT_EQ(C("Chk_start").Value(), 1);
  EXPECT_EQ(C("Chk_send").Value(), 0);
  Click("Chk_start");
  Click("Chk_send");
  Click("cmdApply");
  EXPECT_FALSE(host.files.Exists(startup));
  EXPECT_TRUE(host.files.Exists(sendTo));
  // A ticked box makes its shortcut anew on every Apply.
  const int writes = host.shell.writes;
  Click("cmdApply");
  EXPECT_EQ(host.shell.writes, writes + 1);
  EXPECT_TRUE(host.ui.messages.empty());
  // A read-only one cannot be removed: said so.
  host.files.AddFile(sendTo, std::string("[InternetShortcut]"), kFileAttributeReadOnly);
  Click("Chk_send");
  Click("cmdApply");
  ASSERT_EQ(host.ui.messages.size(), 1u);
  EXPECT_EQ(host.ui.messages[0].text, "SendToフォルダのショートカットを削除できませんでした。\n\"" +
                                          sendTo + "\" は読み取り専用です。");
}

TEST_F(SettingsDialogTest, AShortcutThatCannotBeMadeIsReportedAndOkKeepsTheDialog) {
  host.shell.noFolders = true;
  Open();
  Click("Chk_start");
  // OK normally closes the dialog. After a failure it must stay open, so the user can untick the
  // box and press OK again, as happens below.
  Click("cmdOK");
  ASSERT_EQ(host.ui.messages.size(), 1u);
  EXPECT_EQ(host.ui.messages[0].text,
            "スタートアップのショートカットを作成できませんでした。\n"
            "ショートカットを置くフォルダが見つかりません。");
  EXPECT_EQ(host.ui.messages[0].caption, "クイロブ　設定");
  EXPECT_TRUE(app.opsForm->IsOpen());
  // Unticked, a shortcut that does not exist is neither removed nor reported.
  Click("Chk_start");
  Click("cmdOK");
  EXPECT_EQ(host.ui.messages.size(), 1u);
  EXPECT_FALSE(app.opsForm->IsOpen());
}

TEST_F(SettingsDialogTest, ASettingTheStoreRefusesIsReportedWithTheStoresReason) {
  Open();
  host.store.failSaves = true;
  host.store.refusal = "設定ファイルが大きくなりすぎる";
  Click("cmdApply");
  // Apply makes many saves, but refusals are gathered into one message box, which carries the
  // reason the store gives.
  ASSERT_EQ(host.ui.messages.size(), 1u);
  EXPECT_NE(host.ui.messages[0].text.find("設定を保存できませんでした。"), std::string::npos);
  EXPECT_NE(host.ui.messages[0].text.find("設定ファイルが大きくなりすぎる"), std::string::npos);
}

TEST_F(SettingsDialogTest, OkWithOnlyTheGeneralPagesValuesRefusedReportsItAndKeepsTheDialog) {
  Open();
  // The first save is the general page's; the favorites' and the timer's
  // that follow are kept.
  host.store.faults = &host.faults;
  host.faults.failAt = 1;
  Click("cmdOK");
  ASSERT_EQ(host.ui.messages.size(), 1u);
  EXPECT_NE(host.ui.messages[0].text.find("設定を保存できませんでした。"), std::string::npos);
  EXPECT_TRUE(app.opsForm->IsOpen());
  // One refused save must not stop the rest: the values of the later pages are stored although the
  // first was lost.
  EXPECT_EQ(Stored("Favrite_count"), "0");
  EXPECT_EQ(Stored("Timers_Interval"), "10000");
}

// ---- the favorites page ----

class FavoritesPageTest : public SettingsDialogTest {
 protected:
  // The base constructor has already loaded an empty store, so the loads are repeated after the
  // entries are written. The settings come first, so that Favrite_count is 3 when the favorites
  // are read.
  FavoritesPageTest() {
    for (int i = 1; i <= 3; ++i) {
      host.files.AddFile(File(i), bmp);
      host.store.Save(kAppName, "Favorite", "file " + std::to_string(i), File(i));
      host.store.Save(kAppName, "Favorite", "name " + std::to_string(i), "fav" + std::to_string(i));
    }
    host.store.Save(kAppName, kSettingsSection, "Favrite_count", "3");
    LoadSettings(app);
    UpdateFavorites(app, 1);
  }
  static std::string File(int i) { return "E:\\fav" + std::to_string(i) + ".bmp"; }
  std::vector<std::string> Lines(std::string_view list) {
    std::vector<std::string> lines;
    for (int32_t i = 0; i < C(list).ListCount(); ++i) lines.push_back(C(list).Line(i).text);
    return lines;
  }
  // Reads the captions from the main form's menu, which shows the committed favorites, whereas
  // Lines reads the dialog's working copy. Comparing the two tells whether a change has been
  // committed.
  std::vector<std::string> Menu() { return testing::ShownCaptions(*app.mainForm, "mnu_16"); }
  // Rows count from 0 while the stored keys count from 1, so row 1 is "file 2".
  void Select(int32_t row) { app.opsForm->UserChooseLine("ListFav", -1, row); }
};

TEST_F(FavoritesPageTest, ThePageShowsTheCommittedListWithNothingSelected) {
  Open();
  EXPECT_EQ(Lines("ListFav"), (std::vector<std::string>{"fav1", "fav2", "fav3"}));
  // The page keeps names in ListFav and the matching paths in ListFile, which stays hidden. Row n
  // of one belongs to row n of the other, so every edit has to change both.
  EXPECT_EQ(Lines("ListFile"), (std::vector<std::string>{File(1), File(2), File(3)}));
  EXPECT_FALSE(C("ListFile").Visible());
  EXPECT_EQ(C("ListFav").ListIndex(), -1);
  EXPECT_FALSE(C("BtnFav_up").Enabled());
  EXPECT_FALSE(C("BtnFav_down").Enabled());
}

TEST_F(FavoritesPageTest, TheMoveButtonsFollowTheSelection) {
  Open();
  struct Row {
    int32_t selected;
    bool up, down;
  };
  // The first row cannot go up and the last cannot go down; only a row between two others has both
  // buttons.
  for (const Row& row : {Row{0, false, true}, Row{1, true, true}, Row{2, true, false}}) {
    Select(row.selected);
    EXPECT_EQ(C("BtnFav_up").Enabled(), row.up) << row.selected;
    EXPECT_EQ(C("BtnFav_down").Enabled(), row.down) << row.selected;
  }
}

TEST_F(FavoritesPageTest, MovingKeepsTheListsParallelAndApplyCommitsTheOrder) {
  Open();
  Select(1);
  // The selection travels with the row: fav2 goes from row 1 to row 0, and the two clicks on down
  // take it to row 2. If the selection stayed behind, the second click would move a different
  // favorite.
  Click("BtnFav_up");
  EXPECT_EQ(Lines("ListFav"), (std::vector<std::string>{"fav2", "fav1", "fav3"}));
  EXPECT_EQ(Lines("ListFile"), (std::vector<std::string>{File(2), File(1), File(3)}));
  EXPECT_EQ(C("ListFav").ListIndex(), 0);
  EXPECT_FALSE(C("BtnFav_up").Enabled());
  Click("BtnFav_down");
  Click("BtnFav_down");
  EXPECT_EQ(Lines("ListFav"), (std::vector<std::string>{"fav1", "fav3", "fav2"}));
  EXPECT_EQ(Lines("ListFile"), (std::vector<std::string>{File(1), File(3), File(2)}));
  EXPECT_EQ(C("ListFav").ListIndex(), 2);
  EXPECT_FALSE(C("BtnFav_down").Enabled());
  // Nothing reaches the menu before Apply.
  EXPECT_EQ(Menu(), (std::vector<std::string>{"fav1", "fav2", "fav3"}));
  Click("cmdApply");
  EXPECT_EQ(Menu(), (std::vector<std::string>{"fav1", "fav3", "fav2"}));
  EXPECT_EQ(host.store.Get(kAppName, "Favorite", "file 2"), File(3));
  EXPECT_EQ(host.store.Get(kAppName, "Favorite", "name 3"), "fav2");
}

TEST_F(FavoritesPageTest, WhatTheLoadCouldNotOpenIsStoredAgainAsItWasWhereverItMoves) {
  const std::string missing(kMissingFileCaption);
  // Favorite 2's share is away at start-up and back later; favorite 3's
  // path ends in a separator.
  host.files.DeleteFile(File(2));
  host.store.Save(kAppName, "Favorite", "file 3", File(3) + "\\");
  UpdateFavorites(app, 1);
  host.files.AddFile(File(2), bmp);
  auto stored = [&](const char* key) { return host.store.Get(kAppName, "Favorite", key); };
  Open();
  EXPECT_EQ(Lines("ListFav"), (std::vector<std::string>{"fav1", missing, missing}));
  Click("cmdApply");
  // The row shows only the missing-file caption, so Apply must write the path and name originally
  // read. Storing what is shown would lose the favorite for good.
  EXPECT_EQ(stored("file 2"), File(2));
  EXPECT_EQ(stored("name 2"), "fav2");
  EXPECT_EQ(stored("file 3"), File(3) + "\\");
  EXPECT_EQ(stored("name 3"), "fav3");
  // Moved after that Apply, and one renamed: each row takes its own along.
  Select(2);
  // Favorite 3 moves from row 2 to row 1 and is then renamed. Slot 2 must receive its original
  // path with the new name, and slot 3 favorite 2's own path and name.
  Click("BtnFav_up");
  host.ui.inputAnswers.push_back("renamed");
  Click("BtnFav_edit");
  Click("cmdOK");
  EXPECT_EQ(stored("file 2"), File(3) + "\\");
  EXPECT_EQ(stored("name 2"), "renamed");
  EXPECT_EQ(stored("file 3"), File(2));
  EXPECT_EQ(stored("name 3"), "fav2");
}

TEST_F(FavoritesPageTest, AddRenameAndTheCurrentWallpaperThenCancelDiscardsThem) {
  Open();
  host.ui.openFileAnswers.push_back(std::string("E:\\new.jpg"));
  Click("BtnFav_add");
  ASSERT_EQ(host.ui.openFileCalls.size(), 1u);
  EXPECT_EQ(host.ui.openFileCalls[0].title, "お気に入りにする画像を選択");
  EXPECT_EQ(host.ui.openFileCalls[0].owner, host.ui.ViewOf("OpsForm")->Handle());
  // An added picture goes to the end and becomes the selected row, so the rename that follows
  // applies to it.
  EXPECT_EQ(C("ListFav").ListIndex(), 3);
  EXPECT_TRUE(C("BtnFav_up").Enabled());
  host.ui.inputAnswers.push_back("New one");
  Click("BtnFav_edit");
  host.ui.inputAnswers.push_back("");  // cancelled: the name stays
  Click("BtnFav_edit");
  // Before any apply there is no current wallpaper: nothing is added, and
  // the user is told why.
  Click("Btn_cur");
  ASSERT_EQ(host.ui.messages.size(), 1u);
  EXPECT_NE(host.ui.messages[0].text.find("壁紙にした画像がない"), std::string::npos);
  // Saved while the dialog is open and found by the next click, so the button must read the store
  // at that moment and not at load.
  host.store.Save(kAppName, kSettingsSection, "CurrentFile", "E:\\cur.bmp");
  Click("Btn_cur");
  EXPECT_EQ(Lines("ListFav"),
            (std::vector<std::string>{"fav1", "fav2", "fav3", "New one", "E:\\cur.bmp"}));
  EXPECT_EQ(Lines("ListFile"),
            (std::vector<std::string>{File(1), File(2), File(3), "E:\\new.jpg", "E:\\cur.bmp"}));
  // Unlike adding from a file, taking the current wallpaper appends a row without moving the
  // selection.
  EXPECT_EQ(C("ListFav").ListIndex(), 3);
  Click("cmdCancel");
  EXPECT_EQ(Menu(), (std::vector<std::string>{"fav1", "fav2", "fav3"}));
  EXPECT_EQ(app.settings.Favrite_count, 3);
  Open();
  EXPECT_EQ(Lines("ListFav"), (std::vector<std::string>{"fav1", "fav2", "fav3"}));
}

TEST_F(FavoritesPageTest, TheCurrentWallpaperBelowTheSelectedLastRowLetsItMoveDown) {
  host.store.Save(kAppName, kSettingsSection, "CurrentFile", "E:\\cur.bmp");
  Open();
  Select(2);
  ASSERT_FALSE(C("BtnFav_down").Enabled());
  Click("Btn_cur");
  EXPECT_EQ(C("ListFav").ListIndex(), 2);
  // The selected row has not changed, but it is no longer the last, so the buttons must be worked
  // out again when a row is added and not only when the selection changes.
  EXPECT_TRUE(C("BtnFav_down").Enabled());
  Click("BtnFav_down");
  EXPECT_EQ(Lines("ListFav"), (std::vector<std::string>{"fav1", "fav2", "E:\\cur.bmp", "fav3"}));
}

TEST_F(FavoritesPageTest, DeleteAsksAndAnEmptyPageCommitsAsNoFavorites) {
  Open();
  Click("BtnFav_del");  // nothing selected: no question
  EXPECT_TRUE(host.ui.messages.empty());
  Select(0);
  // Only the refusal is queued; the three deletions in the loop run without a queued answer, which
  // the host treats as agreement.
  host.ui.messageAnswers.push_back(kIdNo);
  Click("BtnFav_del");
  ASSERT_EQ(host.ui.messages.size(), 1u);
  // The question names the row it would delete.
  EXPECT_EQ(host.ui.messages[0].text, "選択中のお気に入りを削除していいですか？\nfav1");
  EXPECT_EQ(host.ui.messages[0].caption, "削除の確認");
  EXPECT_EQ(host.ui.messages[0].style, kMbYesNo);
  EXPECT_EQ(C("ListFav").ListCount(), 3);
  for (int i = 0; i < 3; ++i) {
    // Row 0 is selected afresh each time, since without a selection the button asks nothing and
    // deletes nothing.
    Select(0);
    Click("BtnFav_del");
  }
  EXPECT_EQ(C("ListFile").ListCount(), 0);
  EXPECT_EQ(C("ListFav").ListIndex(), -1);
  EXPECT_FALSE(C("BtnFav_up").Enabled());
  Click("cmdOK");
  EXPECT_EQ(Stored("Favrite_count"), "0");
  // With no favorites left the menu is not empty but holds a single item with the caption for that
  // state.
  EXPECT_EQ(testing::Shown(*app.mainForm, "mnu_16"),
            (std::vector<testing::ShownItem>{{0, std::string(kNoFavoritesCaption), false}}));
}

// ---- the individual page ----

class IndividualPageTest : public SettingsDialogTest {
 protected:
  IndividualPageTest() {
    for (int n = 1; n <= 4; ++n) {
      // The list already has an element 0, so entry n lands at index n, matching its section name
      // and its file name. Entry 2 carries the deleted mark from the start, so rows and entry
      // numbers differ in every test that uses this page.
      app.IndividualList.push_back(
          {n == 2 ? std::string(kDeletedEntryName) : "entry" + std::to_string(n),
           "no" + std::to_string(n) + ".bmp", "E:\\src.jpg"});
      host.files.AddFile(Bitmap(n), bmp);
    }
    LoadIndividuals(app, 2);
  }
  static std::string Bitmap(int n) {
    return kProgram + "individual\\no" + std::to_string(n) + ".bmp";
  }
  // The default "(absent)" tells a key that does not exist from one stored as empty text.
  std::string Ini(const std::string& section, const char* key) {
    return host.ini.ReadString(section, key, "(absent)", IndividualsIniPath(app));
  }
  // Pairs each line's text with its item data, which is the entry's number and not its row: with
  // entry 2 left out, row 1 carries 3.
  std::vector<std::pair<std::string, int32_t>> Lines() {
    std::vector<std::pair<std::string, int32_t>> lines;
    for (int32_t i = 0; i < C("ListInd").ListCount(); ++i) {
      lines.emplace_back(C("ListInd").Line(i).text, C("ListInd").Line(i).itemData);
    }
    return lines;
  }
  void Select(int32_t line) { app.opsForm->UserChooseLine("ListInd", -1, line); }
};

TEST_F(IndividualPageTest, ARecordedFileNameThatLeadsOutOfTheFolderIsNeitherOpenedNorDeleted) {
  const std::string victim = "C:\\victim.txt";
  host.files.AddFile(victim, std::string("keep me"));
  // Three steps up from the individual folder under C:\Program Files\Quillobe reach C:\, so the
  // name resolves to the victim file.
  app.IndividualList[3].FileName = "..\\..\\..\\victim.txt";
  LoadIndividuals(app, 2);
  // Applied from the menu: refused before anything is opened.
  host.files.opens.clear();
  testing::Choose(host, app, "mnu_17", 3);
  ASSERT_EQ(host.ui.messages.size(), 1u);
  EXPECT_NE(host.ui.messages[0].text.find("..\\..\\..\\victim.txt"), std::string::npos);
  EXPECT_TRUE(host.files.opens.empty());
  EXPECT_TRUE(host.desktop.calls.empty());
  // Deleted on the page: the record goes, the file stays.
  Open();
  Select(1);
  host.ui.messageAnswers.push_back(kIdOk);
  Click("BtnInd_del");
  // The three are the refusal from the menu, the question before deleting and the notice that the
  // file was left alone.
  ASSERT_EQ(host.ui.messages.size(), 3u);
  EXPECT_NE(host.ui.messages[2].text.find("ファイルは削除していません"), std::string::npos);
  EXPECT_TRUE(host.files.Exists(victim));
  EXPECT_EQ(Ini("no3", "FileName"), "(absent)");
  EXPECT_EQ(Lines(), (std::vector<std::pair<std::string, int32_t>>{{"entry1", 1}, {"entry4", 4}}));
}

TEST_F(IndividualPageTest, DeletedEntriesAreLeftOut) {
  Open();
  EXPECT_EQ(Lines(), (std::vector<std::pair<std::string, int32_t>>{
                         {"entry1", 1}, {"entry3", 3}, {"entry4", 4}}));
  EXPECT_EQ(C("ListInd").ListIndex(), -1);
}

TEST_F(IndividualPageTest, DeleteAsksThenRemovesEntryBitmapAndLineAtOnce) {
  Open();
  Select(1);
  host.ui.messageAnswers.push_back(kIdCancel);
  Click("BtnInd_del");
  ASSERT_EQ(host.ui.messages.size(), 1u);
  EXPECT_EQ(host.ui.messages[0].text, "削除してもいいですか？\nentry3");
  EXPECT_EQ(host.ui.messages[0].caption, "個別設定壁紙の編集");
  EXPECT_EQ(host.ui.messages[0].style, kMbOkCancel | kMbIconQuestion);
  EXPECT_TRUE(host.files.Exists(Bitmap(3)));
  EXPECT_EQ(C("ListInd").ListCount(), 3);
  // The cancelled question left the line selected, so the button can be pressed again without
  // choosing it anew.
  Click("BtnInd_del");  // answered OK
  Click("cmdCancel");   // acts at once: Cancel does not undo it
  EXPECT_FALSE(host.files.Exists(Bitmap(3)));
  EXPECT_TRUE(host.files.Exists(Bitmap(4)));
  // The entry stays in the list under the deleted mark, and Count stays 4, so that entry 4 keeps
  // its number, section and bitmap. Taking the element out would shift the entries behind it.
  EXPECT_EQ(app.IndividualList[3].DisplayName, kDeletedEntryName);
  EXPECT_EQ(Ini("no3", "DisplayName"), "(absent)");
  EXPECT_EQ(Ini("Main", "Count"), "4");
  EXPECT_EQ(testing::ShownCaptions(*app.mainForm, "mnu_17"),
            (std::vector<std::string>{"entry1", "entry4"}));
  Open();
  EXPECT_EQ(Lines(), (std::vector<std::pair<std::string, int32_t>>{{"entry1", 1}, {"entry4", 4}}));
}

// 編集 and 削除 can be pressed only while a line is selected.
TEST_F(IndividualPageTest, EditAndDeleteFollowTheSelection) {
  auto buttons = [this] {
    return std::pair{C("BtnInd_edit").Enabled(), C("BtnInd_del").Enabled()};
  };
  Open();
  EXPECT_EQ(buttons(), std::pair(false, false));
  Select(1);
  EXPECT_EQ(buttons(), std::pair(true, true));
  Click("BtnInd_del");  // answered OK: no line is selected after it
  // Two lines remain, yet neither is selected after the deletion, so both buttons must go back to
  // disabled and not merely follow whether the list is empty.
  EXPECT_EQ(C("ListInd").ListCount(), 2);
  EXPECT_EQ(buttons(), std::pair(false, false));
}

TEST_F(IndividualPageTest, RenameRefusesTheDeletedMarkAndStoresAtOnce) {
  Open();
  Click("BtnInd_edit");  // nothing selected: nothing asked
  EXPECT_TRUE(host.ui.inputPrompts.empty());
  Select(2);
  // An entry with this name would be taken for a deleted one and vanish from page and menu, so the
  // rename must refuse it and leave entry4 as it was.
  host.ui.inputAnswers.push_back(std::string(kDeletedEntryName));
  Click("BtnInd_edit");
  ASSERT_EQ(host.ui.messages.size(), 1u);
  EXPECT_EQ(host.ui.messages[0].text, "　その名前だけは使えません。");
  EXPECT_EQ(host.ui.messages[0].caption, "申し訳ない");
  EXPECT_EQ(host.ui.messages[0].style, kMbOk | kMbIconExclamation);
  EXPECT_EQ(app.IndividualList[4].DisplayName, "entry4");
  Click("BtnInd_edit");                      // cancelled
  host.ui.inputAnswers.push_back("entry1");  // names need not be unique
  Click("BtnInd_edit");
  Click("cmdCancel");
  EXPECT_EQ(app.IndividualList[4].DisplayName, "entry1");
  EXPECT_EQ(Ini("no4", "DisplayName"), "entry1");
  EXPECT_EQ(testing::ShownCaptions(*app.mainForm, "mnu_17"),
            (std::vector<std::string>{"entry1", "entry3", "entry1"}));
  // One prompt each for the refused, the cancelled and the accepted name; the first click, with
  // nothing selected, adds none.
  EXPECT_EQ(host.ui.inputPrompts.size(), 3u);
  EXPECT_NE(host.ui.inputPrompts[0].find("\r"), std::string::npos);
}

TEST_F(IndividualPageTest, AnEntrySavedWhileTheDialogIsOpenGetsItsLine) {
  Open();
  // The entry is added from outside the dialog, yet the open page must gain its line at once, with
  // the new number 5 as item data.
  EditIndividual(app, 4, 1, IndividualEntry{"made", "no5.bmp", "E:\\src.jpg"});
  EXPECT_EQ(Lines().back(), (std::pair<std::string, int32_t>{"made", 5}));
  Click("cmdCancel");
  EditIndividual(app, 4, 1, IndividualEntry{"later", "no6.bmp", "E:\\src.jpg"});
  // The second entry is added after the dialog has closed, so there is no page to update. Seven
  // elements are element 0, the four from the fixture and the two made here.
  EXPECT_EQ(app.IndividualList.size(), 7u);
}

}  // namespace
}  // namespace quillobe
