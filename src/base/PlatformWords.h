// The captions that name a feature of the system the program runs on, so a
// host can give its own names while the portable code keeps one table.
#pragma once

#include <string_view>

namespace quillobe {

// The captions that name a feature of the system the program runs on:
// Windows's own names, which another host replaces with its equivalents.
struct PlatformWords {
  // The standard-folder submenus of the popup menu.
  std::string_view picturesMenu = "マイピクチャ";
  std::string_view systemFolderMenu = "Windowsフォルダ";
  std::string_view wallpaperFolderMenu = "WallPaperフォルダ";
  // The settings dialog: what "設定を保存" keeps, and the SendTo shortcut's
  // frame (also what its messages name), check box and explanation.
  std::string_view keptWallpaperLabel =
      " 設定を保存すると、表示している壁紙をWindowsが記憶します。再起動後も有効になります。";
  std::string_view sendToName = "SendToフォルダ";
  std::string_view sendToCheck = "SendToフォルダに登録する。";
  std::string_view sendToLabel =
      "　SendToフォルダに登録すると、右クリックで表示される「送る」メニューの中に"
      "「壁紙にする」が表示されます。";
};

inline constexpr PlatformWords kWindowsWords{};

}  // namespace quillobe
