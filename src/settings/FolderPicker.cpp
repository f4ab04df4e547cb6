// The folder browser itself (its record, the callback that selects the
// initial folder) is the host's; this is what the settings dialog calls.
#include "settings/FolderPicker.h"

namespace quillobe {

std::optional<FolderChoice> BrowseForFolder(UserInterface& ui, const std::string& initialFolder,
                                            ui::WindowHandle over) {
  std::optional<FolderChoice> choice =
      ui.BrowseForFolder(std::string(kBrowseFolderTitle), initialFolder, over);
  if (choice && choice->path.empty()) return std::nullopt;
  return choice;
}

}  // namespace quillobe
