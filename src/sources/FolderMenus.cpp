// Folder submenus: filled once the popup menu exists.
#include "sources/FolderMenus.h"

#include "app/App.h"

namespace quillobe {

void BuildUserFolderMenu(App& /*app*/, const std::string& /*folder*/) {}
void BuildStandardMenus(App& /*app*/) {}

}  // namespace quillobe
