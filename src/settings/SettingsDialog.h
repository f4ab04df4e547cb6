// The settings dialog OpsForm.
#pragma once

#include "base/PlatformWords.h"
#include "ui/Declaration.h"

namespace quillobe {

struct App;

// The dialog as declared, in the host's words (a renderer's tests draw it).
const ui::FormSpec& OpsFormSpec(const PlatformWords& words);

// Shows the dialog without waiting for it to close.
void ShowSettingsDialog(App& app);

}  // namespace quillobe
