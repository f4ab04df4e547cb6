// The settings dialog comes with its own feature; until then the menu's
// "設定" shows nothing.
#include "settings/SettingsDialog.h"

namespace quillobe {

void ShowSettingsDialog(App& /*app*/) {}

}  // namespace quillobe
