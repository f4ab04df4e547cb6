// The settings dialog OpsForm.
#pragma once

namespace quillobe {

struct App;

// Shows the dialog without waiting for it to close.
void ShowSettingsDialog(App& app);

}  // namespace quillobe
