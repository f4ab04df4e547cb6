// Each monitor's part of the virtual screen's working bitmap, cut into a
// bitmap of its own, for desktops that show every monitor its own picture.
#pragma once

#include <string>
#include <vector>

#include "image/Picture.h"
#include "platform/Host.h"

namespace quillobe {

// Reads the layout bitmap at `layout` (the virtual screen of `monitors`,
// whose column x and row y hold the point congruent to (x, y) modulo its
// size) once, and writes for monitor i the bitmap of its whole rectangle at
// paths[i]. The files are committed only once all of them were written
// whole, so a failure leaves no half-written file.
PictureError WriteMonitorBitmaps(FileSystem& files, const std::string& layout,
                                 const std::vector<Monitor>& monitors,
                                 const std::vector<std::string>& paths);

// Whether the BMP at `path` is exactly as large as the virtual screen of
// `monitors`, so that it can be taken as their layout.
bool IsLayoutBitmap(FileSystem& files, const std::string& path,
                    const std::vector<Monitor>& monitors);

}  // namespace quillobe
