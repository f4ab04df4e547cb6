// EXIF orientation: the eight ways a 3x2 picture is turned to be shown, and
// the parser on crafted JPEG headers, whose every damaged field must fall
// back to "as stored".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/ByteStreams.h"
#include "image/Orientation.h"

namespace quillobe {
namespace {

// Pixel i of the 3x2 picture has blue = 'a' + i: the picture reads "abc/def".
Picture MakeLetters() {
  // The blue byte comes from y * 3 + x, so (0, 0) holds 'a' and (2, 1) holds 'a' + 5 = 'f'. No two
  // pixels share a letter, so a swapped pair always shows.
  Picture p(3, 2);
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 3; ++x) p.Set(x, y, Bgr{static_cast<uint8_t>('a' + y * 3 + x), 0, 0});
  }
  return p;
}

// Reads the picture row by row with '/' between rows, so the string fixes the shape as well as the
// order: a 3x2 picture gives "abc/def", its transpose "ad/be/cf".
std::string Letters(const Picture& p) {
  std::string s;
  for (int32_t y = 0; y < p.height; ++y) {
    if (y > 0) s += '/';
    for (int32_t x = 0; x < p.width; ++x) s += static_cast<char>(p.At(x, y).b);
  }
  return s;
}

struct OrientationCase {
  int orientation;
  const char* shown;
};

TEST(ApplyOrientation, TurnsEachOfTheEightOrientationsUpright) {
  const OrientationCase cases[] = {
      {1, "abc/def"},   // as stored
      {2, "cba/fed"},   // mirrored horizontally
      {3, "fed/cba"},   // turned 180 degrees
      {4, "def/abc"},   // mirrored vertically
      {5, "ad/be/cf"},  // transposed
      {6, "da/eb/fc"},  // turned clockwise
      {7, "fc/eb/da"},  // transversed
      {8, "cf/be/ad"},  // turned counter-clockwise
      {0, "abc/def"},   // out of range: as stored
      {9, "abc/def"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Letters(ApplyOrientation(MakeLetters(), c.orientation)), c.shown)
        << "orientation " << c.orientation;
  }
  EXPECT_EQ(Letters(MirrorHorizontally(MakeLetters())), "cba/fed");
  EXPECT_EQ(Letters(MirrorVertically(MakeLetters())), "def/abc");
  EXPECT_EQ(Letters(RotateClockwise(MakeLetters())), "da/eb/fc");
  EXPECT_EQ(Letters(RotateCounterClockwise(MakeLetters())), "cf/be/ad");
}

TEST(ApplyOrientation, TurnsAPictureLargerThanOneTile) {
  // Odd sizes past the tile edge: four quarter turns give the picture back.
  Picture p(131, 70);
  // i * 31 alone would repeat every 256 bytes; adding i / 7 stretches the period to 896, so a
  // misplaced piece is less likely to match by chance.
  for (size_t i = 0; i < p.bgr.size(); ++i) p.bgr[i] = static_cast<uint8_t>(i * 31 + i / 7);
  Picture turned = p;
  for (int i = 0; i < 4; ++i) turned = RotateClockwise(turned);
  EXPECT_EQ(turned.bgr, p.bgr);
  // Four turns would also cancel out if each went the wrong way or did nothing. A single turn pins
  // the direction: the bottom left pixel (0, 69) must land at the top left, and the top right one
  // (130, 0) at the bottom right.
  const Picture once = RotateClockwise(p);
  EXPECT_EQ(once.width, 70);
  EXPECT_EQ(once.height, 131);
  EXPECT_EQ(once.At(0, 0), p.At(0, 69));
  EXPECT_EQ(once.At(69, 130), p.At(130, 0));
}

TEST(ApplyOrientation, TurnsALargePictureInBandsWithEveryPixelInPlace) {
  // Large enough to be turned on several threads, with sides that end in
  // part of a tile; every pixel checked against where it must land.
  Picture p(1031, 1017);
  for (size_t i = 0; i < p.bgr.size(); ++i) p.bgr[i] = static_cast<uint8_t>(i * 31 + i / 7);
  const Picture clockwise = RotateClockwise(p);
  const Picture counter = RotateCounterClockwise(p);
  ASSERT_EQ(clockwise.width, 1017);
  ASSERT_EQ(counter.height, 1031);
  int wrong = 0;
  for (int32_t y = 0; y < 1031; ++y) {
    for (int32_t x = 0; x < 1017; ++x) {
      // A clockwise turn takes (x, y) from column y, counted up from the bottom row: (0, 0) comes
      // from (0, 1016). The counter turn takes it from row x, counted back from the right edge:
      // (0, 0) comes from (1030, 0). Each mismatch adds 1, so a failure gives one total instead of
      // up to two messages per pixel.
      wrong += clockwise.At(x, y) != p.At(y, 1016 - x);
      wrong += counter.At(x, y) != p.At(1030 - y, x);
    }
  }
  EXPECT_EQ(wrong, 0);
}

