// The rotation's list and the place in it: the folder's pictures (and its
// subfolders' when asked), a shuffled round, and timer_round.txt in the
// program's folder, which keeps the list, the place and the time of the last
// change for a start that resumes:
//   Quillobe timer round 1
//   folder=<Timers_Folder>
//   order=<Timers_Order>
//   subfolders=<Timers_Subfolders>
//   index=<position of the picture shown last, -1 before the first>
//   changed=<time of the last change, ms since 1970 UTC>
//   (an empty line, then one name a line, relative to the folder)
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quillobe {

struct App;
class FileSystem;

inline constexpr std::string_view kRotationStateName = "timer_round.txt";

// The pictures of `folder` (ending with the separator): its JPEG names,
// then its bitmap names, then the other formats' (ListPictureFiles); with `subfolders`, each
// subfolder's after them, as relative paths. Names that hold a line break,
// which could be neither recorded nor kept, are left out.
std::vector<std::string> ListRotationFiles(FileSystem& files, const std::string& folder,
                                           bool subfolders);

// Puts `files` in a random order; the first is never `notFirst` when
// another can be.
void ShuffleRound(std::vector<std::string>& files, std::mt19937_64& random,
                  std::string_view notFirst);

struct RotationState {
  std::string folder, order, subfolders;
  int32_t index = -1;
  int64_t changedMs = 0;
  std::vector<std::string> files;
};

std::string RotationStatePath(const App& app);
// Written beside the old file and moved over it. False when it could not be.
bool SaveRotationState(App& app, const RotationState& state);
// nullopt when there is none or it is not one of ours.
std::optional<RotationState> LoadRotationState(App& app);

}  // namespace quillobe
