// The screen of a Wayland session as the compositor announces it, for a
// start that has no toolkit running (a second start that only applies):
// the first output, as the toolkit takes it for its primary screen.
#pragma once

#include <optional>

#include "platform/Host.h"

namespace quillobe {

// The first output's current mode, turned as the output is, at (0, 0):
// Wayland tells a client neither where panels are nor where it may place a
// window, so the whole output is the work area, as the wallpaper covers it.
// Nothing when no compositor answers on WAYLAND_DISPLAY or it has no output.
std::optional<WorkArea> ReadWaylandWorkArea();

}  // namespace quillobe
