// The individual page. The lines' item data name the slots of
// IndividualList, so a line keeps its entry whatever is deleted around it.
#include "individual_entries/IndividualPage.h"

#include <string>

#include "app/App.h"
#include "app/PathRoutines.h"
#include "individual_entries/IndividualStore.h"
#include "settings/OpsFormPages.h"

namespace quillobe {
namespace {

using ui::ControlKind;
using ui::EventType;
using ui::Twips;

// The colour's red is in the low byte, as 0x00BBGGRR.
constexpr uint32_t kRed = 0x000000FFu;
constexpr std::string_view kDeleteQuestion = "削除してもいいですか？";
constexpr std::string_view kPageTitle = "個別設定壁紙の編集";
constexpr std::string_view kRenamePrompt =
    "　個別設定壁紙の新しい名前を入力してください。\r"
    "　その他細かい設定は変更できません。お手数ですが、新しく作り直してください。";

// The lower bound is tested first, so a negative number never reaches the cast, where it would
// turn into a huge index. Slot 0 is refused as well: with a table of size 4, only 1 to 3 pass.
bool IsSlot(const App& app, int32_t n) {
  return n >= 1 && static_cast<size_t>(n) < app.IndividualList.size();
}

// 編集 and 削除 act on the selected line: with none they cannot be pressed.
void SetLineButtons(ui::Form& form) {
  const bool selected = form.Ctl("ListInd").ListIndex() >= 0;
  form.Ctl("BtnInd_edit").SetEnabled(selected);
  form.Ctl("BtnInd_del").SetEnabled(selected);
}

// Works from the store outwards: the entry is marked deleted in the table, its record and menu
// item go, then its bitmap, and last its line here. The slot itself stays, so the numbers held by
// the other lines remain right.
void Delete(App& app, ui::Form& form) {
  ui::Control& list = form.Ctl("ListInd");
  const int32_t line = list.ListIndex();
  if (line < 0) return;
  // The question names the entry, so that a slip of the selection shows.
  if (app.host.Ui().MessageBox(std::string(kDeleteQuestion) + "\n" + list.Line(line).text,
                               std::string(kPageTitle), kMbOkCancel | kMbIconQuestion) != kIdOk) {
    return;
  }
  const int32_t n = list.Line(line).itemData;
  if (IsSlot(app, n)) {
    const std::string fileName = app.IndividualList[static_cast<size_t>(n)].FileName;
    // Mode 3 leaves the bitmap alone, which is why the file is removed separately below.
    EditIndividual(app, 3, n);
    // The name was read from an ini file that can be edited by hand; joined to the folder
    // unchecked, one with separators or ".." could delete a file elsewhere.
    if (IsPlainFileName(fileName)) {
      // A bitmap removed by hand is simply gone already.
      app.host.Files().DeleteFile(IndividualFolder(app) + app.Sep() + fileName);
    } else {
      app.host.Ui().ShowMessage(
          DescribeUnsafeFileName(fileName) + "\n記録は削除しましたが、ファイルは削除していません。",
          std::string(kPageTitle));
    }
  }
  list.RemoveItem(line);
  SetLineButtons(form);
}

// Changes the DisplayName alone; the bitmap keeps its file name. Equal names do no harm, since
// entries are told apart by number.
void Rename(App& app, ui::Form& form) {
  ui::Control& list = form.Ctl("ListInd");
  const int32_t line = list.ListIndex();
  if (line < 0) return;
  std::string name = app.host.Ui().InputBox(std::string(kRenamePrompt), "", "");
  // An entry given the reserved name would count as deleted: hidden in the menu and left out of
  // the next write.
  if (RefusedAsReserved(app, name)) return;
  if (name.empty()) return;
  const int32_t n = list.Line(line).itemData;
  list.SetLineText(line, name);
  if (!IsSlot(app, n)) return;
  app.IndividualList[static_cast<size_t>(n)].DisplayName = std::move(name);
  // Mode 2 writes out the table as it stands, so the new name has to be in its slot by now.
  LoadIndividuals(app, 2);
}

}  // namespace

void DeclareIndividualPage(std::vector<ui::ControlSpec>& controls) {
  const In page{"picOptions", 4};
  const In frame{"fraSample3", 3};
  controls.push_back(Declare(ControlKind::Frame, "fraSample3", 3, "個別設定壁紙の設定",
                             Twips{0, 120, 4215, 4545}, page));
  controls.push_back(Declare(ControlKind::Label, "Lbl_exam", 13,
                             "　個別設定した壁紙の一覧を表示しています。右のボタンで編集します。",
                             Twips{120, 240, 3975, 375}, frame));
  controls.push_back(
      Declare(ControlKind::ListBox, "ListInd", -1, "", Twips{120, 720, 2775, 2415}, frame));
  DeclareButtonColumn(controls, frame,
                      {{"BtnInd_add", "追加"}, {"BtnInd_edit", "編集"}, {"BtnInd_del", "削除"}});
  ui::ControlSpec note =
      Declare(ControlKind::Label, "Lbl_exam", 15, "注意", Twips{120, 3240, 975, 255}, frame);
  // Set before the push, which moves the spec away.
  note.foreColor = kRed;
  controls.push_back(std::move(note));
  controls.push_back(Declare(ControlKind::Label, "Lbl_exam", 17,
                             "　大変申し訳ありませんが、個別設定壁紙に関しては、下の["
                             "キャンセル][適用]ボタンとかに関係なく、すぐに変更が適用されます。"
                             "留意してください。",
                             Twips{120, 3480, 3975, 975}, frame));
}

// The handlers hold `app` by reference, so it must outlive the form. Adding puts no line in the
// list here; that happens through AddIndividualPageLine once the editor's entry is recorded.
void BindIndividualPage(App& app, ui::Form& form) {
  form.On(EventType::Click, "BtnInd_add",
          [&app](ui::Form&, const ui::Event&) { EditIndividual(app, 1, 0); });
  form.On(EventType::Click, "BtnInd_edit",
          [&app](ui::Form& f, const ui::Event&) { Rename(app, f); });
  form.On(EventType::Click, "BtnInd_del",
          [&app](ui::Form& f, const ui::Event&) { Delete(app, f); });
  form.On(EventType::Click, "ListInd", [](ui::Form& f, const ui::Event&) { SetLineButtons(f); });
}

// Appends without emptying the list first, so it is meant for a freshly made form; a second call
// would double the lines.
void LoadIndividualPage(App& app, ui::Form& form) {
  ui::Control& list = form.Ctl("ListInd");
  for (size_t n = 1; n < app.IndividualList.size(); ++n) {
    if (app.IndividualList[n].DisplayName == kDeletedEntryName) continue;
    list.AddItem(app.IndividualList[n].DisplayName);
    list.SetItemData(list.ListCount() - 1, static_cast<int32_t>(n));
  }
  SetLineButtons(form);
}

// The store calls this after the entry has joined the table, as its name is read from there. With
// the dialog closed nothing is needed: the next loading lists the entry.
void AddIndividualPageLine(App& app, int32_t entry) {
  if (!app.opsForm || !app.opsForm->IsOpen() || !IsSlot(app, entry)) return;
  ui::Control& list = app.opsForm->Ctl("ListInd");
  list.AddItem(app.IndividualList[static_cast<size_t>(entry)].DisplayName);
  list.SetItemData(list.ListCount() - 1, entry);
}

}  // namespace quillobe
