// The timed rotation through the images of one folder: TimerFileList (never
// stored) is rebuilt by "initialize"; each tick of the host's timer applies
// the next file as source kind "50". Stores Timers_Folder,
// Timers_FolderName, Timers_Interval and ShowRecent through
// SaveTimerSettings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillobe {

struct App;

// The rotation's files: the folder's *.jpg names, then its *.bmp names, and
// the position of the one applied last.
struct TimerFiles {
  // As wide as the list: a folder of more than 32767 images is gone through
  // whole.
  int32_t index = 0;
  std::vector<std::string> files;
};

// Stores the timer settings and ShowRecent, then starts the rotation when
// TimerEnabled is "true" and stops it otherwise. False when a value could
// not be stored (the rotation is still started or stopped).
bool SaveTimerSettings(App& app);
// "initialize" starts the rotation, "terminate" stops it and leaves
// TimerEnabled as it is; any other command is one tick.
void TimerCommand(App& app, std::string_view command);
// Kills the rotation's timer when the program ends.
void StopTimer(App& app);

}  // namespace quillobe
