// The apply dispatcher: every change of the wallpaper goes through here.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "image/Picture.h"

namespace quillobe {

struct App;
class FileSystem;
class HeldLock;

// The text every failed resolution yields.
inline constexpr std::string_view kNoFile = "false";

// Resolves `item` of source kind `kind` to a full path, or "false".
std::string ResolveWallpaperPath(App& app, std::string_view kind, std::string_view item);

// The lock file in the program folder that one apply at a time holds.
inline constexpr std::string_view kApplyLockName = "apply.lock";

// Takes the apply lock (waiting for another instance's apply to end), and
// first finishes what an apply that was killed left half done. Null when
// the lock file cannot be made.
std::unique_ptr<HeldLock> HoldApplyLock(App& app);

// Stops the rotation (unless it is the caller), resolves, writes temp.bmp,
// records CurrentFile and the history, and sets the desktop wallpaper.
// False when any of it failed; app.ApplyFailure then says why (empty when
// the item resolved to no file).
bool ApplyWallpaper(App& app, std::string_view kind, std::string_view item);

// The apply of a resolved `path` from temp.bmp on: `quiet` shows no message
// (ApplyFailure still says why), `byRotation` gives way to a second start's
// apply that came while it waited for the lock. Stops nothing.
bool ApplyResolved(App& app, std::string_view kind, const std::string& path, bool quiet,
                   bool byRotation);

// A rotation tick's apply with a picture of its own for each monitor
// (paths[i] for the i-th of GetMonitors, fitted to it whatever Magnify
// says: one bitmap shows several pictures only composed); CurrentFile names
// the primary's. Without a word, as a tick's. On a picture that cannot be
// read, `failed` (when given) is its place in `paths`. A `refit` of what
// is shown gives way to any other picture applied meanwhile.
bool ApplyMonitorPictures(App& app, std::vector<std::string> paths, size_t* failed = nullptr,
                          bool refit = false);

// The wallpaper now shown (CurrentFile) fitted again to the monitors as
// they now are, without a word; a copy as it is only handed to the
// desktop again. Stops nothing and adds nothing to the history. False when
// nothing could be shown.
bool RefitWallpaper(App& app);

// Why the command line's path names nothing that kind "0" applies (a name
// without one of the four endings, a file that cannot be opened), or the
// empty text when it does.
std::string WhyNotAccepted(App& app, std::string_view path);

// The file `name` directly in `folder` or else in the last first-level
// subfolder (in enumeration order) that holds it, or "false".
std::string FindInSubfolders(FileSystem& files, const std::string& folder, const std::string& name);

// Why a picture could not be read, as one sentence for the user.
std::string PictureReadFailureReason(PictureError error);
// The Japanese message that tells the user why an image was not applied.
std::string DescribeApplyFailure(const std::string& path, PictureError error);
// ... and why CurrentFile could not be recorded: `why` when the store said
// (SettingsStore::WhyNotSaved), else the disk's usual causes.
std::string DescribeSettingsNotSaved(const std::string& path, const std::string& why = {});
// ... and that the wallpaper changed but the history could not be kept.
std::string DescribeHistoryNotSaved(const std::string& path, const std::string& why = {});
// Why the store could not save: `why`, or the disk's usual causes.
std::string StoreFailureReason(const std::string& why);

}  // namespace quillobe
