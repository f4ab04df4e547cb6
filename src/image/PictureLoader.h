// Opens a picture file of any format we read: BMP through our own reader,
// PNG, WebP, GIF, HEIF/AVIF (and SVG) through the field's libraries where
// the build has them, anything else through the host's decoder; pictures
// are turned the right way up by their EXIF orientation.
#pragma once

#include <memory>
#include <string>

#include "image/Picture.h"
#include "platform/Host.h"

namespace quillobe {

class LoadedPicture {
 public:
  // The picture's size as it will be delivered (after the orientation, and
  // after a reduction once one is accepted).
  int32_t Width() const;
  int32_t Height() const;
  int Orientation() const { return orientation_; }
  // Asks the decoder to reduce by 2, 4 or 8 before any row is read.
  bool ReduceBy(int denominator);
  // The rows, the right way up. Call once.
  PictureError TakeRows(std::unique_ptr<RowSource>& rows);
  // The rows as stored, for a caller that undoes Orientation() itself
  // (StretchHalftoneOriented). Call once, instead of TakeRows.
  PictureError TakeStoredRows(std::unique_ptr<RowSource>& rows);

 private:
  friend PictureError OpenPicture(FileSystem&, PictureDecoder&, const std::string&, LoadedPicture&,
                                  const MatteColour&);
  std::unique_ptr<RowSource> raw_;
  int orientation_ = 1;
};

// Transparent parts of a picture are shown over `matte` (the desktop colour,
// as the margins are).
PictureError OpenPicture(FileSystem& files, PictureDecoder& decoder, const std::string& path,
                         LoadedPicture& picture, const MatteColour& matte = {});

// Reads a whole picture, the right way up.
PictureError LoadPicture(FileSystem& files, PictureDecoder& decoder, const std::string& path,
                         Picture& picture, const MatteColour& matte = {});

}  // namespace quillobe
