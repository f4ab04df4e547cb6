// The BMP reader and writer on bytes in memory: the writer through the
// reader, every bit depth and compression to exact pixels, and one table of
// damaged files with the error each must give.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "image/BmpCodec.h"
#include "image/ByteStreams.h"

namespace quillobe {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6;

// Low byte first, and the bits above 16 are dropped, which lets Put32 pass its whole value for the
// low half: 0x12345678 comes out as 78 56 34 12.
void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v);
  Put16(b, v >> 16);
}

// What a test file holds; BuildBmp lays it out as a writer would.
struct BmpSpec {
  // Selects the layout in BuildBmp: 12 is the core header with 16-bit sizes and 3-byte palette
  // entries, 40 the info header, and larger values hold the masks inside the header.
  uint32_t headerSize = 40;
  int32_t width = 1;
  // A negative height means the rows are stored top to bottom; a positive one means bottom to top.
  int32_t height = 1;
  uint16_t planes = 1;
  uint16_t bitCount = 24;
  uint32_t compression = kRgb;
  // Written as given and not derived from the palette, so a case can claim more or fewer entries
  // than the file stores. Zero leaves the count to the reader.
  uint32_t colorsUsed = 0;
  std::vector<uint32_t> masks = {};  // in a 52+ byte header, or after a 40-byte one
  std::vector<Bgr> palette = {};
  Bytes pixels = {};
  std::optional<uint32_t> pixelOffset = {};  // default: just after the palette
};

// Joins a 14-byte file header, the info header with masks and palette, and the pixels. Sizes and
// offsets are worked out from what was really added, while the fields of the spec go in unchecked,
// so a case can be wrong in one field and consistent in the rest.
Bytes BuildBmp(const BmpSpec& s) {
  Bytes dib;
  Put32(dib, s.headerSize);
  // The core header ends after these four 16-bit fields: it has no place for compression, masks or
  // a colour count, so those parts of the spec are not written.
  if (s.headerSize == 12) {
    Put16(dib, static_cast<uint32_t>(s.width));
    Put16(dib, static_cast<uint32_t>(s.height));
    Put16(dib, s.planes);
    Put16(dib, s.bitCount);
  } else {
    // The cast keeps the two's complement bits, so a height of -2 is stored as 0xFFFFFFFE.
    Put32(dib, static_cast<uint32_t>(s.width));
    Put32(dib, static_cast<uint32_t>(s.height));
    Put16(dib, s.planes);
    Put16(dib, s.bitCount);
    Put32(dib, s.compression);
    Put32(dib, static_cast<uint32_t>(s.pixels.size()));
    Put32(dib, 2835);
    Put32(dib, 2835);
    Put32(dib, s.colorsUsed);
    Put32(dib, 0);
    // After a 40-byte header the masks are extra data, as many as the spec lists, and they move
    // the palette and pixels along.
    if (s.headerSize == 40) {
      for (uint32_t m : s.masks) Put32(dib, m);
    } else {
      // Longer headers have four mask slots at bytes 40 to 55; masks that are not given are
      // written as zero.
      for (size_t i = 0; i < 4; ++i) Put32(dib, i < s.masks.size() ? s.masks[i] : 0);
    }
    // The end of header and masks: 40 + 3 * 4 = 52 for an info header with three masks. For larger
    // headers the resize fills the remaining fields with zeros, and for a 52-byte one it cuts off
    // the fourth mask slot written just above.
    size_t headerEnd = s.headerSize + (s.headerSize == 40 ? s.masks.size() * 4 : 0);
    dib.resize(headerEnd, 0);
  }
  for (const Bgr& c : s.palette) {
    dib.push_back(c.b);
    dib.push_back(c.g);
    dib.push_back(c.r);
    // The fourth byte of an entry is reserved. Core header palettes do not have it, so 256 entries
    // take 768 bytes there and 1024 elsewhere.
    if (s.headerSize != 12) dib.push_back(0);
  }
  Bytes file = {'B', 'M'};
  Put32(file, static_cast<uint32_t>(14 + dib.size() + s.pixels.size()));
  Put32(file, 0);
  // By default the pixels start right after the palette: 14 + 40 + 16 = 70 for an info header with
  // four entries.
  Put32(file, s.pixelOffset.value_or(static_cast<uint32_t>(14 + dib.size())));
  file.insert(file.end(), dib.begin(), dib.end());
  file.insert(file.end(), s.pixels.begin(), s.pixels.end());
  return file;
}

// Stored rows, each padded to 4 bytes, in the order given.
Bytes Rows(std::initializer_list<Bytes> rows) {
  Bytes out;
  for (const Bytes& r : rows) {
    out.insert(out.end(), r.begin(), r.end());
    // Earlier rows already end on a multiple of 4, so rounding up the whole buffer pads just the
    // row added last: 9 bytes become 12.
    out.resize((out.size() + 3) / 4 * 4, 0);
  }
  return out;
}

// Packs 16-bit pixels in file byte order, so a case can state them as the numbers the masks apply
// to.
Bytes Le16(std::initializer_list<uint32_t> values) {
  Bytes b;
  for (uint32_t v : values) Put16(b, v);
  return b;
}
Bytes Le32(std::initializer_list<uint32_t> values) {
  Bytes b;
  for (uint32_t v : values) Put32(b, v);
  return b;
}

// A palette whose entries all differ: index i is (b=i, g=255-i, r=i^0x55).
Bgr Entry(int i) {
  // Within one entry the three channels differ as well, so swapped channels show up: Entry(1) is
  // (1, 254, 84).
  return Bgr{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
             static_cast<uint8_t>(i ^ 0x55)};
}
// With an n below two to the bit count, the higher indexes have no entry, which is what the
// palette index cases rely on.
std::vector<Bgr> Palette(int n) {
  std::vector<Bgr> p;
  for (int i = 0; i < n; ++i) p.push_back(Entry(i));
  return p;
}

using Grid = std::vector<std::vector<Bgr>>;  // rows top to bottom

