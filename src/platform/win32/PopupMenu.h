// The popup menu: a native menu made from the menu items' state each time
// it is shown, each submenu filled as it opens, and the chosen command
// mapped back to its item.
#pragma once

#include <optional>

#include "platform/win32/WinApi.h"
#include "ui/Form.h"
#include "ui/FormView.h"

namespace quillobe::win32 {

// Fills a submenu of the menu being shown as it is about to open (the
// owner's WM_INITMENUPOPUP): invisible items left out, disabled ones
// grayed, "-" a separator line, items with children submenus. Any other
// menu is left alone.
void FillPopupMenu(HMENU submenu);

// Shows the submenu of `root` at the mouse position for `owner` (which the
// caller has brought to the foreground) and waits for the choice; nullopt
// when dismissed. Touches nothing but `owner` and the menu.
std::optional<ui::MenuChoice> ShowPopupMenu(HWND owner, const ui::MenuItem& root);

}  // namespace quillobe::win32
