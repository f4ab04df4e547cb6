// The field decoders on pictures made by the tools people use (made by
// make_fixtures.py at build time): each format and variant gives its
// colours at a few points, alpha over the matte, 16 bits and grey rounded,
// the EXIF turn undone; damaged, cut and oversized files end in their
// error with nothing held.
#if QUILLOBE_FIELD_DECODERS
#include <gtest/gtest.h>
#include <lcms2.h>
#include <png.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/App.h"
#include "image/ByteStreams.h"
#include "image/LibJpegDecoder.h"
#include "image/PictureFormats.h"
#include "image/PictureLoader.h"
#include "image/formats/FieldDecoders.h"
#include "platform/memory/MemoryHost.h"
#include "support/TestPictures.h"
#include "wallpaper/ApplyWallpaper.h"

namespace quillobe {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Fixture(const std::string& name) {
  std::ifstream in(std::string(QUILLOBE_FORMAT_FIXTURES) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

constexpr Bgr kMatte{10, 200, 250};  // the desktop colour, BGR
constexpr Bgr kRed{20, 30, 220}, kGreen{40, 200, 30}, kBlue{210, 40, 20}, kGrey{128, 128, 128};

// Half of `c` over the matte (alpha 128), rounded.
Bgr Half(Bgr c) {
  auto mix = [](int a, int m) { return static_cast<uint8_t>((a * 128 + m * 127 + 127) / 255); };
  return {mix(c.b, kMatte.b), mix(c.g, kMatte.g), mix(c.r, kMatte.r)};
}

PictureError Load(const Bytes& bytes, Picture& picture, int* orientation = nullptr) {
  MemoryHost host;
  host.files.AddFile("C:\\p", bytes);
  LoadedPicture loaded;
  if (PictureError e =
          OpenPicture(host.files, host.Decoder(), "C:\\p", loaded, [] { return kMatte; });
      e != PictureError::None) {
    return e;
  }
  if (orientation != nullptr) *orientation = loaded.Orientation();
  std::unique_ptr<RowSource> rows;
  if (PictureError e = loaded.TakeRows(rows); e != PictureError::None) return e;
  return ReadWholePicture(*rows, picture);
}

bool Near(Bgr a, Bgr b, int tolerance) {
  return std::abs(a.b - b.b) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.r - b.r) <= tolerance;
}

std::string Text(Bgr c) {
  return std::to_string(c.b) + "," + std::to_string(c.g) + "," + std::to_string(c.r);
}

TEST(FieldDecodersTest, EachFormatAndVariantGivesItsColours) {
  struct Case {
    const char* file;
    int tolerance;  // the lossy codecs move flat colours a little
    Bgr quarters[4];
  } cases[] = {
    {"rgb8.png", 0, {kRed, kGreen, kBlue, kGrey}},
    {"rgb16.png", 0, {kRed, kGreen, kBlue, kGrey}},
    {"palette.png", 0, {kRed, kGreen, kBlue, kGrey}},
    {"interlaced.png", 0, {kRed, kGreen, kBlue, kGrey}},
    {"alpha.png", 0, {kRed, Half(kGreen), kMatte, kGrey}},
    // 255 rounds up to 1 and 65280 down to 254, where cutting to the high
    // byte would give 0 and 255.
    {"grey16.png", 0, {{1, 1, 1}, {254, 254, 254}, {128, 128, 128}, {255, 255, 255}}},
    {"png-named.jpg", 0, {kRed, kGreen, kBlue, kGrey}},
    {"lossless.webp", 0, {kRed, kGreen, kBlue, kGrey}},
    {"lossy.webp", 10, {kRed, kGreen, kBlue, kGrey}},
    {"alpha.webp", 0, {kRed, Half(kGreen), kMatte, kGrey}},
    {"animated.webp", 10, {kRed, kGreen, kBlue, kGrey}},
    {"still.gif", 0, {kRed, kGreen, kBlue, kGrey}},
    {"animated.gif", 0, {kRed, kGreen, kBlue, kGrey}},
    {"clear.gif", 0, {kRed, kGreen, kMatte, kGrey}},
    {"still.heic", 12, {kRed, kGreen, kBlue, kGrey}},
    {"still.avif", 12, {kRed, kGreen, kBlue, kGrey}},
    {"alpha.heic", 12, {kRed, Half(kGreen), kMatte, kGrey}},
#if QUILLOBE_READS_SVG
    {"still.svg", 1, {kRed, kGreen, kBlue, Half(kGrey)}},
#endif
  };
  for (const Case& c : cases) {
    Picture picture;
    ASSERT_EQ(Load(Fixture(c.file), picture), PictureError::None) << c.file;
    ASSERT_EQ(picture.width, 16) << c.file;
    ASSERT_EQ(picture.height, 12) << c.file;
    // Inside each quarter, away from the edges a lossy codec blurs.
    const int points[4][2] = {{2, 2}, {13, 2}, {2, 9}, {13, 9}};
    for (int q = 0; q < 4; ++q) {
      const Bgr got = picture.At(points[q][0], points[q][1]);
      EXPECT_TRUE(Near(got, c.quarters[q], c.tolerance))
          << c.file << " quarter " << q << ": " << Text(got) << " not " << Text(c.quarters[q]);
    }
  }
}

TEST(FieldDecodersTest, TheExifTurnIsUndone) {
  for (const char* file : {"exif6.png", "exif6.webp"}) {
    Picture picture;
    int orientation = 0;
    ASSERT_EQ(Load(Fixture(file), picture, &orientation), PictureError::None) << file;
    EXPECT_EQ(orientation, 6) << file;
    // A quarter turn clockwise: 12 wide, 16 high, the red quarter top right.
    ASSERT_EQ(picture.width, 12) << file;
    ASSERT_EQ(picture.height, 16) << file;
    EXPECT_EQ(picture.At(9, 2), kRed) << file;
    EXPECT_EQ(picture.At(2, 2), kBlue) << file;
  }
}

TEST(FieldDecodersTest, BadFilesEndInTheirError) {
  struct Case {
    const char* file;
    PictureError error;
  } cases[] = {
    {"huge.png", PictureError::TooLarge},
    {"huge.webp", PictureError::TooLarge},
    {"bomb.png", PictureError::Corrupt},
    {"rgb8-cut.png", PictureError::Corrupt},
    {"interlaced-cut.png", PictureError::Corrupt},
    {"lossy-cut.webp", PictureError::Corrupt},
    {"lossless-cut.webp", PictureError::Corrupt},
    {"still-cut.gif", PictureError::Corrupt},
    {"still-cut.heic", PictureError::Corrupt},
    {"still-cut.avif", PictureError::Corrupt},
#if QUILLOBE_READS_SVG
    {"still-cut.svg", PictureError::Corrupt},
    {"huge.svg", PictureError::TooLarge},
#endif
  };
  for (const Case& c : cases) {
    Picture picture;
    EXPECT_EQ(Load(Fixture(c.file), picture), c.error) << c.file;
    EXPECT_TRUE(picture.Empty()) << c.file;
  }
}

// A PNG whose profile swaps red and green is shown with them swapped back.
TEST(FieldDecodersTest, AnEmbeddedProfileIsTurnedToSrgb) {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE swapped{{0.30, 0.60, 1}, {0.64, 0.33, 1}, {0.15, 0.06, 1}};
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* curves[3] = {linear, linear, linear};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &swapped, curves);
  cmsFreeToneCurve(linear);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  Bytes icc(size);
  cmsSaveProfileToMem(profile, icc.data(), &size);
  cmsCloseProfile(profile);

