// Each monitor its own wallpaper through the shell's IDesktopWallpaper,
// where the system has it (Windows 8 and later): the layout's part of each
// monitor, in a file of its own beside the working bitmap, tiled.
#pragma once

#include <string>
#include <vector>

#include "platform/Host.h"

namespace quillobe::win32 {

// The files of the monitors' parts beside `layout`: temp.bmp's are
// temp-1.bmp, temp-2.bmp and so on, in the monitors' order.
std::vector<std::string> MonitorPartPaths(const std::string& layout, size_t count);

// What the shell's wallpaper object reports: each monitor's device path
// and rectangle. Empty, with `available` false, where it cannot be made.
struct ShellMonitor {
  std::wstring id;
  WorkArea rect;
};
std::vector<ShellMonitor> ShellWallpaperMonitors(bool& available);

// For each of `monitors`, the index of the shell's monitor with its very
// rectangle; empty when any of them has none.
std::vector<size_t> MatchShellMonitors(const std::vector<Monitor>& monitors,
                                       const std::vector<ShellMonitor>& shell);

// Gives each of `monitors` its part (written through `parts`), tiled, and
// records the layout as the user's wallpaper. False, with `why` saying
// what failed, where the object is missing, a monitor is not one of its
// own, or it refused: nothing is recorded then.
bool SetEachMonitorWallpaper(const std::string& layout, const std::vector<Monitor>& monitors,
                             MonitorBitmaps& parts, std::string& why);

}  // namespace quillobe::win32
