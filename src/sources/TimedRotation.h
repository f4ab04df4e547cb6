// The timed rotation through the images of one folder (and its subfolders
// when Timers_Subfolders is "true"): TimerFileList is rebuilt by
// "initialize"; each tick of the host's timer applies the next file as
// source kind "50", trying the ones after a bad file within the same tick.
// In name order (Timers_Order "0") the list is the folder's JPEG names,
// then its bitmap names, then the other formats'; shuffled ("1") it is a
// round in a random order, made anew from the folder when it is used up. Stores Timers_Folder,
// Timers_FolderName, Timers_Interval, ShowRecent and the rotation's own keys
// through SaveTimerSettings; with Timers_Resume "true" also TimerEnabled (as
// Timers_Enabled) and, after every change, the list and the place
// (timer_round.txt, see RotationRound.h).
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quillobe {

struct App;

// The rotation's files and the position of the one applied last.
struct TimerFiles {
  // As wide as the list: a folder of more than 32767 images is gone through
  // whole. -1 in a shuffled round before its first picture.
  int32_t index = 0;
  std::vector<std::string> files;
  // The period the running timer was started with: shorter than the
  // interval only for a resumed rotation's first change.
  uint32_t periodMs = 0;
  // The time of the last change (or of the start before the first one),
  // ms since 1970: where a resumed rotation's first wait is counted from.
  int64_t changedMs = 0;
  // A list of nothing but bad files has been reported (once, until a
  // change succeeds or the rotation starts again).
  bool reportedNothingShown = false;
  bool ticking = false;
  // The shuffles' random source; a test seeds it.
  std::mt19937_64 random{std::random_device{}()};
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
// At start-up, after the single-instance rule: with Timers_Resume and
// Timers_Enabled "true", sets TimerEnabled and starts the rotation where
// the last run left it, its first change one interval after the last
// change and no later than one interval from now. False when it did not
// start.
bool ResumeRotation(App& app);
// The user's "next": one change at once, the rotation running on, its next
// change one interval later. False when the rotation is off.
bool NextWallpaper(App& app);
// Whether the rotation is running.
bool RotationRunning(const App& app);

}  // namespace quillobe