// States the expected picture as palette indexes, top row first, whatever order the file stores
// its rows in.
Grid IndexGrid(std::initializer_list<std::initializer_list<int>> rows) {
  Grid g;
  for (auto row : rows) {
    g.emplace_back();
    for (int i : row) g.back().push_back(Entry(i));
  }
  return g;
}

struct Decoded {
  PictureError error = PictureError::None;
  Picture picture;
};

// Opens the file and then reads all of its rows, and gives the first error of the two steps. A
// test therefore does not see whether a file was refused on opening or at a later row. After a
// failed open the picture stays empty.
Decoded Decode(const Bytes& bytes) {
  Decoded d;
  std::unique_ptr<RowSource> rows;
  d.error = OpenBmp(std::make_unique<BytesInputFile>(bytes), rows);
  if (d.error == PictureError::None) d.error = ReadWholePicture(*rows, d.picture);
  return d;
}

Grid ToGrid(const Picture& p) {
  Grid g(static_cast<size_t>(p.height));
  for (int32_t y = 0; y < p.height; ++y) {
    for (int32_t x = 0; x < p.width; ++x) g[static_cast<size_t>(y)].push_back(p.At(x, y));
  }
  return g;
}

// Comparing grids as text makes a failed check print the pixels, as (b,g,r). The line breaks make
// the shape count too, so the same pixels in rows of another length do not match.
std::string Show(const Grid& g) {
  std::string s;
  for (const auto& row : g) {
    for (const Bgr& c : row) {
      s += "(" + std::to_string(c.b) + "," + std::to_string(c.g) + "," + std::to_string(c.r) + ")";
    }
    s += "\n";
  }
  return s;
}

// Channels are in the order b, g, r, so red has its 255 last.
constexpr Bgr kRed{0, 0, 255}, kGreen{0, 255, 0}, kBlue{255, 0, 0}, kWhite{255, 255, 255},
    kBlack{0, 0, 0};

struct DecodeCase {
  const char* name;
  Bytes file;
  Grid expected;
};

