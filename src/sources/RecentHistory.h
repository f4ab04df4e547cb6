// The history of the ten images applied last (RecentList), its submenu
// mnu_15 under menu_recent, and its store: section "Recent" of the settings
// store, keys "file 1" to "file 10" holding the slots' paths (empty for a
// slot not in use), all ten written on every save.
#pragma once

#include <string>
#include <string_view>

namespace quillobe {

struct App;

inline constexpr std::string_view kRecentSection = "Recent";
inline constexpr std::string_view kNoHistoryCaption = "履歴はありません。";
inline constexpr std::string_view kMissingFileCaption = "ファイルがないです。";

// mode 1: load the history, fill its submenu and show or hide it by
// ShowRecent; 2: show or hide the submenu by ShowRecent; 3: add `path` as
// the newest entry and save; 4: save; 6: clear and save. Any other mode
// does nothing.
bool UpdateRecent(App& app, int mode, const std::string& path = {});

}  // namespace quillobe
