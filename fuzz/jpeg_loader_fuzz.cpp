// Feeds arbitrary bytes to the picture loader as a file, the way an apply
// opens it: format by content, the EXIF orientation, then libjpeg-turbo
// (or our BMP reader). No input may crash it or read outside a buffer; a
// picture that opens has an allowed size, and once a row fails every later
// one fails too.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "OneFile.h"
#include "image/PictureLoader.h"
#include "platform/linux/LibJpegDecoder.h"

namespace {

// Rows past this budget are left unread so the fuzzer keeps its pace (a
// few bytes may claim a 2^27-pixel picture).
constexpr int64_t kPixelBudget = int64_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillobe;
  OneFile files;
  files.bytes = std::string(reinterpret_cast<const char*>(data), size);
  LibJpegDecoder decoder;
  LoadedPicture picture;
  if (OpenPicture(files, decoder, "/picture.jpg", picture) != PictureError::None) return 0;
  if (!PictureSizeAllowed(picture.Width(), picture.Height())) __builtin_trap();
  // A turned picture is read whole before its first row; keep those small.
  if (picture.Orientation() != 1 && int64_t{picture.Width()} * picture.Height() > kPixelBudget) {
    return 0;
  }
  // Every other input also tries the scaled decode.
  if ((size & 1) != 0) (void)picture.ReduceBy(static_cast<int>(2u << (size % 3)));
  const int32_t width = picture.Width(), height = picture.Height();
  std::unique_ptr<RowSource> rows;
  if (picture.TakeRows(rows) != PictureError::None) return 0;
  if (rows->Width() != width || rows->Height() != height) __builtin_trap();
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  int64_t pixels = 0;
  for (int32_t y = 0; y < height && pixels < kPixelBudget; ++y, pixels += width) {
    if (rows->ReadRow(row.data()) != PictureError::None) {
      if (rows->ReadRow(row.data()) == PictureError::None) __builtin_trap();
      break;
    }
  }
  return 0;
}