std::vector<DecodeCase> DecodeCases() {
  std::vector<DecodeCase> cases;
  auto add = [&](const char* name, const BmpSpec& spec, Grid expected) {
    cases.push_back({name, BuildBmp(spec), std::move(expected)});
  };
  // 0x60 is 0110 0000, so the first stored row reads 0, 1, 1 and is the bottom one; 0xA0 gives 1,
  // 0, 1 for the top. The other bits of the byte lie past the width.
  add("OneBitBottomUpServedTopFirst",
      {.width = 3,
       .height = 2,
       .bitCount = 1,
       .palette = Palette(2),
       .pixels = Rows({{0x60}, {0xA0}})},
      IndexGrid({{1, 0, 1}, {0, 1, 1}}));
  // The bytes 0x12 0xF0 give 1, 2, 15: the high half comes first, and the last low half lies past
  // the width of 3.
  add("FourBitHighNibbleFirst",
      {.width = 3,
       .height = 2,
       .bitCount = 4,
       .palette = Palette(16),
       .pixels = Rows({{0x34, 0x50}, {0x12, 0xF0}})},
      IndexGrid({{1, 2, 15}, {3, 4, 5}}));
  add("EightBitTopDownWithFullPalette",
      {.width = 3,
       .height = -2,
       .bitCount = 8,
       .palette = Palette(256),
       .pixels = Rows({{0, 200, 255}, {7, 8, 9}})},
      IndexGrid({{0, 200, 255}, {7, 8, 9}}));
  // Reading four bytes an entry here would shift each colour after the first.
  add("CoreHeaderHasThreeBytePaletteEntries",
      {.headerSize = 12,
       .width = 3,
       .height = 2,
       .bitCount = 8,
       .palette = Palette(256),
       .pixels = Rows({{4, 5, 6}, {1, 2, 3}})},
      IndexGrid({{1, 2, 3}, {4, 5, 6}}));
  // One bit can name two entries. Taking the 1000 at its word would put the palette's end 4000
  // bytes on, far past the end of the file.
  add("ColorsUsedOverTwoPowBitsIsClampedToIt",
      {.width = 2,
       .height = 1,
       .bitCount = 1,
       .colorsUsed = 1000,
       .palette = Palette(2),
       .pixels = Rows({{0x40}})},
      IndexGrid({{0, 1}}));
  // With no masks the fields are 5 bits each. 0x4000 holds 16 in the red field, and 16 * 255 / 31
  // = 131.6 rounds to 132.
  add("SixteenBitDefaultIs555",
      {.width = 3,
       .height = 2,
       .bitCount = 16,
       .pixels = Rows({Le16({0x4000, 0x7FFF, 0x0000}), Le16({0x7C00, 0x03E0, 0x001F})})},
      {{kRed, kGreen, kBlue}, {{0, 0, 132}, kWhite, kBlack}});
  // Green has 6 bits here: 0x0400 holds 32 in that field, and 32 * 255 / 63 = 129.5 rounds to 130.
  // Read with the default 5-bit fields, the same value would be a red of 1.
  add("SixteenBit565Bitfields",
      {.width = 2,
       .height = 1,
       .bitCount = 16,
       .compression = kBitfields,
       .masks = {0xF800, 0x07E0, 0x001F},
       .pixels = Rows({Le16({0xF800, 0x0400})})},
      {{kRed, {0, 130, 0}}});
  // The fields of 0x0F81 are 15, 8 and 1. Four bits scale by 255 / 15 = 17, which gives red 255,
  // green 136 and blue 17. The masks leave the top four bits unused.
  add("SixteenBit444BitfieldsScaleToEightBits",
      {.width = 1,
       .height = 1,
       .bitCount = 16,
       .compression = kBitfields,
       .masks = {0x0F00, 0x00F0, 0x000F},
       .pixels = Rows({Le16({0x0F81})})},
      {{{17, 136, 255}}});
  // The bytes of a pixel are already in b, g, r order. The first nine are the bottom row, so they
  // are expected last.
  add("TwentyFourBitBottomUp",
      {.width = 3,
       .height = 2,
       .pixels = Rows({{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}})},
      {{{10, 11, 12}, {13, 14, 15}, {16, 17, 18}}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}});
  add("TwentyFourBitTopDown", {.width = 1, .height = -2, .pixels = Rows({{1, 2, 3}, {4, 5, 6}})},
      {{{1, 2, 3}}, {{4, 5, 6}}});
  // The first row has its pad byte, the last one does not: 7 bytes of pixels where full rows would
  // take 8. The file still has to decode, since no pixel is missing.
  add("TwentyFourBitLastRowPaddingMayBeMissing",
      {.width = 1, .height = 2, .pixels = {4, 5, 6, 0, 1, 2, 3}}, {{{1, 2, 3}}, {{4, 5, 6}}});
  add("ThirtyTwoBitDefaultIsBgrxWithXIgnored",
      {.width = 2, .height = 1, .bitCount = 32, .pixels = {1, 2, 3, 0xAB, 4, 5, 6, 0xCD}},
      {{{1, 2, 3}, {4, 5, 6}}});
  // The red mask covers the lowest byte, which comes first in the file, so the bytes 1, 2, 3 are
  // red, green, blue, the reverse of the default order.
  add("ThirtyTwoBitRgbxBitfields",
      {.width = 1,
       .height = 1,
       .bitCount = 32,
       .compression = kBitfields,
       .masks = {0x0000FF, 0x00FF00, 0xFF0000},
       .pixels = {1, 2, 3, 0}},
      {{{3, 2, 1}}});
  // 1023 scales to 255, 512 * 255 / 1023 = 127.6 to 128, and 3 * 255 / 1023 = 0.7 to 1. Cutting
  // the fraction off, or keeping the top 8 bits of each field, would turn the last one into 0.
  add("ThirtyTwoBit101010BitfieldsRoundToEightBits",
      {.width = 1,
       .height = 1,
       .bitCount = 32,
       .compression = kBitfields,
       .masks = {0x3FF00000, 0x000FFC00, 0x000003FF},
       .pixels = Le32({(1023u << 20) | (512u << 10) | 3u})},
      {{{1, 128, 255}}});
  // This compression has four masks after the 40-byte header, so the pixels start at 14 + 40 + 16
  // = 70. The alpha value 0x80 must not change the colour.
  add("ThirtyTwoBitAlphaBitfieldsAfterInfoHeader",
      {.width = 1,
       .height = 1,
       .bitCount = 32,
       .compression = kAlphaBitfields,
       .masks = {0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000},
       .pixels = {1, 2, 3, 0x80}},
      {{{1, 2, 3}}});
  // The pixel is 0x03020111 as a number. The masks take 1 for red, 2 for green and 3 for blue, and
  // the lowest byte, 0x11, is alpha and is ignored.
  add("V5HeaderBitfieldsWithAlphaMask",
      {.headerSize = 124,
       .width = 1,
       .height = 1,
       .bitCount = 32,
       .compression = kBitfields,
       .masks = {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF},
       .pixels = {0x11, 1, 2, 3}},
      {{{3, 2, 1}}});
  // The mask slots of this header are all zero. They must not be taken for bad masks, as the
  // compression does not use them.
  add("V2HeaderTwentyFourBit", {.headerSize = 52, .pixels = Rows({{1, 2, 3}})}, {{{1, 2, 3}}});
  add("V3HeaderTwentyFourBit", {.headerSize = 56, .pixels = Rows({{1, 2, 3}})}, {{{1, 2, 3}}});
  // The palette starts after all 108 header bytes, and colorsUsed limits it to four entries, so
  // the pixels follow 16 bytes later.
  add("V4HeaderEightBit",
      {.headerSize = 108,
       .width = 2,
       .height = 1,
       .bitCount = 8,
       .colorsUsed = 4,
       .palette = Palette(4),
       .pixels = Rows({{3, 1}})},
      IndexGrid({{3, 1}}));
  // Bottom row: a run, end of line. Middle: an absolute run with its pad byte,
  // a run. Top: a delta, a run, a trailing end of line, end of bitmap.
  add("Rle8RunsAbsoluteDeltaUnwrittenPixelsAreIndexZero",
      {.width = 4,
       .height = 3,
       .bitCount = 8,
       .compression = kRle8,
       .palette = Palette(10),
       .pixels = {3, 5, 0, 0, 0, 3, 7, 8, 9, 0, 1, 6, 0, 0, 0, 2, 1, 0, 2, 4, 0, 0, 0, 1}},
      IndexGrid({{0, 4, 4, 0}, {7, 8, 9, 6}, {5, 5, 5, 0}}));
  // After one pixel of index 1, the delta 1, 2 moves from column 1 to column 2 and two rows up,
  // where one pixel of index 2 is written. What was jumped over, and the row never reached, stays
  // at index 0.
  add("Rle8DeltaAcrossRowsLeavesSkippedRowsAtIndexZero",
      {.width = 3,
       .height = 4,
       .bitCount = 8,
       .compression = kRle8,
       .palette = Palette(3),
       .pixels = {1, 1, 0, 2, 1, 2, 1, 2, 0, 1}},
      IndexGrid({{0, 0, 0}, {0, 0, 2}, {0, 0, 0}, {1, 0, 0}}));
  // The run 5, 0x12 alternates the two halves: 1, 2, 1, 2, 1. The absolute run of 5 takes three
  // bytes, the last half unused, and one pad byte to reach an even length; without skipping it,
  // the end mark would be misread.
  add("Rle4AlternatingRunAndOddAbsoluteRunWithPad",
      {.width = 5,
       .height = 2,
       .bitCount = 4,
       .compression = kRle4,
       .palette = Palette(16),
       .pixels = {5, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 0, 1}},
      IndexGrid({{3, 4, 5, 6, 7}, {1, 2, 1, 2, 1}}));
  // The end of line after the last row completes the picture, so the missing end mark is accepted.
  // RleStreamEndsBeforeLastRow in BadCases is the opposite: one of its two rows is still to come.
  add("Rle4EndsAfterLastRowWithoutEndOfBitmap",
      {.width = 2,
       .height = 1,
       .bitCount = 4,
       .compression = kRle4,
       .palette = Palette(16),
       .pixels = {2, 0x9A, 0, 0}},
      IndexGrid({{9, 10}}));
  return cases;
}

