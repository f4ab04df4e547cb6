// Makes the benchmark's source photographs: a JPEG of the given size,
// quality and chroma sampling, with smooth shapes and fine grain so that
// its entropy coding costs about what a real photograph's does, and
// optionally an EXIF orientation (1 to 8) that asks for a turn or mirror.
//   make_bench_jpeg OUT WIDTH HEIGHT QUALITY 444|420 [ORIENTATION]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: %s OUT WIDTH HEIGHT QUALITY 444|420 [ORIENTATION]\n", argv[0]);
    return 2;
  }
  const int width = std::atoi(argv[2]);
  const int height = std::atoi(argv[3]);
  const int quality = std::atoi(argv[4]);
  const bool subsampled = std::strcmp(argv[5], "420") == 0;
  const int orientation = argc == 7 ? std::atoi(argv[6]) : 0;
  FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || width <= 0 || height <= 0) return 1;

  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, out);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  const int h = subsampled ? 2 : 1;
  c.comp_info[0].h_samp_factor = h;
  c.comp_info[0].v_samp_factor = h;
  for (int i = 1; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  jpeg_start_compress(&c, TRUE);
  if (orientation >= 1 && orientation <= 8) {
    // "Exif\0\0", a little-endian TIFF header, IFD0 with tag 274 alone.
    const uint8_t exif[] = {'E', 'x',  'i',  'f', 0,
                            0,   'I',  'I',  42,  0,
                            8,   0,    0,    0,   1,
                            0,   0x12, 0x01, 3,   0,
                            1,   0,    0,    0,   static_cast<uint8_t>(orientation),
                            0,   0,    0,    0,   0,
                            0,   0};
    jpeg_write_marker(&c, JPEG_APP0 + 1, exif, sizeof exif);
  }

  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int grain = static_cast<int>(seed >> 28) - 8;
      const double u = x / 400.0, v = y / 300.0;
      const double r = 128 + 90 * std::sin(u + 0.7 * std::cos(v * 1.3));
      const double g = 128 + 80 * std::sin(v * 1.7 + 0.5 * u);
      const double b = 128 + 70 * std::cos((u + v) * 0.9);
      auto clamp = [](double value) {
        return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
      };
      row[x * 3 + 0] = clamp(r + grain);
      row[x * 3 + 1] = clamp(g + grain);
      row[x * 3 + 2] = clamp(b + grain);
    }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return std::fclose(out) == 0 ? 0 : 1;
}
