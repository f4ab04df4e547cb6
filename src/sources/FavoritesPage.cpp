// The favorites page. Every operation changes ListFav and ListFile in step,
// so row r of one always belongs to row r of the other.
#include "sources/FavoritesPage.h"

#include <string>

#include "app/App.h"
#include "base/ProgramNames.h"
#include "settings/FileDialog.h"
#include "settings/OpsFormPages.h"
#include "sources/Favorites.h"
#include "ui/FormView.h"

namespace quillobe {
namespace {

using ui::ControlKind;
using ui::EventType;
using ui::Twips;

// Lets the user edit a working copy of the favorites in two list boxes and writes it back on
// commit. Loading tags each row with its slot number as item data, and the button handlers then
// add, rename, delete or move rows without touching FavoriteList. Committing uses the tags to
// carry over what FavoriteKept holds for slots whose file was missing, then has UpdateFavorites
// save and rebuild the menu. The tags must therefore survive each edit.
constexpr std::string_view kAddTitle = "お気に入りにする画像を選択";
constexpr std::string_view kRenamePrompt =
    "登録された壁紙に分かりやすい名前をつけることができます。";
constexpr std::string_view kRenameTitle = "お気に入りの編集";
constexpr std::string_view kDeleteQuestion = "選択中のお気に入りを削除していいですか？";
constexpr std::string_view kDeleteTitle = "削除の確認";
constexpr std::string_view kNoCurrentWallpaper =
    "まだこのプログラムで壁紙にした画像がないので、追加できません。\n"
    "壁紙を一度設定してから、もう一度押してください。";

ui::Control& Names(ui::Form& form) { return form.Ctl("ListFav"); }
ui::Control& Files(ui::Form& form) { return form.Ctl("ListFile"); }

void Append(ui::Form& form, const std::string& name, const std::string& file) {
  Names(form).AddItem(name);
  Files(form).AddItem(file);
}

// Works from ListFav alone. With three rows, row 0 allows only down, row 1 both and row 2 only up;
// with no selection (-1) or a single row both buttons are off.
void SetMoveButtons(ui::Form& form) {
  const int32_t s = Names(form).ListIndex();
  const int32_t n = Names(form).ListCount();
  form.Ctl("BtnFav_up").SetEnabled(s > 0);
  form.Ctl("BtnFav_down").SetEnabled(s >= 0 && s < n - 1);
}

void AddByDialog(App& app, ui::Form& form) {
  const ui::WindowHandle owner = form.View() ? form.View()->Handle() : 0;
  const std::string path = cDialog(app.host.Ui())
                               .StartIn(app.settings.foldername)
                               .ShowOpen(owner, kOfnHideReadOnly, kImageFilter, 0, kAddTitle, "");
  if (path.empty()) return;
  ui::Control& names = Names(form);
  names.AddItem(path);
  // Selecting raises Click, which sets the move buttons.
  names.SetListIndex(names.ListCount() - 1);
  // While the Click above runs, ListFile is still one row short. That does no harm because the
  // handler reads only ListFav; a handler that also read ListFile would need this line moved
  // before the selection.
  Files(form).AddItem(path);
}

void AddCurrent(App& app, ui::Form& form) {
  const std::string current = app.host.Store().Get(kAppName, kSettingsSection, "CurrentFile");
  if (current.empty()) {
    // Not silently: the button would seem broken.
    app.host.Ui().ShowMessage(std::string(kNoCurrentWallpaper), std::string(kDisplayName));
    return;
  }
  // The path serves as the name too, until the user renames the row.
  Append(form, current, current);
  // The selection stays, but a row below it now makes 下へ possible.
  SetMoveButtons(form);
}

void Rename(App& app, ui::Form& form) {
  ui::Control& names = Names(form);
  const int32_t s = names.ListIndex();
  if (s < 0) return;
  std::string name = app.host.Ui().InputBox(std::string(kRenamePrompt), std::string(kRenameTitle),
                                            names.Line(s).text);
  // An empty answer keeps the old name. Only the name changes here, so the row still stands for
  // the same file.
  if (name.empty()) return;
  names.SetLineText(s, std::move(name));
}

void Delete(App& app, ui::Form& form) {
  ui::Control& names = Names(form);
  const int32_t s = names.ListIndex();
  if (s < 0) return;
  // The question names the row, so that a slip of the selection shows.
  if (app.host.Ui().MessageBox(std::string(kDeleteQuestion) + "\n" + names.Line(s).text,
                               std::string(kDeleteTitle), kMbYesNo) != kIdYes) {
    return;
  }
  // Both removals use the index read before the question, since removing the name can change the
  // selection.
  Files(form).RemoveItem(s);
  names.RemoveItem(s);
  SetMoveButtons(form);
}

// Moves row `from` to row `to` in both lists and selects it there; a row
// keeps its item data, the slot it was loaded from.
void Move(ui::Form& form, int32_t from, int32_t to) {
  // The line is copied before its removal, because its text and item data are needed afterwards.
  // `to` counts rows after the removal: moving row 1 to 2 in a list of three leaves two rows, and
  // inserting at 2 puts it last. Selecting only after both lists are done lets the Click handler
  // set the move buttons for the final order.
  for (ui::Control* list : {&Files(form), &Names(form)}) {
    const ui::ListLine line = list->Line(from);
    list->RemoveItem(from);
    list->AddItem(line.text, to);
    list->SetItemData(to, line.itemData);
  }
  Names(form).SetListIndex(to);
}

void MoveBy(ui::Form& form, int32_t step) {
  const int32_t s = Names(form).ListIndex();
  const int32_t to = s + step;
  // With no selection, s is -1 and a step down would give row 0, which looks valid, so s needs its
  // own test.
  if (s < 0 || to < 0 || to >= Names(form).ListCount()) return;
  Move(form, s, to);
}

}  // namespace

void DeclareFavoritesPage(std::vector<ui::ControlSpec>& controls) {
  const In page{"picOptions", 2};
  // Must match the name and index of the frame declared next, as the page's other controls are
  // placed in it.
  const In frame{"fraSample3", 5};
  controls.push_back(Declare(ControlKind::Frame, "fraSample3", 5, "お気に入りの設定",
                             Twips{0, 120, 4215, 4545}, page));
  controls.push_back(Declare(ControlKind::Label, "Lbl_exam", 16,
                             "　お気に入りメニューで表示される壁紙の一覧を作成します。",
                             Twips{120, 240, 3975, 375}, frame));
  controls.push_back(Declare(ControlKind::ListBox, "ListFav", -1, "", Twips{120, 720, 2775, 3255},
                             frame, ui::kElideMiddle));
  // Takes the same rectangle as ListFav but is hidden; it only carries the paths.
  controls.push_back(Declare(ControlKind::ListBox, "ListFile", -1, "", Twips{120, 720, 2775, 3255},
                             frame, ui::kHidden));
  DeclareButtonColumn(controls, frame,
                      {{"BtnFav_add", "追加"},
                       {"BtnFav_edit", "編集"},
                       {"BtnFav_del", "削除"},
                       {"BtnFav_up", "上へ", ui::kDisabled},
                       {"BtnFav_down", "下へ", ui::kDisabled}});
  controls.push_back(Declare(ControlKind::Button, "Btn_cur", -1, "現在の壁紙を追加",
                             Twips{1920, 4095, 2175, 315}, frame));
}

// The handlers hold app by reference, so it must outlive the form's use of them. The form itself
// arrives with each event.
void BindFavoritesPage(App& app, ui::Form& form) {
  form.On(EventType::Click, "ListFav", [](ui::Form& f, const ui::Event&) { SetMoveButtons(f); });
  form.On(EventType::Click, "BtnFav_add",
          [&app](ui::Form& f, const ui::Event&) { AddByDialog(app, f); });
  form.On(EventType::Click, "Btn_cur",
          [&app](ui::Form& f, const ui::Event&) { AddCurrent(app, f); });
  form.On(EventType::Click, "BtnFav_edit",
          [&app](ui::Form& f, const ui::Event&) { Rename(app, f); });
  form.On(EventType::Click, "BtnFav_del",
          [&app](ui::Form& f, const ui::Event&) { Delete(app, f); });
  form.On(EventType::Click, "BtnFav_up", [](ui::Form& f, const ui::Event&) { MoveBy(f, -1); });
  form.On(EventType::Click, "BtnFav_down", [](ui::Form& f, const ui::Event&) { MoveBy(f, 1); });
}

// Expects both lists to be empty, since row r is tagged right after it is appended. Entry 0 of
// FavoriteList is not a favorite, so row 0 shows slot 1; an empty FavoriteList gives held = -1 and
// loads nothing.
void LoadFavoritesPage(App& app, ui::Form& form) {
  const auto held = static_cast<int32_t>(app.FavoriteList.size()) - 1;
  for (int32_t r = 0; r < app.settings.Favrite_count && r < held; ++r) {
    const MenuEntry& slot = app.FavoriteList[static_cast<size_t>(r) + 1];
    Append(form, slot.name, slot.file);
    Names(form).SetItemData(r, r + 1);
  }
}

bool CommitFavoritesPage(App& app, ui::Form& form) {
  ui::Control& names = Names(form);
  const ui::Control& files = Files(form);
  const int32_t n = names.ListCount();
  // Set before UpdateFavorites, which takes the number of slots to save and show from this
  // setting.
  app.settings.Favrite_count = n;
  bool stored =
      app.host.Store().Save(kAppName, kSettingsSection, "Favrite_count", std::to_string(n));
  // With a count of 0 there are no slots to write, so rebuilding the menu is enough, and it then
  // shows the placeholder.
  if (n == 0) {
    UpdateFavorites(app, 3);
    return stored;
  }
  // A row loaded from slot k takes along what the store held for slot k.
  std::vector<MenuEntry> kept(static_cast<size_t>(n) + 1);
  app.FavoriteList.assign(static_cast<size_t>(n) + 1, MenuEntry{});
  for (int32_t r = 0; r < n; ++r) {
    const auto slot = static_cast<size_t>(r) + 1;
    app.FavoriteList[slot] = {names.Line(r).text, files.Line(r).text};
    // Read before the row is retagged below. If the first of three loaded rows was deleted, the
    // remaining rows carry 2 and 3 and become slots 1 and 2, so kept[1] takes the old
    // FavoriteKept[2]. A number outside FavoriteKept, including a negative one turned huge by the
    // cast, takes nothing along.
    const auto from = static_cast<size_t>(names.Line(r).itemData);
    if (from >= 1 && from < app.FavoriteKept.size()) kept[slot] = app.FavoriteKept[from];
    // The page stays open after Apply: its rows now stand for the new slots.
    names.SetItemData(r, r + 1);
  }
  // Must precede the save, which looks up the stored file and name of a missing slot here by its
  // new number.
  app.FavoriteKept = std::move(kept);
  // UpdateFavorites stands first so that the favorites are saved and the menu rebuilt even when
  // storing the count failed.
  return UpdateFavorites(app, 2) && stored;
}

}  // namespace quillobe
