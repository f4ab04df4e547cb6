// Pictures made in memory for tests: BMP through our writer, JPEG through
// libjpeg's compressor.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <utility>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "image/BmpCodec.h"
#include "image/ByteStreams.h"
#include "image/Picture.h"

namespace quillobe::testing {

inline std::vector<uint8_t> MakeBmp(const Picture& picture) {
  std::vector<uint8_t> bytes;
  BytesOutputFile out([&](std::vector<uint8_t>&& b) {
    bytes = std::move(b);
    return true;
  });
  if (WriteBmp(out, picture) != PictureError::None || !out.Commit()) std::abort();
  return bytes;
}

// Pixels of any colour space libjpeg takes, compressed as they are given;
// colour in YCbCr with the luma sampled `lumaSampling` (h, v) times the
// chroma (2, 2: 4:2:0), and a restart marker every `restartRows` rows of
// blocks (0: none).
inline std::vector<uint8_t> CompressJpeg(std::span<const uint8_t> pixels, int32_t width,
                                         int32_t height, int components, J_COLOR_SPACE space,
                                         int quality = 95, bool progressive = false,
                                         std::pair<int, int> lumaSampling = {2, 2},
                                         int restartRows = 0) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = components;
  c.in_color_space = space;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (c.jpeg_color_space == JCS_YCbCr) {
    c.comp_info[0].h_samp_factor = lumaSampling.first;
    c.comp_info[0].v_samp_factor = lumaSampling.second;
  }
  if (progressive) jpeg_simple_progression(&c);
  c.restart_in_rows = restartRows;
  jpeg_start_compress(&c, TRUE);
  const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(components);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + stride * c.next_scanline);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> bytes(buffer, buffer + size);
  jpeg_destroy_compress(&c);
  std::free(buffer);
  return bytes;
}

inline std::vector<uint8_t> MakeJpeg(const Picture& picture, int quality = 95) {
  return CompressJpeg(picture.bgr, picture.width, picture.height, 3, JCS_EXT_BGR, quality);
}

// A picture whose every pixel differs from its neighbours.
inline Picture MakeGradient(int32_t width, int32_t height) {
  Picture p(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      p.Set(x, y,
            Bgr{static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(y * 5),
                static_cast<uint8_t>(x * 3 + y * 11)});
    }
  }
  return p;
}

// Decodes BMP bytes with our reader.
inline Picture ReadBmpBytes(const std::vector<uint8_t>& bytes) {
  std::unique_ptr<RowSource> rows;
  Picture picture;
  if (OpenBmp(std::make_unique<BytesInputFile>(bytes), rows) != PictureError::None ||
      ReadWholePicture(*rows, picture) != PictureError::None) {
    return Picture();
  }
  return picture;
}

}  // namespace quillobe::testing
