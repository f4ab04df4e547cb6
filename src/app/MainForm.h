// The hidden main window: it owns the notification icon and its popup menu.
#pragma once

namespace quillobe {

struct App;

// Creates the window; its Load adds the notification icon.
bool LoadMainForm(App& app);
// Closes the window: the icon goes, the rotation stops, the program ends.
void UnloadMainForm(App& app);

}  // namespace quillobe
