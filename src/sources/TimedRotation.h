// The timed rotation through the images of one folder.
#pragma once

#include <string_view>

namespace quillobe {

struct App;

// "initialize" starts the rotation, "terminate" stops it and leaves
// TimerEnabled as it is; any other command does nothing.
void TimerCommand(App& app, std::string_view command);
// Kills the rotation's timer when the program ends.
void StopTimer(App& app);

}  // namespace quillobe
