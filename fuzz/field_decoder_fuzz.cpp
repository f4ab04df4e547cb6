// Feeds arbitrary bytes to one of the field decoders (the format fixed at
// build time, FUZZ_FORMAT), the way the picture loader opens them. No input
// may crash it or read outside a buffer; a picture that opens has an allowed
// size, the orientation is 1 to 8, and once a row fails every later one
// fails too.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "image/ByteStreams.h"
#include "image/formats/FieldDecoders.h"

namespace {

// Pictures beyond this are opened but not decoded, so the fuzzer keeps its
// pace (a few bytes may claim a 2^27-pixel picture).
constexpr int64_t kPixelBudget = int64_t{1} << 20;

}  // namespace

// libdav1d (AV1 under libheif) keeps a few bytes of a damaged stream's
// state for good; not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdav1d\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillobe;
  std::unique_ptr<RowSource> rows;
  int orientation = 0;
  if (OpenFieldPicture(
          FieldFormat::FUZZ_FORMAT, std::make_unique<BytesInputFile>(data, size),
          [] {
            return Bgr{1, 2, 3};
          },
          rows, orientation) != PictureError::None) {
    return 0;
  }
  if (!rows || !PictureSizeAllowed(rows->Width(), rows->Height())) __builtin_trap();
  if (orientation < 1 || orientation > 8) __builtin_trap();
  // Every other input also asks for a reduction.
  if ((size & 1) != 0) (void)rows->ReduceBy(static_cast<int>(2u << (size % 3)));
  const int32_t width = rows->Width(), height = rows->Height();
  if (int64_t{width} * height > kPixelBudget) return 0;
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  for (int32_t y = 0; y < height; ++y) {
    if (rows->ReadRow(row.data()) != PictureError::None) {
      if (rows->ReadRow(row.data()) == PictureError::None) __builtin_trap();
      break;
    }
  }
  return 0;
}
