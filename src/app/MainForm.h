// The hidden main window MainForm: it owns the notification icon, receives
// the icon's mouse notifications and carries the popup menu through which
// the user reaches everything.
#pragma once

#include <cstdint>
#include <string_view>

#include "ui/Declaration.h"
#include "ui/Form.h"

namespace quillobe {

struct App;

// The notification icon's tip and the program's display name.
inline constexpr std::string_view kDisplayName = "クイロブ";
// The icon's notifications arrive as this window message (WM_MOUSEMOVE),
// with the mouse message's number in the position field.
inline constexpr uint32_t kNotifyCallbackMessage = 512;
inline constexpr int32_t kWmLButtonDblClk = 515;
inline constexpr int32_t kWmRButtonDown = 516;
// The Browse dialog's title.
inline constexpr std::string_view kBrowseTitle = "壁紙にする画像を選択";

// The window and its menu tree, with the menu item arrays mnu_11 to mnu_17.
const ui::FormSpec& MainFormSpec();

// Creates the window; its Load adds the notification icon. False when the
// host could not create it.
bool LoadMainForm(App& app);
// Closes the window: its Unload removes the icon, stops the rotation and
// ends the program's event handling.
void UnloadMainForm(App& app);

// For the sources that fill the menu item arrays. Created items copy item
// 0's states, so a rebuild shows item 0 again before it creates any.
// Destroys every item but item 0, and shows item 0.
void ClearMenuArray(ui::MenuArray& menu);
// Item `n`, created when missing; null when the array takes no more.
ui::MenuItem* MenuArrayItem(ui::MenuArray& menu, int32_t n);
// Item 0 hidden when another item is shown, else the disabled `caption`.
void ShowPlaceholderUnless(const ui::MenuArray& menu, bool anyShown, std::string_view caption);

}  // namespace quillobe
