// The popup menu: a native menu built from the menu items' current state
// each time it is shown, and the chosen command mapped back to its item.
#pragma once

#include <optional>
#include <vector>

#include "platform/win32/WinApi.h"
#include "ui/Form.h"
#include "ui/FormView.h"

namespace quillobe::win32 {

// The submenu of `root` as a native menu: invisible items left out,
// disabled ones grayed, "-" a separator line, items with children
// submenus. Command n (from 1) is `commands[n - 1]`. The caller destroys it.
HMENU BuildPopupMenu(const ui::MenuItem& root, std::vector<ui::MenuChoice>& commands);

// Shows the submenu of `root` at the mouse position for `owner` (which the
// caller has brought to the foreground) and waits for the choice; nullopt
// when dismissed. Touches nothing but `owner` and the menu.
std::optional<ui::MenuChoice> ShowPopupMenu(HWND owner, const ui::MenuItem& root);

}  // namespace quillobe::win32
