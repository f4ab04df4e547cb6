// The working bitmap temp.bmp: the only file ever handed to the desktop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/Picture.h"
#include "image/Resample.h"

namespace quillobe {

struct App;

// Writes a width x height BMP as the working bitmap: `fill` sends every row
// to the sink (held rows at once). The source is released before the file
// replaces the old one (the source may be the working bitmap itself).
// Nothing is replaced on failure.
PictureError WriteWorkingBitmap(App& app, int32_t width, int32_t height,
                                std::unique_ptr<RowSource>& source,
                                const std::function<PictureError(HeldRowsSink&)>& fill);
// The same with several sources, all released before the file is replaced.
PictureError WriteWorkingBitmap(App& app, int32_t width, int32_t height,
                                std::vector<std::unique_ptr<RowSource>>& sources,
                                const std::function<PictureError(HeldRowsSink&)>& fill);

// The plain copy: the picture at its own size, as a 24-bit bitmap.
PictureError CopyToWorkingBitmap(App& app, const std::string& path);

}  // namespace quillobe
