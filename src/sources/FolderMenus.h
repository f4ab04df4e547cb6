// The four submenus that list images by their bare file names: the user
// folder (mnu_11), the Pictures folder (mnu_12), the Windows folder (mnu_13)
// and its wallpaper folder (mnu_14). The captions are the only record of
// what they hold: a click hands the caption to the apply, which finds the
// file again in the same folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/Form.h"

namespace quillobe {

struct App;
class FileSystem;

// Item 0 when a whole menu found no image.
inline constexpr std::string_view kNoFilesCaption = "利用できるファイルがありません";
// The last item a fill could add, when the menu takes no more.
inline constexpr std::string_view kNoMoreCaption = "これ以上は無理";

// Rebuilds mnu_11 from `folder`: the images of each first-level subfolder,
// then the folder's own; the old items go first.
void BuildUserFolderMenu(App& app, const std::string& folder);
// Fills mnu_12, mnu_13 and mnu_14 once, at start-up.
void BuildStandardMenus(App& app);

// Appends one item per file of `folder` matching `pattern` ("*.jpg"), from
// index `last` + 1 (-1: none filled yet; item 0 exists already). Returns the index of the last item
// filled, or `last` when nothing matched. When the menu takes no more, the last item filled reads
// kNoMoreCaption and its index is returned.
int16_t FillFolderMenu(FileSystem& files, ui::MenuArray& menu, const std::string& folder,
                       int16_t last, std::string_view pattern);

}  // namespace quillobe
