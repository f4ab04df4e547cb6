// The Startup and SendTo shortcuts to the program. The shortcuts themselves
// are the only record of the user's choice.
#pragma once

#include <string>
#include <string_view>

namespace quillobe {

struct App;

// target "startup" or "send"; mode "make" writes the shortcut (replacing
// one), "kill" deletes it, "check" tells whether its file exists. "make"
// and "kill" are false when the shell could not do it, and then set `why`,
// where given, to the shortcut's path and the reason; any other mode or
// target does nothing and is false.
bool Shortcut(App& app, std::string_view target, std::string_view mode, std::string* why = nullptr);

}  // namespace quillobe
