// The individual wallpaper entries: IndividualList, their submenu mnu_17
// under menu_indi, and their record individual/individuals.ini beside the
// program. The file holds section "Main" with "Count", the highest entry
// number ever given, and one section "noN" per entry N that is not deleted,
// with "DisplayName", "FileName" (the bitmap's name inside individual/) and
// "SourceFile" (the image it was composed from; kept for information only).
// Entry numbers are never given twice; deleting an entry removes its
// section and keeps "Count".
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "app/App.h"

namespace quillobe {

// The DisplayName of a deleted or missing entry, and slot 0's.
inline constexpr std::string_view kDeletedEntryName = "none_of_name";
inline constexpr std::string_view kNoIndividualsCaption = "設定されていません";
// The name a new entry starts with, followed by its number.
inline constexpr std::string_view kUntitledName = "名称未設定";
// Entry numbers are 16-bit and never given twice.
inline constexpr int16_t kMaxIndividualNumber = std::numeric_limits<int16_t>::max();

// The folder individual in the program's folder, without a trailing
// separator: the entries' bitmaps and their record.
std::string IndividualFolder(const App& app);
// individual/individuals.ini in the program's folder.
std::string IndividualsIniPath(const App& app);

// mode 1: read the file into IndividualList and fill the submenu; 2: write
// IndividualList to the file and rebuild the submenu. Any other mode does
// nothing.
void LoadIndividuals(App& app, int mode);

// True, after telling the user, when `name` is the one that marks deleted
// entries: the editor's save and the individual page's rename refuse it.
bool RefusedAsReserved(App& app, std::string_view name);

// Why a FileName is refused: it does not name a file inside individual/
// (app/PathRoutines.h, IsPlainFileName). Such a name is never opened,
// written or deleted.
std::string DescribeUnsafeFileName(std::string_view name);

// What the editor starts a new entry with: DisplayName "名称未設定" + n and
// FileName "no" + n + ".bmp", n being the next entry number; nullopt when
// no number is left.
std::optional<IndividualEntry> NewIndividualEntry(const App& app);

// The first "no" + n + ".bmp" from the next entry number on that no file
// in individual/ has (letter case ignored): a bitmap already there is
// never written over.
std::string FreeIndividualFileName(App& app);

// mode 1: open the editor with NewIndividualEntry (when it is open, only its
// name fields get the defaults again; when no number is left the user is
// told and nothing starts); 3: delete entry `index` from the table, the
// file and the menu, leaving its bitmap alone; 4 with index 1: add
// `composed` (the editor's Txt_Main, Txt_filename and Tex_file, as they
// stand) as the next entry; mode 4 then closes the editor, with any index.
// Any other mode does nothing. False when mode 4 could not record
// `composed`: the user is told, nothing is added and the editor stays open.
bool EditIndividual(App& app, int mode, int32_t index, const IndividualEntry& composed = {});

}  // namespace quillobe
