// Our own BMP reader and writer. The reader takes 1, 4, 8, 16, 24 and 32-bit
// files (uncompressed, bit fields, RLE4/RLE8; bottom-up and top-down), checks
// every header field and size before it allocates, and never reads outside
// the file. The writer makes 24-bit bottom-up files.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "image/Picture.h"
#include "platform/Host.h"

namespace quillobe {

// True when the first bytes are a BMP signature ("BM").
bool LooksLikeBmp(const uint8_t* head, size_t n);

// Reads the headers and returns a row source that decodes on demand.
// NotAPicture when the file is not a BMP, Corrupt, Unsupported or TooLarge
// when its headers are bad; row reads report damage found later.
PictureError OpenBmp(std::unique_ptr<InputFile> file, std::unique_ptr<RowSource>& rows);

// Writes a 24-bit bottom-up BMP of width x height. Rows may come in any
// order; each is placed at its own offset. Finish() after the last row.
class BmpWriter final : public RowSink {
 public:
  BmpWriter(OutputFile& out, int32_t width, int32_t height);
  PictureError WriteRow(int32_t y, const uint8_t* bgr) override;
  // Rows [first, end) of `picture` (of this writer's width), straight from
  // its memory: one gathered write, no copy of the rows on the way.
  PictureError WriteRows(const Picture& picture, int32_t first, int32_t end);
  // Writes the headers; WriteFailed if any write failed or a row never came.
  // Does not commit.
  PictureError Finish();

 private:
  OutputFile& out_;
  int32_t width_, height_;
  bool Flush();

  bool ok_ = true;
  // Rows that follow each other top to bottom sit next to each other in the
  // file, in reverse: a band of them is kept here, padded and in file order
  // from its end, and goes out as one Write.
  std::vector<uint8_t> band_;
  int32_t bandRows_ = 0;
  int32_t bandFirst_ = 0;  // the band's topmost row
  int32_t bandCount_ = 0;
  std::vector<std::span<const uint8_t>> pieces_;  // of WriteRows, kept for the next
  std::vector<bool> written_;  // rows written so far: Finish refuses a file with gaps
  int32_t rowsWritten_ = 0;
};

// Writes the whole picture (headers and rows); does not commit.
PictureError WriteBmp(OutputFile& out, const Picture& picture);

}  // namespace quillobe
