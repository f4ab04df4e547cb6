// The aspect-preserving fit: the picture scaled by one factor onto a bitmap
// of the work area's size, with margins in the desktop colour or cropped.
#pragma once

#include <string>
#include <vector>

#include "image/Picture.h"
#include "image/Resample.h"
#include "platform/Host.h"

namespace quillobe {

struct App;

// The destination rectangle of the whole W2 x H2 picture on a W1 x H1
// canvas, with single-precision ratios, scale, offsets and sizes, and
// halves rounded to the even neighbour.
DestRect ComputeFit(int32_t canvasWidth, int32_t canvasHeight, int32_t pictureWidth,
                    int32_t pictureHeight, bool margins);

// Nearest integer, an exact half to the even neighbour.
int32_t RoundHalfEven(double value);

// The primary monitor's work area: the fit's on one monitor, the editor's
// canvas. The host's own where it knows one monitor.
WorkArea GetWorkArea(App& app);

// The host's monitors with a work area each, the primary first among
// equals: monitors with an empty work area or one outside their rectangle
// are left out, and when none is left, the one monitor of the work area.
std::vector<Monitor> GetMonitors(App& app);

// The smallest rectangle that holds every monitor.
WorkArea VirtualScreen(const std::vector<Monitor>& monitors);

// Writes the fitted working bitmap and forces the tiled style (Pos "1",
// Style "0") once it has been written. Changes nothing on failure. With
// several monitors the bitmap is the virtual screen's, the picture fitted
// to each monitor's work area; its column x and row y show the virtual
// screen's point congruent to (x, y) modulo its size, so that tiled from
// the origin (the primary's top-left on Windows) it lies where it belongs.
PictureError FitToScreen(App& app, const std::string& path);

// The same with a picture of its own on each monitor: paths[i] fitted to
// monitors[i] (a layout GetMonitors gave), each picture read once however
// many monitors show it. NotFound, nothing written, unless there is a path
// for each monitor.
PictureError FitToMonitors(App& app, const std::vector<Monitor>& monitors,
                           const std::vector<std::string>& paths);

}  // namespace quillobe
