// Pictures the right way up: the EXIF orientation of a JPEG, read by a small
// parser of our own (APP1 -> TIFF IFD0, tag 274), and the quarter turns and
// mirrors that undo it.
#pragma once

#include "image/Picture.h"
#include "platform/Host.h"

namespace quillobe {

// 1 to 8; 1 (as stored) when the file has no valid orientation tag. Reads
// only the JPEG's leading markers and leaves the file position unspecified.
int ReadJpegOrientation(InputFile& file);

// The orientation in an EXIF block as PNG, WebP and HEIF carry it: the TIFF
// structure, with or without the "Exif\0\0" in front; 1 where there is none.
int ReadTiffOrientation(const uint8_t* data, size_t size);

// True when the orientation swaps width and height (5 to 8).
inline bool OrientationSwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

Picture MirrorHorizontally(const Picture& picture);
// In place, so a large picture is not held twice: column x and column
// width - 1 - x trade places (left to right), or row y and row height - 1 - y.
void MirrorRowsInPlace(Picture& picture);
void MirrorColumnsInPlace(Picture& picture);
Picture MirrorVertically(const Picture& picture);
// A quarter turn clockwise (90 degrees to the right).
Picture RotateClockwise(const Picture& picture);
Picture RotateCounterClockwise(const Picture& picture);
// Output rows [yBegin, yEnd) of the quarter turn of `in` into `out`, which
// is in.height wide and in.width high: a turn made in parts, each of which
// can be used (written out) as soon as it is done.
void RotateRowsInto(const Picture& in, Picture& out, bool clockwise, int32_t yBegin, int32_t yEnd);
// Returns the picture as it should be shown for an EXIF orientation.
Picture ApplyOrientation(Picture picture, int orientation);

}  // namespace quillobe