TEST(BmpReader, DecodesEveryDepthAndCompressionToExactPixels) {
  for (const DecodeCase& c : DecodeCases()) {
    SCOPED_TRACE(c.name);
    Decoded d = Decode(c.file);
    // A failed ASSERT ends the whole test, so the cases after it do not run; a pixel mismatch
    // below lets them go on.
    ASSERT_EQ(d.error, PictureError::None);
    EXPECT_EQ(Show(ToGrid(d.picture)), Show(c.expected));
  }
}

struct BadCase {
  const char* rule;
  Bytes file;
  PictureError expected;
};

// Takes its bytes by value, so cutting one file leaves the shared original whole for the next
// case.
Bytes Truncated(Bytes b, size_t n) {
  b.resize(n);
  return b;
}

// A 2x2 eight-bit file with a 4-entry palette: 54 header bytes, 16 palette
// bytes, 8 pixel bytes.
BmpSpec Small8() {
  return {.width = 2,
          .height = 2,
          .bitCount = 8,
          .colorsUsed = 4,
          .palette = Palette(4),
          .pixels = Rows({{0, 1}, {2, 3}})};
}
// Each row is 6 bytes and 2 of padding, so the file is 54 + 16 = 70 bytes.
BmpSpec Small24() { return {.width = 2, .height = 2, .pixels = Rows({Bytes(6, 9), Bytes(6, 9)})}; }
// In these streams a pair is a count and an index; after a 0, the value 0 ends the row, 1 ends the
// bitmap, 2 is a move by the next two bytes, and 3 or more is that many literal indexes. So {5, 1,
// 0, 1} runs five pixels into a row of four. colorsUsed stays 0 with four entries stored, and
// index 9 must still be refused.
BmpSpec Rle8(Bytes stream) {
  return {.width = 4,
          .height = 2,
          .bitCount = 8,
          .compression = kRle8,
          .palette = Palette(4),
          .pixels = std::move(stream)};
}
// Changes the spec before the file is built, so lengths and offsets still agree and the changed
// field is the one thing wrong. The pixels are not resized to a changed width, height or bit
// count.
template <class F>
Bytes With(BmpSpec spec, F change) {
  change(spec);
  return BuildBmp(spec);
}

