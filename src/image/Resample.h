// The "halftone" stretch: the whole source is stretched into a destination
// rectangle of a canvas, like StretchBlt(HALFTONE) with SRCCOPY: area
// averaging where it shrinks, bilinear interpolation where it enlarges
// (each direction on its own), and the parts of the rectangle outside the
// canvas clipped. Integer arithmetic, so every host gives the same pixels.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "image/Picture.h"

namespace quillobe {

struct DestRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const DestRect&, const DestRect&) = default;
};

// Streams: reads the source's rows once, top to bottom, and writes every
// canvas row (canvasWidth x canvasHeight) to `sink` in order, `background`
// wherever the rectangle does not reach. Holds only a few rows at a time.
PictureError StretchHalftone(RowSource& source, int32_t canvasWidth, int32_t canvasHeight,
                             Bgr background, DestRect dest, RowSink& sink);

// A sink that can also take at once the rows a stretch holds until its
// last source row (a turned or upside-down picture's): the canvas rows
// [y, y + count), each `bgr + i * stride` in the columns that
// ExpectBackgroundOutside named and the background outside them. The bytes
// are the caller's again once it returns.
class HeldRowsSink : public RowSink {
 public:
  virtual PictureError WriteHeldRows(int32_t y, int32_t count, const uint8_t* bgr,
                                     size_t stride) = 0;
  // The same with whole canvas rows, the background included (rows a
  // caller composes).
  virtual PictureError WriteWholeRows(int32_t y, int32_t count, const uint8_t* bgr,
                                      size_t stride) = 0;
  // A block (see WriteBlock) of the rows being held, read where it lies:
  // its bytes stay as they are until WriteHeldRows or EndHeld returns.
  virtual void WriteHeldBlock(int32_t x, int32_t y, int32_t width, int32_t height,
                              const uint8_t* bgr, size_t stride) {
    WriteBlock(x, y, width, height, bgr, stride);
  }
  // Returns once the sink reads none of the held bytes any more.
  virtual void EndHeld() {}
};

// The same stretch of the picture as shown after its EXIF orientation (1 to
// 8), from its rows as stored. The pixels are those of StretchHalftone on
// the turned or mirrored picture; a turn is never made at the source's size.
PictureError StretchHalftoneOriented(RowSource& stored, int orientation, int32_t canvasWidth,
                                     int32_t canvasHeight, Bgr background, DestRect dest,
                                     RowSink& sink);
// The same, handing held rows to the sink at once.
PictureError StretchHalftoneOriented(RowSource& stored, int orientation, int32_t canvasWidth,
                                     int32_t canvasHeight, Bgr background, DestRect dest,
                                     HeldRowsSink& sink);

// One canvas of a layout: width x height at (x, y) of the whole bitmap, the
// picture stretched into `dest` of it as onto a canvas of its own.
struct PlacedCanvas {
  int32_t x = 0, y = 0, width = 0, height = 0;
  DestRect dest;
  friend bool operator==(const PlacedCanvas&, const PlacedCanvas&) = default;
};

// A picture (its rows as stored, and its EXIF orientation) and the canvases
// it is stretched onto.
struct PlacedPicture {
  RowSource* stored = nullptr;
  int orientation = 1;
  std::vector<PlacedCanvas> canvases;
};

// Every row of a width x height bitmap of canvases that do not overlap, each
// canvas the pixels StretchHalftoneOriented makes on it, `background`
// wherever none lies. Each picture is read once, on threads beside the
// writing (canvases of one size and rectangle share one stretch), and only
// the canvases' stretched parts are held; the rows go to `sink` top to
// bottom, the bitmap's column x and row y showing the layout's point
// ((x + shiftX) mod width, (y + shiftY) mod height). WriteFailed, nothing
// read or written, where a canvas does not lie on the bitmap.
PictureError StretchHalftonePlaced(std::span<const PlacedPicture> pictures, int32_t width,
                                   int32_t height, Bgr background, int32_t shiftX, int32_t shiftY,
                                   HeldRowsSink& sink);

// The instruction sets the stretch's loops are built for: the best the
// processor has is used unless one is chosen (tests compare them; the pixels
// are the same on each). False, changing nothing, when the processor lacks it.
enum class StretchKernels { Best, Avx2, Sse41, Plain };
bool UseStretchKernels(StretchKernels which);

// How many threads share the columns of a large streamed stretch: 0
// chooses by the picture's size and the processor; a count puts every
// streamed stretch on that many worker threads (tests compare them; the
// pixels are the same for each).
void UseStretchStrips(int strips);

// Stretches `source` onto `canvas` in place (pixels outside the rectangle
// keep what the canvas had).
void StretchHalftone(const Picture& source, Picture& canvas, DestRect dest);

// The same for the canvas rows [firstRow, endRow) alone (a band of them:
// bands made apart give the pixels of the whole stretch), taking each source
// row only once `ready(row)` says it is in place; false, the band unfinished,
// when it says the row never will be.
bool StretchHalftoneRows(const Picture& source, Picture& canvas, DestRect dest, int32_t firstRow,
                         int32_t endRow, const std::function<bool(int32_t)>& ready);

}  // namespace quillobe
