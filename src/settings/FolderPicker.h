// BrowseForFolder: the system's folder browser, opened on a given folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Host.h"

namespace quillobe {

inline constexpr std::string_view kBrowseFolderTitle = "フォルダを指定してください。";

// The chosen folder's path and shell display name as two values, so that a
// comma in either stays where it belongs; nullopt when cancelled or when the
// item has no file-system path.
std::optional<FolderChoice> BrowseForFolder(UserInterface& ui, const std::string& initialFolder,
                                            ui::WindowHandle over = 0);

}  // namespace quillobe