std::vector<BadCase> BadCases() {
  using E = PictureError;
  // 78 bytes, which the truncated cases cut at the borders between parts: 14 ends the file header,
  // 54 the info header, and 62 falls after two of the four palette entries.
  const Bytes small8 = BuildBmp(Small8());
  // Cutting 5 of these 70 bytes takes the 2 pad bytes and 3 bytes of pixels. Two fewer would cost
  // just the padding, which the reader has to accept.
  const Bytes small24 = BuildBmp(Small24());
  // A side of 32769 is over the cap, 32768 is not. 16384 x 16384 has sides within it but 2^28
  // pixels, too many in total. 32768 x 4096 passes both caps, yet at 32 bits a pixel it has 2^32
  // bits, which a 32-bit product would wrap to 0; the file must be refused for its missing bytes.
  // RleClaimingHugeSize expects the size to be judged before the stream, which would give Corrupt.
  return {
      {"EmptyFileIsNotAPicture", {}, E::NotAPicture},
      {"JpegBytesAreNotAPicture",
       {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0},
       E::NotAPicture},
      {"OneByteIsNotAPicture", {'B'}, E::NotAPicture},
      {"TruncatedAfterSignature", Truncated(small8, 2), E::Corrupt},
      {"TruncatedAfterFileHeader", Truncated(small8, 14), E::Corrupt},
      {"TruncatedInInfoHeader", Truncated(small8, 20), E::Corrupt},
      {"TruncatedBeforePalette", Truncated(small8, 54), E::Corrupt},
      {"TruncatedMidPalette", Truncated(small8, 62), E::Corrupt},
      {"TruncatedMidPixels", Truncated(small24, small24.size() - 5), E::Corrupt},
      {"ZeroWidth", With(Small24(), [](BmpSpec& s) { s.width = 0; }), E::Corrupt},
      {"ZeroHeight", With(Small24(), [](BmpSpec& s) { s.height = 0; }), E::Corrupt},
      {"NegativeWidth", With(Small24(), [](BmpSpec& s) { s.width = -2; }), E::Corrupt},
      {"HeightInt32MinHasNoTopDownCounterpart",
       With(Small24(), [](BmpSpec& s) { s.height = INT32_MIN; }), E::Corrupt},
      {"WidthOverSideCap", With(Small24(), [](BmpSpec& s) { s.width = 32769; }), E::TooLarge},
      {"TopDownHeightOverSideCap", With(Small24(), [](BmpSpec& s) { s.height = -32769; }),
       E::TooLarge},
      {"PixelsOverTotalCap", With(Small24(), [](BmpSpec& s) { s.width = s.height = 16384; }),
       E::TooLarge},
      {"WidthInt32Max", With(Small24(), [](BmpSpec& s) { s.width = INT32_MAX; }), E::TooLarge},
      {"RleClaimingHugeSizeIsTooLargeBeforeAnyScan",
       With(Rle8({0, 1}), [](BmpSpec& s) { s.width = 40000; }), E::TooLarge},
      {"BitsOverflowingThirtyTwoBitsWithinCapsNeedTheirBytes",
       With(Small24(), [](BmpSpec& s) { s.width = 32768, s.height = 4096, s.bitCount = 32; }),
       E::Corrupt},
      {"BitCountZero", With(Small24(), [](BmpSpec& s) { s.bitCount = 0; }), E::Corrupt},
      {"BitCountSeven", With(Small24(), [](BmpSpec& s) { s.bitCount = 7; }), E::Corrupt},
      {"BitCountTwoIsUnsupported", With(Small8(), [](BmpSpec& s) { s.bitCount = 2; }),
       E::Unsupported},
      {"BitCountSixtyFourIsUnsupported", With(Small24(), [](BmpSpec& s) { s.bitCount = 64; }),
       E::Unsupported},
      {"PlanesNotOne", With(Small24(), [](BmpSpec& s) { s.planes = 2; }), E::Corrupt},
      {"JpegInsideBmpIsUnsupported", With(Small24(), [](BmpSpec& s) { s.compression = 4; }),
       E::Unsupported},
      {"PngInsideBmpIsUnsupported", With(Small24(), [](BmpSpec& s) { s.compression = 5; }),
       E::Unsupported},
      {"UnknownCompressionIsUnsupported", With(Small24(), [](BmpSpec& s) { s.compression = 99; }),
       E::Unsupported},
      {"Os2HeaderIsUnsupported", With(Small24(), [](BmpSpec& s) { s.headerSize = 64; }),
       E::Unsupported},
      {"UnknownHeaderSize", With(Small24(), [](BmpSpec& s) { s.headerSize = 200; }), E::Corrupt},
      {"Rle8WithFourBits", With(Rle8({0, 1}), [](BmpSpec& s) { s.bitCount = 4; }), E::Corrupt},
      {"Rle4WithEightBits", With(Rle8({0, 1}), [](BmpSpec& s) { s.compression = kRle4; }),
       E::Corrupt},
      {"RleTopDown", With(Rle8({0, 1}), [](BmpSpec& s) { s.height = -2; }), E::Corrupt},
      {"BitfieldsWithTwentyFourBits",
       With(Small24(),
            [](BmpSpec& s) {
              // One bit each, no gaps and no overlap: the masks themselves are fine, so the
              // refusal has to come from the bit count.
              s.compression = kBitfields, s.masks = {4, 2, 1};
            }),
       E::Corrupt},
      {"ZeroMask",
       BuildBmp({.bitCount = 16,
                 .compression = kBitfields,
                 .masks = {0xF800, 0, 0x1F},
                 .pixels = Rows({{0, 0}})}),
       E::Corrupt},
      {"OverlappingMasks",
       BuildBmp({.bitCount = 16,
                 .compression = kBitfields,
                 .masks = {0xF800, 0x0FE0, 0x1F},
                 .pixels = Rows({{0, 0}})}),
       E::Corrupt},
      {"NonContiguousMask",
       BuildBmp({.bitCount = 32,
                 .compression = kBitfields,
                 .masks = {0xFF0000, 0xF0F0, 0xF},
                 .pixels = Rows({{0, 0, 0, 0}})}),
       E::Corrupt},
      {"SixteenBitMaskPastSixteenBits",
       BuildBmp({.bitCount = 16,
                 .compression = kBitfields,
                 .masks = {0x1F0000, 0x7E0, 0x1F},
                 .pixels = Rows({{0, 0}})}),
       E::Corrupt},
      {"MasksCutOffByFileEnd",
       Truncated(BuildBmp({.bitCount = 16,
                           .compression = kBitfields,
                           .masks = {0xF800, 0x07E0, 0x1F},
                           .pixels = Rows({{0, 0}})}),
                 60),
       E::Corrupt},
      {"PixelOffsetPastFileEnd", With(Small24(), [](BmpSpec& s) { s.pixelOffset = 1000; }),
       E::Corrupt},
      {"PixelOffsetInsideHeaders", With(Small8(), [](BmpSpec& s) { s.pixelOffset = 30; }),
       E::Corrupt},
      {"PaletteIndexPastPaletteEightBit",
       With(Small8(),
            [](BmpSpec& s) {
              // Index 4 is one past the last of the four entries. It sits in the first stored row,
              // the bottom one, so it is met after the top row.
              s.pixels = Rows({{0, 4}, {0, 0}});
            }),
       E::Corrupt},
      {"PaletteIndexPastPaletteOneBit",
       BuildBmp({.width = 2,
                 .bitCount = 1,
                 .colorsUsed = 1,
                 .palette = Palette(1),
                 .pixels = Rows({{0x40}})}),
       E::Corrupt},
      {"PaletteIndexPastPaletteRle8", BuildBmp(Rle8({2, 9, 0, 1})), E::Corrupt},
      {"PaletteIndexPastPaletteRle4Run",
       With(Rle8({2, 0x15, 0, 1}), [](BmpSpec& s) { s.bitCount = 4, s.compression = kRle4; }),
       E::Corrupt},
      {"RleRunPastRowEnd", BuildBmp(Rle8({5, 1, 0, 1})), E::Corrupt},
      {"RleAbsoluteRunPastRowEnd", BuildBmp(Rle8({0, 5, 1, 1, 1, 1, 1, 0, 0, 1})), E::Corrupt},
      {"RleDeltaPastRowEnd", BuildBmp(Rle8({0, 2, 5, 0, 0, 1})), E::Corrupt},
      {"RleRunPastLastRow", BuildBmp(Rle8({0, 0, 0, 0, 1, 1, 0, 1})), E::Corrupt},
      {"RleRunAfterDeltaPastLastRow", BuildBmp(Rle8({0, 2, 0, 9, 1, 1, 0, 1})), E::Corrupt},
      {"RleStreamEndsMidAbsoluteRun", BuildBmp(Rle8({0, 4, 1, 1})), E::Corrupt},
      {"RleStreamEndsMidDelta", BuildBmp(Rle8({0, 2, 1})), E::Corrupt},
      {"RleStreamEndsBeforeLastRow", BuildBmp(Rle8({2, 1, 0, 0})), E::Corrupt},
  };
}

TEST(BmpReader, RefusesDamagedFilesWithTheRightError) {
  for (const BadCase& c : BadCases()) {
    SCOPED_TRACE(c.rule);
    // EXPECT rather than ASSERT, so one wrong answer does not hide the cases after it.
    EXPECT_EQ(Decode(c.file).error, c.expected);
  }
}

