// Start-up: the program's entry point above the host.
#pragma once

#include "platform/Host.h"

namespace quillobe {

// Loads the settings, creates MainForm, fills the menu sources, applies a
// command-line image, ends at once when another instance runs (telling it
// to stop its rotation when the image was applied), and otherwise handles
// events, later starts' requests among them, until MainForm is closed.
// Returns the exit code: 1 for a second instance whose command line was
// not applied.
int Main(Host& host);

}  // namespace quillobe
