// The JPEG decoder of both builds and of the test host, on libjpeg-turbo.
// It streams: rows are decoded as they are read, from the file in chunks,
// and damaged data of any kind ends in an error result, never in an exit.
#pragma once

#include <memory>

#include "image/Picture.h"
#include "platform/Host.h"

namespace quillobe {

// Delivers BGR rows of baseline and progressive JPEGs in YCbCr, RGB,
// grayscale, CMYK and YCCK (the last two converted without a colour
// profile). NotAPicture unless the file starts with SOI; TooLarge for a
// frame over the picture size limits, refused before any pixel memory is
// taken; Corrupt for damage or truncation found at any point (warnings
// included), Unsupported for JPEG variants libjpeg does not decode (12-bit).
// ReduceBy(2, 4 or 8) uses libjpeg's scaled IDCT.
// Single-scan files not far larger than their pixels can be read in bands
// at once (BandStarts, OpenBands), each band by a decompressor of its own
// over the file's bytes in memory; a whole picture's decode (ReadInto) uses
// them. How many bands BandStarts proposes: 0 chooses by the picture's
// size and the processor; a count is used for every picture (tests compare
// them: the pixels are the same for each).
void UseJpegDecodeParts(int parts);

class LibJpegDecoder final : public PictureDecoder {
 public:
  PictureError Open(std::unique_ptr<InputFile> file, std::unique_ptr<RowSource>& rows) override;
};

}  // namespace quillobe