// Reports a size larger than the bytes it holds, as a file that shrank after
// it was opened would.
class ShrunkInputFile final : public InputFile {
 public:
  ShrunkInputFile(Bytes bytes, size_t keep)
      : claimed_(bytes.size()), inner_(Truncated(std::move(bytes), keep)) {}
  int64_t Read(void* buffer, size_t n) override { return inner_.Read(buffer, n); }
  bool Seek(uint64_t offset) override { return inner_.Seek(offset); }
  // Gives the full size although `inner_` ends earlier. Checks against the size pass when the file
  // is opened, and the loss shows only when the missing bytes are read.
  uint64_t Size() const override { return claimed_; }

 private:
  // Must stay declared before inner_: members are set up in this order, and inner_ moves the bytes
  // away, after which their size would no longer be the one to claim.
  uint64_t claimed_;
  BytesInputFile inner_;
};

TEST(BmpReader, RowMissingFromTheFileFailsAndEveryLaterRowToo) {
  // Top-down, so the first two rows are still there and the third is not.
  Bytes file = BuildBmp({.width = 1, .height = -4, .pixels = Rows({{1}, {2}, {3}, {4}})});
  std::unique_ptr<RowSource> rows;
  // Four stored rows of 4 bytes each; dropping 8 bytes leaves two. Opening still succeeds because
  // the claimed size is the full one.
  ASSERT_EQ(OpenBmp(std::make_unique<ShrunkInputFile>(file, file.size() - 8), rows),
            PictureError::None);
  uint8_t row[3];
  EXPECT_EQ(rows->ReadRow(row), PictureError::None);
  EXPECT_EQ(rows->ReadRow(row), PictureError::None);
  EXPECT_EQ(rows->ReadRow(row), PictureError::Corrupt);
  // The failure has to last: a caller that goes on after an error must not be given a row.
  EXPECT_EQ(rows->ReadRow(row), PictureError::Corrupt);
}

// Large files are read a band of rows at a time: every row as stored, both
// row orders, and a file cut short in its second band still gives every row
// that is there.
TEST(BmpReader, RowsOfManyBandsComeAsStored) {
  constexpr int32_t kWidth = 701, kHeight = 1600;  // a padded stride; several 1 MiB bands
  // 701 * 3 = 2103 bytes, padded to 2104, so all rows together take about 3.2 MiB.
  const size_t stride = (kWidth * 3 + 3) / 4 * 4;
  Bytes pixels(stride * kHeight);
  // i * 7 alone repeats every 256 bytes; i / 997 shifts the pattern slowly, so that a row taken
  // from the wrong place does not look right by chance.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + i / 997);
  for (const bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    const Bytes file =
        BuildBmp({.width = kWidth, .height = topDown ? -kHeight : kHeight, .pixels = pixels});
    std::unique_ptr<RowSource> rows;
    ASSERT_EQ(OpenBmp(std::make_unique<BytesInputFile>(file), rows), PictureError::None);
    std::vector<uint8_t> row(kWidth * 3);
    for (int32_t y = 0; y < kHeight; ++y) {
      ASSERT_EQ(rows->ReadRow(row.data()), PictureError::None) << y;
      // In the bottom-up file row 0 is the last one stored: 1600 - 1 - 0 = 1599.
      const size_t stored = static_cast<size_t>(topDown ? y : kHeight - 1 - y);
      // Compares 2103 bytes, the pixels without the pad byte. ReadRow is given a buffer of just
      // that size, so it must not write the padding.
      ASSERT_EQ(std::memcmp(row.data(), pixels.data() + stored * stride, row.size()), 0) << y;
    }
  }
  const Bytes file = BuildBmp({.width = kWidth, .height = -kHeight, .pixels = pixels});
  const int32_t whole = 700;  // rows left whole: the first band and part of the second
  std::unique_ptr<RowSource> rows;
  // Keeps the 54 header bytes, 700 rows and 5 bytes of the next one, so row 700 has begun but is
  // not whole and must be refused.
  ASSERT_EQ(OpenBmp(std::make_unique<ShrunkInputFile>(
                        file, file.size() - pixels.size() + whole * stride + 5),
                    rows),
            PictureError::None);
  std::vector<uint8_t> row(kWidth * 3);
  for (int32_t y = 0; y < whole; ++y) {
    ASSERT_EQ(rows->ReadRow(row.data()), PictureError::None) << y;
    // The top-down file stores row y at y * stride, so no turning of the index is needed here.
    ASSERT_EQ(std::memcmp(row.data(), pixels.data() + static_cast<size_t>(y) * stride, row.size()),
              0)
        << y;
  }
  EXPECT_EQ(rows->ReadRow(row.data()), PictureError::Corrupt);
  EXPECT_EQ(rows->ReadRow(row.data()), PictureError::Corrupt);
}

TEST(BmpReader, ReadingPastTheLastRowFails) {
  std::unique_ptr<RowSource> rows;
  ASSERT_EQ(OpenBmp(std::make_unique<BytesInputFile>(BuildBmp(Small24())), rows),
            PictureError::None);
  uint8_t row[6];
  EXPECT_EQ(rows->ReadRow(row), PictureError::None);
  EXPECT_EQ(rows->ReadRow(row), PictureError::None);
  // Both rows have been read. A third call must give an error instead of repeating a row or
  // reading on past the pixels.
  EXPECT_EQ(rows->ReadRow(row), PictureError::Corrupt);
}

TEST(BmpReader, LooksLikeBmpNeedsTheSignature) {
  const uint8_t bm[] = {'B', 'M', 0}, ba[] = {'B', 'A'};
  EXPECT_TRUE(LooksLikeBmp(bm, 2));
  // The second byte is an M, but the length given is 1, and the signature needs two bytes.
  EXPECT_FALSE(LooksLikeBmp(bm, 1));
  EXPECT_FALSE(LooksLikeBmp(ba, 2));
}

// --- writer ---

struct Written {
  Bytes bytes;
  bool committed = false;
};

// Blue follows the column, green the row and red both, so (2, 1) is (81, 62, 5). Larger values
// wrap at 256.
Picture Sample(int32_t w, int32_t h) {
  Picture p(w, h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      p.Set(x, y,
            Bgr{static_cast<uint8_t>(x * 40 + 1), static_cast<uint8_t>(y * 60 + 2),
                static_cast<uint8_t>(x * y + 3)});
    }
  }
  return p;
}

