// The history of the ten images applied last (RecentList) and its submenu.
#pragma once

#include <string>

namespace quillobe {

struct App;

// mode 1: load the history and fill its submenu; 2: show or hide the
// submenu by ShowRecent; 3: add `path` as the newest entry and save.
void UpdateRecent(App& app, int mode, const std::string& path = {});

}  // namespace quillobe
