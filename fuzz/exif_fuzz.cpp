// Feeds arbitrary bytes to the EXIF orientation parser as a JPEG's leading
// markers, then turns a small picture by what it found: the parser must
// answer 1 to 8 for anything, read only what it was given, and the turn must
// keep every pixel.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "image/ByteStreams.h"
#include "image/Orientation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillobe;
  BytesInputFile file(data, size);
  const int orientation = ReadJpegOrientation(file);
  if (orientation < 1 || orientation > 8) __builtin_trap();

  Picture picture(3, 2);
  int expected = 0;
  for (int32_t y = 0; y < picture.height; ++y) {
    for (int32_t x = 0; x < picture.width * 3; ++x) {
      picture.Row(y)[x] = static_cast<uint8_t>(y * 9 + x);
      expected += y * 9 + x;
    }
  }
  const Picture turned = ApplyOrientation(picture, orientation);
  const bool swaps = OrientationSwapsSides(orientation);
  if (turned.width != (swaps ? 2 : 3) || turned.height != (swaps ? 3 : 2)) __builtin_trap();
  // Turns and mirrors move pixels, never change or lose one.
  int sum = 0;
  for (int32_t y = 0; y < turned.height; ++y) {
    for (int32_t x = 0; x < turned.width * 3; ++x) sum += turned.Row(y)[x];
  }
  if (sum != expected) __builtin_trap();
  return 0;
}