  Bytes png;
  png_structp write = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(write);
  png_set_write_fn(
      write, &png,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* out = static_cast<Bytes*>(png_get_io_ptr(p));
        out->insert(out->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(write, info, 2, 1, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_iCCP(write, info, "swapped", 0, icc.data(), static_cast<png_uint_32>(icc.size()));
  png_write_info(write, info);
  uint8_t row[6] = {255, 0, 0, 0, 255, 0};
  png_write_row(write, row);
  png_write_end(write, info);
  png_destroy_write_struct(&write, &info);

  Picture picture;
  ASSERT_EQ(Load(png, picture), PictureError::None);
  // Stored red is the profile's green: shown green, and the other way.
  EXPECT_GT(picture.At(0, 0).g, 200);
  EXPECT_LT(picture.At(0, 0).r, 60);
  EXPECT_GT(picture.At(1, 0).r, 200);
  EXPECT_LT(picture.At(1, 0).g, 60);
}

TEST(FieldDecodersTest, FormatsAreToldByContentNotName) {
  struct Case {
    const char* file;
    FieldFormat format;
  } cases[] = {
      {"rgb8.png", FieldFormat::Png},    {"lossy.webp", FieldFormat::WebP},
      {"still.gif", FieldFormat::Gif},   {"still.heic", FieldFormat::Heif},
      {"still.avif", FieldFormat::Heif}, {"quarters.ppm", FieldFormat::None},
  };
  for (const Case& c : cases) {
    const Bytes bytes = Fixture(c.file);
    EXPECT_EQ(SniffFieldFormat(bytes.data(), std::min(bytes.size(), kFieldSniffBytes)), c.format)
        << c.file;
  }
}

// From the command line, by a name in capitals: the picture becomes the
// wallpaper, its clear parts in the desktop colour.
TEST(FieldDecodersTest, AnAlphaPngIsAppliedOverTheDesktopColour) {
  MemoryHost host;
  host.files.AddFile("C:\\scan.PNG", Fixture("alpha.png"));
  App app(host);
  app.settings.Magnify = "false";
  ApplyWallpaper(app, "0", "C:\\scan.PNG");
  ASSERT_EQ(host.desktop.calls.size(), 1u);
  const Picture written =
      testing::ReadBmpBytes(*host.files.Bytes("C:\\Program Files\\Quillobe\\temp.bmp"));
  ASSERT_EQ(written.width, 16);
  EXPECT_EQ(written.At(2, 2), kRed);
  EXPECT_EQ(written.At(2, 9), BgrFromColorRef(host.desktop.desktopColor));
}

}  // namespace
}  // namespace quillobe
#endif
