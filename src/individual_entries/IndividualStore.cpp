// The individual entries' store. Slot N of IndividualList, section "noN"
// and item N of mnu_17 are the same entry; every change of the table is
// followed at once by a rewrite of the file (one batch: the file read and
// written once) and the menu, so the three always match. A rename or a
// deletion the file refuses leaves the table and the menu changed for this
// run, and the user is told that the record was not kept; a new entry the
// file refuses is not added at all.
#include "individual_entries/IndividualStore.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "app/PathRoutines.h"
#include "individual_entries/EditorWindows.h"
#include "individual_entries/IndividualPage.h"
#include "individual_entries/IniRoutines.h"

namespace quillobe {
namespace {

constexpr std::string_view kMainSection = "Main";
constexpr std::string_view kCountKey = "Count";
constexpr std::string_view kMessageCaption = "クイロブ";

std::string SectionOf(size_t n) { return "no" + std::to_string(n); }

int32_t CountOf(const App& app) { return static_cast<int32_t>(app.IndividualList.size()) - 1; }

bool IsDeleted(const IndividualEntry& entry) { return entry.DisplayName == kDeletedEntryName; }

// Shows slot n on its item; true when the entry is one the user sees.
bool ShowEntry(ui::MenuItem& item, const IndividualEntry& entry) {
  if (IsDeleted(entry)) {
    item.SetVisible(false);
    return false;
  }
  // An empty name is still a live entry: it shows as an empty line, as on
  // the individual page, rather than with the placeholder's caption.
  item.SetCaption(entry.DisplayName);
  item.SetEnabled(true);
  return true;
}

// The submenu rebuilt from IndividualList.
void ShowEntries(App& app) {
  ui::MenuArray menu = app.mainForm->Array("mnu_17");
  ClearMenuArray(menu);
  bool anyShown = false;
  for (size_t n = 1; n < app.IndividualList.size(); ++n) {
    if (ui::MenuItem* item = MenuArrayItem(menu, static_cast<int32_t>(n))) {
      anyShown = ShowEntry(*item, app.IndividualList[n]) || anyShown;
    }
  }
  ShowPlaceholderUnless(menu, anyShown, kNoIndividualsCaption);
}

void TellNotKept(App& app, const std::string& path) {
  app.host.Ui().ShowMessage("個別設定壁紙の記録を保存できませんでした。\n" + path +
                                "\n変更はこのプログラムを終了するまでの間だけ有効です。",
                            std::string(kMessageCaption));
}

void TellNoNumberLeft(App& app) {
  app.host.Ui().ShowMessage("個別設定壁紙はこれ以上追加できません（" +
                                std::to_string(kMaxIndividualNumber) + " 件まで）。",
                            std::string(kMessageCaption));
}

void Load(App& app) {
  IniFiles& ini = app.host.Ini();
  const std::string file = IndividualsIniPath(app);
  // A count below zero, written by hand, means no entries.
  const int16_t count = std::max<int16_t>(IniReadInt(ini, kMainSection, kCountKey, 0, file), 0);
  app.IndividualList.assign(static_cast<size_t>(count) + 1, IndividualEntry{});
  app.IndividualList[0].DisplayName = std::string(kDeletedEntryName);
  for (size_t n = 1; n < app.IndividualList.size(); ++n) {
    IndividualEntry& entry = app.IndividualList[n];
    const std::string section = SectionOf(n);
    entry.DisplayName = IniReadString(ini, section, "DisplayName", kDeletedEntryName, file);
    entry.FileName = IniReadString(ini, section, "FileName", kDeletedEntryName, file);
    entry.SourceFile = IniReadString(ini, section, "SourceFile", kDeletedEntryName, file);
  }
  ShowEntries(app);
}

// Every write of a change to the table in one batch, the file read and
// written once: `first` (a section's removal, say), then Count, then each
// entry that is not deleted. The menu follows the table even when the file
// refuses; false then.
bool StoreAndRebuild(App& app, std::vector<IniWrite> writes = {}) {
  FileSystem& files = app.host.Files();
  const std::string folder = IndividualFolder(app);
  if (!files.GetAttributes(folder)) files.CreateFolder(folder);
  writes.reserve(writes.size() + 1 + 3 * (app.IndividualList.size() - 1));
  writes.push_back(
      {std::string(kMainSection), std::string(kCountKey), std::to_string(CountOf(app))});
  for (size_t n = 1; n < app.IndividualList.size(); ++n) {
    const IndividualEntry& entry = app.IndividualList[n];
    if (IsDeleted(entry)) continue;
    const std::string section = SectionOf(n);
    writes.push_back({section, "DisplayName", entry.DisplayName});
    writes.push_back({section, "FileName", entry.FileName});
    writes.push_back({section, "SourceFile", entry.SourceFile});
  }
  const bool kept = app.host.Ini().WriteMany(writes, IndividualsIniPath(app));
  ShowEntries(app);
  return kept;
}

void Delete(App& app, int32_t index) {
  if (index < 1 || index > CountOf(app)) return;
  app.IndividualList[static_cast<size_t>(index)].DisplayName = std::string(kDeletedEntryName);
  if (!StoreAndRebuild(app, {{SectionOf(static_cast<size_t>(index)), std::nullopt, ""}})) {
    TellNotKept(app, IndividualsIniPath(app));
  }
}

// False when the entry was not added: its record could not be written, so
// it is neither in the table nor in the menu (its bitmap would be one no
// record names).
bool Add(App& app, const IndividualEntry& composed) {
  if (CountOf(app) >= kMaxIndividualNumber) {
    TellNoNumberLeft(app);
    return false;
  }
  if (!IsPlainFileName(composed.FileName)) {
    app.host.Ui().ShowMessage(DescribeUnsafeFileName(composed.FileName),
                              std::string(kMessageCaption));
    return false;
  }
  app.IndividualList.push_back(composed);
  if (!StoreAndRebuild(app)) {
    app.IndividualList.pop_back();
    ShowEntries(app);
    app.host.Ui().ShowMessage("個別設定壁紙の記録を保存できませんでした。\n" +
                                  IndividualsIniPath(app) + "\n壁紙は登録されていません。",
                              std::string(kMessageCaption));
    return false;
  }
  AddIndividualPageLine(app, CountOf(app));
  return true;
}

}  // namespace

std::string IndividualFolder(const App& app) { return app.ProgramFolderWithSep() + "individual"; }

std::string IndividualsIniPath(const App& app) {
  return IndividualFolder(app) + app.Sep() + "individuals.ini";
}

void LoadIndividuals(App& app, int mode) {
  switch (mode) {
    case 1:
      Load(app);
      break;
    case 2:
      if (!StoreAndRebuild(app)) TellNotKept(app, IndividualsIniPath(app));
      break;
    default:
      break;
  }
}

bool RefusedAsReserved(App& app, std::string_view name) {
  if (name != kDeletedEntryName) return false;
  app.host.Ui().MessageBox("　その名前だけは使えません。", "申し訳ない",
                           kMbOk | kMbIconExclamation);
  return true;
}

std::string DescribeUnsafeFileName(std::string_view name) {
  return "ファイル名「" + std::string(name) +
         "」は使えません。個別設定壁紙のファイル名は individual フォルダの中の"
         "ファイルの名前だけです（フォルダの区切り、「..」、ドライブ名、CON や NUL などの"
         "装置名は使えません）。";
}

std::optional<IndividualEntry> NewIndividualEntry(const App& app) {
  const int32_t n = CountOf(app) + 1;
  if (n > kMaxIndividualNumber) return std::nullopt;
  return IndividualEntry{
      std::string(kUntitledName) + std::to_string(n), "no" + std::to_string(n) + ".bmp", {}};
}

std::string FreeIndividualFileName(App& app) {
  std::unordered_set<std::string> taken;
  for (std::string& name :
       app.host.Files().ListFolder(IndividualFolder(app) + app.Sep(), "*.bmp")) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    taken.insert(std::move(name));
  }
  for (int64_t n = int64_t{CountOf(app)} + 1;; ++n) {
    std::string name = "no" + std::to_string(n) + ".bmp";
    if (!taken.contains(name)) return name;
  }
}

bool EditIndividual(App& app, int mode, int32_t index, const IndividualEntry& composed) {
  switch (mode) {
    case 1:
      if (std::optional<IndividualEntry> entry = NewIndividualEntry(app)) {
        OpenEditor(app, *entry);
      } else {
        TellNoNumberLeft(app);
      }
      break;
    case 3:
      Delete(app, index);
      break;
    case 4:
      // A composed entry that could not be recorded keeps the editor open,
      // so nothing the user made is lost.
      if (index == 1 && !Add(app, composed)) return false;
      CloseEditor(app);
      break;
    default:
      break;
  }
  return true;
}

}  // namespace quillobe
