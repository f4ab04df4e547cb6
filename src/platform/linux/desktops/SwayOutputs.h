// sway's outputs as `swaymsg -t get_outputs -r` prints them (JSON), read as
// monitors: the active ones with their names and places in the layout.
#pragma once

#include <string_view>
#include <vector>

#include "platform/Host.h"

namespace quillobe {

// The active outputs of sway's reply, in its order: each one's rect (in
// the layout's coordinates) as its bounds and work area, the focused one
// primary (else the first). Empty when the text is not such a reply.
std::vector<Monitor> ParseSwayOutputs(std::string_view json);

}  // namespace quillobe