uint32_t At32(const Bytes& b, size_t i) {
  // The top byte is widened to unsigned first: shifted by 24 as an int, a value of 128 or more
  // would not fit.
  return b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (uint32_t{b[i + 3]} << 24);
}

TEST(BmpWriter, WritesA24BitBottomUpFileTheReaderGivesBack) {
  const Picture picture = Sample(5, 3);  // 15 bytes a row, padded to 16
  Written w;
  // The output hands its bytes to this callback on Commit, so `w` stays empty until then. The
  // assignment is also the callback's result, true for success.
  BytesOutputFile out([&](Bytes&& b) {
    w.bytes = std::move(b);
    return w.committed = true;
  });
  ASSERT_EQ(WriteBmp(out, picture), PictureError::None);
  // WriteBmp leaves the commit to its caller, who can drop the output when writing failed.
  ASSERT_TRUE(out.Commit());
  const Bytes& b = w.bytes;
  ASSERT_EQ(b.size(), 54u + 16 * 3);
  EXPECT_EQ(At32(b, 2), b.size());       // bfSize
  EXPECT_EQ(At32(b, 10), 54u);           // pixel data offset
  EXPECT_EQ(At32(b, 14), 40u);           // BITMAPINFOHEADER
  EXPECT_EQ(At32(b, 22), 3u);            // positive height: bottom-up
  EXPECT_EQ(b[28], 24);                  // bits per pixel
  EXPECT_EQ(At32(b, 34), 16u * 3);       // biSizeImage
  EXPECT_EQ(At32(b, 38), 2835u);         // 72 dpi
  EXPECT_EQ(b[54], picture.At(0, 2).b);  // the first stored row is the bottom one
  EXPECT_EQ(b[54 + 15], 0);              // padding
  Decoded d = Decode(b);
  ASSERT_EQ(d.error, PictureError::None);
  EXPECT_EQ(d.picture.width, 5);
  // Compares the whole pixel store, so this one check covers all rows and channels.
  EXPECT_EQ(d.picture.bgr, picture.bgr);
}

TEST(BmpWriter, RowsInAnyOrderGiveTheSameFile) {
  const Picture picture = Sample(3, 4);
  Bytes inOrder, reversed;
  BytesOutputFile a([&](Bytes&& b) { return inOrder = std::move(b), true; });
  BytesOutputFile c([&](Bytes&& b) { return reversed = std::move(b), true; });
  ASSERT_EQ(WriteBmp(a, picture), PictureError::None);
  BmpWriter writer(c, 3, 4);
  // From the last row down to 0 is the order in which a bottom-up file stores them. The writer has
  // to place a row by its number, not by when it arrives.
  for (int32_t y = 3; y >= 0; --y)
    ASSERT_EQ(writer.WriteRow(y, picture.Row(y)), PictureError::None);
  ASSERT_EQ(writer.Finish(), PictureError::None);
  // The two buffers compared below are filled here, by the callbacks.
  a.Commit();
  c.Commit();
  EXPECT_EQ(inOrder, reversed);
}

// Takes whole bands, as the real file does, and gives back a buffer full of
// other bytes, so a writer that leaves the padding alone would show it.
class TakingOutputFile final : public OutputFile {
 public:
  explicit TakingOutputFile(BytesOutputFile& file) : file_(file) {}
  bool Write(const void* data, size_t n) override { return file_.Write(data, n); }
  bool WriteTaking(std::vector<uint8_t>& bytes) override {
    ++taken;
    const bool ok = file_.Write(bytes.data(), bytes.size());
    // Done after the write, and with the size kept: the buffer that comes back is as large as
    // before but holds stale bytes. The writer must set the pad bytes again for the next band, or
    // 0xAA would end up in the file.
    bytes.assign(bytes.size(), 0xAA);
    return ok;
  }
  bool Seek(uint64_t offset) override { return file_.Seek(offset); }
  bool Commit() override { return file_.Commit(); }
  int taken = 0;

 private:
  BytesOutputFile& file_;
};

TEST(BmpWriter, BandsHandedToTheFileGiveTheSameBytes) {
  const Picture picture = Sample(6001, 150);  // rows padded by one byte; bands of 58 rows
  Bytes copied, handed;
  BytesOutputFile a([&](Bytes&& b) { return copied = std::move(b), true; });
  BytesOutputFile b([&](Bytes&& bytes) { return handed = std::move(bytes), true; });
  TakingOutputFile taking(b);
  ASSERT_EQ(WriteBmp(a, picture), PictureError::None);
  ASSERT_EQ(WriteBmp(taking, picture), PictureError::None);
  // A row is 18004 bytes, and 58 of them are the most that fit in 1 MiB. 150 rows are 58 + 58 +
  // 34, and the two takes match the two full bands.
  EXPECT_EQ(taking.taken, 2);
  a.Commit();
  taking.Commit();
  EXPECT_EQ(handed, copied);
}