// --- the parser ---

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, bool bigEndian, uint32_t v) {
  if (bigEndian) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
  } else {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
}
// The halves go out in the same order as the bytes within them: 0x01020304 becomes 01 02 03 04
// big-endian and 04 03 02 01 little-endian.
void Put32(Bytes& b, bool bigEndian, uint32_t v) {
  Put16(b, bigEndian, bigEndian ? v >> 16 : v & 0xFFFF);
  Put16(b, bigEndian, bigEndian ? v & 0xFFFF : v >> 16);
}

struct Entry {
  uint16_t tag, type;
  uint32_t count, value;
};

// A TIFF block: header, then IFD0 at `ifdOffset` with `entries`.
Bytes MakeTiff(bool bigEndian, const std::vector<Entry>& entries, uint32_t ifdOffset = 8,
               int declaredEntries = -1) {
  Bytes b = bigEndian ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
  Put16(b, bigEndian, 42);
  Put32(b, bigEndian, ifdOffset);
  // Pads with zeros up to the IFD but never cuts the 8-byte header. For an `ifdOffset` of 4 the
  // IFD therefore still starts at 8, while the header claims 4.
  b.resize(std::max<size_t>(b.size(), ifdOffset), 0);
  // Any negative count means the true number of entries; a count given by the caller is written as
  // is, even when it disagrees with the entries that follow.
  Put16(b, bigEndian,
        declaredEntries >= 0 ? static_cast<uint32_t>(declaredEntries)
                             : static_cast<uint32_t>(entries.size()));
  for (const Entry& e : entries) {
    Put16(b, bigEndian, e.tag);
    Put16(b, bigEndian, e.type);
    Put32(b, bigEndian, e.count);
    // The position matters in big-endian files: 8 must be stored as 00 08 00 00. Written as a
    // 32-bit value it would be 00 00 00 08, and a reader of the first two bytes would get 0.
    if (e.type == 3) {  // a SHORT sits in the first two bytes of the field
      Put16(b, bigEndian, e.value);
      Put16(b, bigEndian, 0);
    } else {
      Put32(b, bigEndian, e.value);
    }
  }
  Put32(b, bigEndian, 0);  // no next IFD
  return b;
}

// The length is big-endian whatever the TIFF byte order, and counts its own two bytes but not the
// marker: a 14-byte body gives 00 10. A body above 65533 bytes would wrap it.
Bytes Segment(uint8_t marker, const Bytes& body) {
  Bytes b = {0xFF, marker, static_cast<uint8_t>((body.size() + 2) >> 8),
             static_cast<uint8_t>(body.size() + 2)};
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// Offsets inside the TIFF block count from its own first byte, after the six identifier bytes.
Bytes Exif(const Bytes& tiff) {
  Bytes body = {'E', 'x', 'i', 'f', 0, 0};
  body.insert(body.end(), tiff.begin(), tiff.end());
  return Segment(0xE1, body);
}

Bytes Jpeg(const std::vector<Bytes>& segments) {
  Bytes b = {0xFF, 0xD8};
  for (const Bytes& s : segments) b.insert(b.end(), s.begin(), s.end());
  const Bytes sos = Segment(0xDA, Bytes(10, 0));
  b.insert(b.end(), sos.begin(), sos.end());
  b.insert(b.end(), {0x12, 0x34, 0xFF, 0xD9});
  return b;
}

int Orientation(const Bytes& file) {
  BytesInputFile in(file);
  return ReadJpegOrientation(in);
}

const Entry kWidth{256, 4, 1, 640};
// Text of 6 bytes doesn't fit the 4-byte field, so 200 is an offset to it. Nothing is stored
// there, so the tests using this entry rely on the parser passing over it.
const Entry kMake{271, 2, 6, 200};
Entry Orient(uint32_t value) { return Entry{274, 3, 1, value}; }

TEST(ReadJpegOrientation, ReadsTag274InEitherByteOrder) {
  EXPECT_EQ(Orientation(Jpeg({Exif(MakeTiff(false, {Orient(6)}))})), 6);
  EXPECT_EQ(Orientation(Jpeg({Exif(MakeTiff(true, {Orient(8)}))})), 8);
  EXPECT_EQ(Orientation(Jpeg({Exif(MakeTiff(true, {kWidth, kMake, Orient(3)}))})), 3);
  EXPECT_EQ(Orientation(Jpeg({Exif(MakeTiff(false, {kWidth, Orient(5)}, 20))})), 5);
}

TEST(ReadJpegOrientation, FindsExifBehindOtherLeadingSegments) {
  const Bytes jfif = Segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0});
  // Has the same marker as Exif but no Exif identifier, so the parser must go on past it instead
  // of stopping at the first 0xE1.
  const Bytes xmp = Segment(0xE1, Bytes(40, 'x'));
  const Bytes comment = Segment(0xFE, {'h', 'i'});
  EXPECT_EQ(Orientation(Jpeg({jfif, comment, xmp, Exif(MakeTiff(false, {Orient(7)}))})), 7);
  // Fill bytes between segments.
  Bytes filled = Jpeg({Exif(MakeTiff(false, {Orient(2)}))});
  // The file now begins FF D8 FF FF FF E1; only the last FF before E1 belongs to the marker.
  filled.insert(filled.begin() + 2, {0xFF, 0xFF});
  EXPECT_EQ(Orientation(filled), 2);
}

