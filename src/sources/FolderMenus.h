// The submenus that list the images of the user folder and of the three
// standard folders.
#pragma once

#include <string>

namespace quillobe {

struct App;

void BuildUserFolderMenu(App& app, const std::string& folder);
void BuildStandardMenus(App& app);

}  // namespace quillobe