// Rows handed over as bands straight from a picture, beside rows one by
// one, give the file the rows alone give: in file order, padded, headers
// whole; a band that does not fit is refused and a gap still fails Finish.
TEST(BmpWriter, RowsWrittenAsBandsOfAPictureGiveTheSameFile) {
  for (const int32_t width : {4, 5, 6, 7}) {  // padded by 0, 1, 2 and 3 bytes
    SCOPED_TRACE(width);
    const Picture picture = Sample(width, 9);
    Bytes alone, banded;
    BytesOutputFile a([&](Bytes&& b) { return alone = std::move(b), true; });
    BytesOutputFile b([&](Bytes&& bytes) { return banded = std::move(bytes), true; });
    ASSERT_EQ(WriteBmp(a, picture), PictureError::None);
    BmpWriter writer(b, width, 9);
    // The end row is not included: this is rows 4 to 8, which come first in a bottom-up file.
    ASSERT_EQ(writer.WriteRows(picture, 4, 9), PictureError::None);
    ASSERT_EQ(writer.WriteRow(3, picture.Row(3)), PictureError::None);  // held in a band
    ASSERT_EQ(writer.WriteRows(picture, 0, 3), PictureError::None);     // sends it first
    // An empty range is no error, even where the rows around it have been written.
    ASSERT_EQ(writer.WriteRows(picture, 2, 2), PictureError::None);     // nothing
    ASSERT_EQ(writer.Finish(), PictureError::None);
    a.Commit();
    b.Commit();
    EXPECT_EQ(banded, alone);
  }
  const Picture picture = Sample(5, 4);
  // There is no callback because nothing below is committed; these writers are only asked for
  // their errors.
  BytesOutputFile out(nullptr);
  BmpWriter writer(out, 5, 4);
  EXPECT_EQ(writer.WriteRows(Sample(6, 4), 0, 4), PictureError::WriteFailed) << "another width";
  BmpWriter beyond(out, 5, 4);
  EXPECT_EQ(beyond.WriteRows(Sample(5, 6), 2, 6), PictureError::WriteFailed) << "past the end";
  BmpWriter gap(out, 5, 4);
  ASSERT_EQ(gap.WriteRows(picture, 0, 2), PictureError::None);
  ASSERT_EQ(gap.WriteRows(picture, 3, 4), PictureError::None);
  // Both bands were accepted, so the gap between them can be noticed only here, when no more rows
  // can come.
  EXPECT_EQ(gap.Finish(), PictureError::WriteFailed) << "row 2 never came";
}

// Counts the writes a file without gathered writes of its own is given.
class CountingOutputFile final : public OutputFile {
 public:
  explicit CountingOutputFile(BytesOutputFile& file) : file_(file) {}
  bool Write(const void* data, size_t n) override {
    // Counts calls whatever their size or result; seeks are left out.
    ++writes;
    return file_.Write(data, n);
  }
  bool Seek(uint64_t offset) override { return file_.Seek(offset); }
  bool Commit() override { return file_.Commit(); }
  int writes = 0;

 private:
  BytesOutputFile& file_;
};

// Such a file (the Windows one) takes a band's rows in writes of about a
// megabyte, as the writer's own bands were, not one write a row.
TEST(BmpWriter, BandsOfRowsReachAPlainFileInLargeWrites) {
  const Picture picture = Sample(4001, 600);  // 12004 bytes a row, 7.2 MB
  Bytes alone, banded;
  BytesOutputFile a([&](Bytes&& b) { return alone = std::move(b), true; });
  BytesOutputFile b([&](Bytes&& bytes) { return banded = std::move(bytes), true; });
  CountingOutputFile counting(b);
  ASSERT_EQ(WriteBmp(a, picture), PictureError::None);
  BmpWriter writer(counting, 4001, 600);
  ASSERT_EQ(writer.WriteRows(picture, 0, 300), PictureError::None);
  ASSERT_EQ(writer.WriteRows(picture, 300, 600), PictureError::None);
  ASSERT_EQ(writer.Finish(), PictureError::None);
  // 300 rows are 3,601,200 bytes, which is four writes of up to 1 MiB. Two such calls and one
  // write for the headers make at most 9, where a write for each row would make 600.
  EXPECT_LE(counting.writes, 2 * 4 + 1) << "two bands of 3.6 MB and the headers";
  a.Commit();
  counting.Commit();
  EXPECT_EQ(banded, alone);
}

// Fails every Write from the n-th on.
class FailingOutputFile final : public OutputFile {
 public:
  explicit FailingOutputFile(int failFrom) : failFrom_(failFrom) {}
  // With failFrom 1 the first write already fails; with 2 the first succeeds and the second fails.
  // Later ones fail too, as the count only grows.
  bool Write(const void*, size_t) override { return ++writes_ < failFrom_; }
  bool Seek(uint64_t) override { return true; }
  bool Commit() override { return committed_ = true; }
  bool committed_ = false;

 private:
  int failFrom_;
  int writes_ = 0;
};

TEST(BmpWriter, FinishReportsAnyFailedWriteAndNeverCommits) {
  const Picture picture = Sample(2, 3);
  for (int failFrom : {1, 2}) {  // the rows' write, or the header write
    SCOPED_TRACE(failFrom);
    FailingOutputFile out(failFrom);
    BmpWriter writer(out, 2, 3);
    // The results are ignored on purpose: the rows are small enough to be held back, so a failure
    // may come after the last WriteRow, and Finish has to report it either way.
    for (int32_t y = 0; y < 3; ++y) writer.WriteRow(y, picture.Row(y));
    EXPECT_EQ(writer.Finish(), PictureError::WriteFailed);
    EXPECT_FALSE(out.committed_);
  }
}

TEST(BmpWriter, RefusesMissingRowsAndBadSizes) {
  const Picture picture = Sample(2, 3);
  BytesOutputFile out(nullptr);
  BmpWriter gaps(out, 2, 3);
  gaps.WriteRow(0, picture.Row(0));
  // Row 0 twice and row 2 make three calls for a picture of three rows. A writer that counted
  // calls instead of marking rows would take it for complete, though row 1 never came.
  gaps.WriteRow(0, picture.Row(0));
  gaps.WriteRow(2, picture.Row(2));
  // Rows are numbered 0 to 2, so 3 is one past the end.
  EXPECT_EQ(gaps.WriteRow(3, picture.Row(2)), PictureError::WriteFailed);
  EXPECT_EQ(gaps.Finish(), PictureError::WriteFailed);

  // No width, a negative height and a side one over the cap of 32768. The reader takes a negative
  // height as top-down, the writer has no such form.
  for (auto [w, h] :
       std::initializer_list<std::pair<int32_t, int32_t>>{{0, 1}, {1, -1}, {32769, 1}}) {
    BmpWriter bad(out, w, h);
    // A constructor returns nothing, so a bad size has to be remembered and reported here.
    EXPECT_EQ(bad.Finish(), PictureError::WriteFailed);
  }
}

}  // namespace
}  // namespace quillobe
