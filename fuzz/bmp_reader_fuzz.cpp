// Feeds arbitrary bytes to the BMP reader and reads every row: no input may
// crash it, read outside the buffer, or make it allocate more than the
// picture caps allow.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "image/BmpCodec.h"
#include "image/ByteStreams.h"

namespace {

// An RLE file of a few bytes may claim a picture of 2^27 pixels that is all
// palette index 0; decoding it whole is correct but slow. Rows past this
// budget are left unread so the fuzzer keeps its pace.
constexpr int64_t kPixelBudget = int64_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using quillobe::PictureError;
  std::unique_ptr<quillobe::RowSource> rows;
  if (quillobe::OpenBmp(std::make_unique<quillobe::BytesInputFile>(data, size), rows) !=
      PictureError::None) {
    return 0;
  }
  const int32_t width = rows->Width(), height = rows->Height();
  if (!quillobe::PictureSizeAllowed(width, height)) __builtin_trap();
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  int64_t pixels = 0;
  for (int32_t y = 0; y < height && pixels < kPixelBudget; ++y, pixels += width) {
    if (rows->ReadRow(row.data()) != PictureError::None) {
      // Once a row fails, every later one must fail too.
      if (rows->ReadRow(row.data()) == PictureError::None) __builtin_trap();
      break;
    }
  }
  return 0;
}
