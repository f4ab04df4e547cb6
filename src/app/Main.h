// Start-up: the program's entry point above the host.
#pragma once

#include <string_view>

#include "platform/Host.h"

namespace quillobe {

// Test-only: started with this as its whole command line (it names no
// image), the first instance opens the individual wallpaper editor once it
// is running, as the settings dialog's "追加" does. The end-to-end tests
// reach the editor this way while the settings dialog has no individual page.
inline constexpr std::string_view kOpenEditorSwitch = "--open-individual-editor";

// Loads the settings, creates MainForm, fills the menu sources, applies a
// command-line image, ends at once when another instance runs, and
// otherwise handles events until MainForm is closed. Returns the exit code.
int Main(Host& host);

}  // namespace quillobe
