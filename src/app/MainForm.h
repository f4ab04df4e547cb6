// The hidden main window MainForm: it owns the notification icon, receives
// the icon's mouse notifications and carries the popup menu through which
// the user reaches everything.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/PlatformWords.h"
#include "base/ProgramNames.h"
#include "ui/Declaration.h"
#include "ui/Form.h"

namespace quillobe {

struct App;

// The icon's notifications arrive as this window message (WM_MOUSEMOVE),
// with the mouse message's number in the position field.
inline constexpr uint32_t kNotifyCallbackMessage = 512;
inline constexpr int32_t kWmLButtonDblClk = 515;
inline constexpr int32_t kWmRButtonDown = 516;
// The Browse dialog's title.
inline constexpr std::string_view kBrowseTitle = "壁紙にする画像を選択";

// The window and its menu tree, with the menu item arrays mnu_11 to mnu_17,
// in the words of the host's system.
const ui::FormSpec& MainFormSpec(const PlatformWords& words = kWindowsWords);

// Creates the window; its Load adds the notification icon. False when the
// host could not create it.
bool LoadMainForm(App& app);
// Closes the window: its Unload removes the icon, stops the rotation and
// ends the program's event handling.
void UnloadMainForm(App& app);

}  // namespace quillobe