TEST(ReadJpegOrientation, AnythingMissingOrMalformedMeansAsStored) {
  struct Case {
    const char* name;
    Bytes file;
  };
  // Holds 6, not 1, so a parser that overlooks the damage made below returns 6 and fails the case.
  const Bytes good = MakeTiff(false, {Orient(6)});
  Bytes badOrder = good;
  badOrder[0] = 'X';
  Bytes bad42 = good;
  bad42[2] = 43;
  Bytes truncatedSegment = Jpeg({Exif(good)});
  // 20 bytes are the start of image (2), marker and length (4), identifier (6) and TIFF header
  // (8), so the cut falls just where IFD0 would begin.
  truncatedSegment.resize(20);
  // Declares 0x4000 = 16384 bytes, though the file has only 38. The tag itself is complete; the
  // length alone must rule it out.
  Bytes lengthPastEnd = {0xFF, 0xD8, 0xFF, 0xE1, 0x40, 0x00, 'E', 'x', 'i', 'f', 0, 0};
  lengthPastEnd.insert(lengthPastEnd.end(), good.begin(), good.end());
  Bytes shortLength = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01};
  Bytes afterFrame = {0xFF, 0xD8};
  const Bytes sof = Segment(0xC0, Bytes(15, 1));
  afterFrame.insert(afterFrame.end(), sof.begin(), sof.end());
  const Bytes exifAfterFrame = Exif(good);
  afterFrame.insert(afterFrame.end(), exifAfterFrame.begin(), exifAfterFrame.end());
  Bytes notJpeg = Jpeg({Exif(good)});
  notJpeg[1] = 0xD9;
  // Each of the 40 segments is well formed, so only a limit on their number keeps the parser from
  // the Exif behind them. Raising that limit far enough to reach the 41st turns this result into
  // 6.
  std::vector<Bytes> manySegments(40, Segment(0xE2, {1, 2, 3}));
  manySegments.push_back(Exif(good));
  Bytes tiffOnly = Jpeg({Exif(Bytes(good.begin(), good.begin() + 6))});
  Bytes ifdPastEnd = good;
  ifdPastEnd[4] = 0xF0;  // IFD0 at 240, past the end of the block

  // Several cases keep a readable 6 in place. The LONG value is stored as 06 00 00 00, so its
  // first two bytes still look like a SHORT 6. With 30 entries declared, the one real entry is
  // intact, but the 360 bytes claimed overrun the 26-byte block and the whole directory must be
  // refused.
  const Case cases[] = {
      {"NoExifAtAll", Jpeg({})},
      {"ExifWithoutTheTag", Jpeg({Exif(MakeTiff(false, {kWidth, kMake}))})},
      {"ValueZero", Jpeg({Exif(MakeTiff(false, {Orient(0)}))})},
      {"ValueNine", Jpeg({Exif(MakeTiff(true, {Orient(9)}))})},
      {"TypeLongNotShort", Jpeg({Exif(MakeTiff(false, {Entry{274, 4, 1, 6}}))})},
      {"CountTwo", Jpeg({Exif(MakeTiff(false, {Entry{274, 3, 2, 6}}))})},
      {"UnknownByteOrder", Jpeg({Exif(badOrder)})},
      {"Not42", Jpeg({Exif(bad42)})},
      {"HeaderCutShort", tiffOnly},
      {"EntryCountPastSegment", Jpeg({Exif(MakeTiff(false, {Orient(6)}, 8, 30))})},
      {"IfdOffsetPastSegment", Jpeg({Exif(ifdPastEnd)})},
      {"IfdOffsetInsideHeader", Jpeg({Exif(MakeTiff(false, {Orient(6)}, 4))})},
      {"SegmentCutByEndOfFile", truncatedSegment},
      {"SegmentLengthPastEndOfFile", lengthPastEnd},
      {"SegmentLengthBelowTwo", shortLength},
      {"ExifOnlyAfterTheFrameHeader", afterFrame},
      {"ExifAfterTooManySegments", Jpeg(manySegments)},
      {"NoStartOfImage", notJpeg},
      {"EmptyFile", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Orientation(c.file), 1) << c.name;
}

}  // namespace
}  // namespace quillobe
