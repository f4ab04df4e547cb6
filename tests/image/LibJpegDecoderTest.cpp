// The libjpeg-turbo decoder on JPEGs made here with libjpeg's compressor:
// sizes and colours, the scaled decodes, the colour spaces, and damaged,
// truncated and oversized files, each of which must end in its error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "image/ByteStreams.h"
#include "image/JpegScan.h"
#include "image/LibJpegDecoder.h"
#include "image/Resample.h"
#include "image/SinkThread.h"
#include "support/TestPictures.h"

namespace quillobe {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::MakeGradient;
using testing::MakeJpeg;

// Four flat quarters: blue, green / red, grey.
const Bgr kQuarters[4] = {{200, 30, 20}, {40, 190, 30}, {30, 40, 210}, {128, 128, 128}};

// The index is two for the lower half plus one for the right half, so in a 64x48 picture the pixel
// (40, 10) takes entry 0 + 1, green. Integer halving gives an odd middle row or column to the
// lower or right quarter: of 101 columns, 0 to 49 are left and 50 to 100 right.
Picture MakeQuarters(int32_t width, int32_t height) {
  Picture p(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      p.Set(x, y, kQuarters[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)]);
    }
  }
  return p;
}

Bytes Compress(const Bytes& pixels, int32_t width, int32_t height, int components,
               J_COLOR_SPACE space) {
  return testing::CompressJpeg(pixels, width, height, components, space);
}

// JCS_EXT_BGR is libjpeg-turbo's extension for blue-first pixels, so the picture's bytes go in as
// they lie, with no swap of channels.
Bytes CompressBgr(const Picture& p, bool progressive) {
  return testing::CompressJpeg(p.bgr, p.width, p.height, 3, JCS_EXT_BGR, 95, progressive);
}

// The decoder is a local and is gone on return, so the row source handed back must work without
// it.
PictureError Open(const Bytes& bytes, std::unique_ptr<RowSource>& rows) {
  LibJpegDecoder decoder;
  return decoder.Open(std::make_unique<BytesInputFile>(bytes), rows);
}

// Reads through ReadWholePicture, the path that may split the work into bands when JpegParts asks
// for them. DecodeRows below takes the same file one ReadRow at a time and serves as the reference
// for it.
PictureError Decode(const Bytes& bytes, Picture& picture, int reduceBy = 1) {
  std::unique_ptr<RowSource> rows;
  if (PictureError e = Open(bytes, rows); e != PictureError::None) return e;
  // The reduction has to come before the first row is read. A refusal is reported as Unsupported,
  // which keeps it apart from the decoder's own errors.
  if (reduceBy != 1 && !rows->ReduceBy(reduceBy)) return PictureError::Unsupported;
  return ReadWholePicture(*rows, picture);
}

// The tolerance holds for each channel by itself and not for their sum, since JPEG is lossy and
// shifts every channel a little.
bool Near(Bgr a, Bgr b, int tolerance) {
  return std::abs(a.b - b.b) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.r - b.r) <= tolerance;
}

// Samples the middle of each quarter, away from the edges where compression and shared chroma mix
// neighbouring colours. At 64x48 the points are (16, 12), (48, 12), (16, 36) and (48, 36); at
// 13x8, the smallest reduced size, they are (3, 2), (9, 2), (3, 6) and (9, 6).
void ExpectQuarters(const Picture& p, int tolerance) {
  const int32_t qx = p.width / 4, qy = p.height / 4;
  EXPECT_TRUE(Near(p.At(qx, qy), kQuarters[0], tolerance));
  EXPECT_TRUE(Near(p.At(3 * qx, qy), kQuarters[1], tolerance));
  EXPECT_TRUE(Near(p.At(qx, 3 * qy), kQuarters[2], tolerance));
  EXPECT_TRUE(Near(p.At(3 * qx, 3 * qy), kQuarters[3], tolerance));
}

// Offset of the first byte after `marker`'s two marker bytes.
size_t FindMarker(const Bytes& b, uint8_t marker) {
  // Starts past the two SOI bytes and compares raw byte pairs without walking the segments, so the
  // first match wins. The result is the index of the segment's length field; the marker itself
  // begins two bytes earlier.
  for (size_t i = 2; i + 1 < b.size(); ++i) {
    if (b[i] == 0xFF && b[i + 1] == marker) return i + 2;
  }
  // Without the marker no offset would make sense, and the callers use the result as an index with
  // no check.
  std::abort();
}

TEST(LibJpegDecoder, DecodesSizeAndColoursInBgr) {
  for (bool progressive : {false, true}) {
    Picture p;
    ASSERT_EQ(Decode(CompressBgr(MakeQuarters(64, 48), progressive), p), PictureError::None);
    EXPECT_EQ(p.width, 64);
    EXPECT_EQ(p.height, 48);
    ExpectQuarters(p, 6);
  }
}

TEST(LibJpegDecoder, ReducesByTwoFourAndEightRoundingUp) {
  // Neither side is a multiple of 8, so each reduction leaves a remainder and shows the rounding:
  // 101 / 8 is 12.6 and gives 13, 59 / 8 is 7.4 and gives 8.
  const Bytes jpeg = MakeJpeg(MakeQuarters(101, 59));
  struct Case {
    int by;
    int32_t width, height;
  };
  for (const Case c : {Case{1, 101, 59}, Case{2, 51, 30}, Case{4, 26, 15}, Case{8, 13, 8}}) {
    // Each scale needs a freshly opened source, because a source whose rows have been read refuses
    // to be reduced.
    std::unique_ptr<RowSource> rows;
    ASSERT_EQ(Open(jpeg, rows), PictureError::None);
    ASSERT_TRUE(rows->ReduceBy(c.by));
    EXPECT_EQ(rows->Width(), c.width);
    EXPECT_EQ(rows->Height(), c.height);
    Picture p;
    ASSERT_EQ(ReadWholePicture(*rows, p), PictureError::None) << c.by;
    ExpectQuarters(p, 8);
  }
  std::unique_ptr<RowSource> rows;
  ASSERT_EQ(Open(jpeg, rows), PictureError::None);
  EXPECT_FALSE(rows->ReduceBy(3));
  // The buffer is sized from Width after the refused reduction by 3, so it holds a full row of 101
  // pixels, 303 bytes.
  std::vector<uint8_t> row(static_cast<size_t>(rows->Width()) * 3);
  ASSERT_EQ(rows->ReadRow(row.data()), PictureError::None);
  EXPECT_FALSE(rows->ReduceBy(2));  // too late: rows have been read
  EXPECT_EQ(rows->Width(), 101);
}

TEST(LibJpegDecoder, GrayscaleComesOutAsEqualChannels) {
  Bytes gray(size_t{40} * 24);
  // i % 40 is the column, so columns 0 to 19 are dark and 20 to 39 light in each of the 24 rows.
  for (size_t i = 0; i < gray.size(); ++i) gray[i] = i % 40 < 20 ? 50 : 220;
  Picture p;
  ASSERT_EQ(Decode(Compress(gray, 40, 24, 1, JCS_GRAYSCALE), p), PictureError::None);
  ASSERT_EQ(p.width, 40);
  EXPECT_TRUE(Near(p.At(5, 10), Bgr{50, 50, 50}, 3));
  EXPECT_TRUE(Near(p.At(35, 10), Bgr{220, 220, 220}, 3));
}

TEST(LibJpegDecoder, AdobeCmykIsConvertedWithInvertedInks) {
  // Adobe's convention: 255 is no ink. Left: pure magenta + yellow ink
  // (red); right: half black.
  Bytes cmyk(size_t{32} * 16 * 4);
  for (size_t i = 0; i < size_t{32} * 16; ++i) {
    const bool left = i % 32 < 16;
    const uint8_t ink[4] = {0, 255, 255, 0};
    for (size_t c = 0; c < 4; ++c) {
      // The left pixels are stored as 255, 0, 0, 255: no cyan, full magenta and yellow, no black,
      // which is red. The right ones are 255, 255, 255, 128, where only the black plate holds ink,
      // so all three channels come out near 128.
      cmyk[i * 4 + c] = left ? static_cast<uint8_t>(255 - ink[c]) : (c == 3 ? 128 : 255);
    }
  }
  Picture p;
  ASSERT_EQ(Decode(Compress(cmyk, 32, 16, 4, JCS_CMYK), p), PictureError::None);
  EXPECT_TRUE(Near(p.At(4, 8), Bgr{0, 0, 255}, 6));
  EXPECT_TRUE(Near(p.At(28, 8), Bgr{128, 128, 128}, 6));
}

TEST(LibJpegDecoder, NotAJpegIsNotAPicture) {
  const Bytes bmp = testing::MakeBmp(MakeGradient(4, 4));
  // The last entry has the SOI bytes in the wrong order, so finding both values at the start is
  // not enough. The empty and one-byte inputs end before a signature can be complete.
  for (const Bytes& bytes :
       {Bytes{}, Bytes{0xFF}, Bytes{'h', 'e', 'l', 'l', 'o'}, bmp, Bytes{0xD8, 0xFF, 0xE0}}) {
    std::unique_ptr<RowSource> rows;
    EXPECT_EQ(Open(bytes, rows), PictureError::NotAPicture);
    EXPECT_FALSE(rows);
  }
}

TEST(LibJpegDecoder, DamagedOrTruncatedDataIsCorrupt) {
  const Bytes good = MakeJpeg(MakeGradient(64, 64), 90);
  const Bytes goodProgressive = CompressBgr(MakeGradient(64, 64), true);
  const size_t scan = FindMarker(good, 0xDA);
  size_t lastScan = 0;  // where the progressive file's last scan header starts
  // Each match overwrites the one before, which leaves the last SOS. Unlike FindMarker this keeps
  // the index of the 0xFF itself, so a cut there removes the whole marker.
  for (size_t i = 0; i + 1 < goodProgressive.size(); ++i) {
    if (goodProgressive[i] == 0xFF && goodProgressive[i + 1] == 0xDA) lastScan = i;
  }
  Bytes garbageAfterSoi = {0xFF, 0xD8};
  // The values climb by 37 modulo 256, so an 0xFF among them is followed by 0x24 and does not form
  // a marker that a JPEG decoder could go on from.
  for (int i = 0; i < 300; ++i) garbageAfterSoi.push_back(static_cast<uint8_t>(i * 37 + 1));
  Bytes badHuffman = good;
  // For three components the scan header takes 12 bytes after the marker, so an offset of 20 lies
  // in the coded data. The headers stay whole and the fault shows only while rows are decoded.
  for (size_t i = scan + 20; i < scan + 200; ++i) badHuffman[i] = 0xFF;
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"GarbageAfterSoi", garbageAfterSoi},
      {"OnlySoi", {0xFF, 0xD8}},
      {"CutInsideTheHeader", Bytes(good.begin(), good.begin() + static_cast<long>(scan) - 30)},
      {"CutInsideTheScan", Bytes(good.begin(), good.begin() + static_cast<long>(scan) + 200)},
      {"CutInsideTheLastScanOfAProgressiveFile",
       Bytes(goodProgressive.begin(), goodProgressive.end() - 300)},
      {"CutBeforeTheLastScanOfAProgressiveFile",
       Bytes(goodProgressive.begin(), goodProgressive.begin() + lastScan)},
      {"ScanDataOverwritten", badHuffman},
  };
  for (const Case& c : cases) {
    Picture p;
    EXPECT_EQ(Decode(c.bytes, p), PictureError::Corrupt) << c.name;
  }

  // Every read after the error fails too, and no row is made up.
  std::unique_ptr<RowSource> rows;
  // Entry 3 is the file cut inside the scan. Its headers are complete, so Open succeeds and the
  // error has to come from ReadRow; reordering the table would change which file is used here.
  ASSERT_EQ(Open(cases[3].bytes, rows), PictureError::None);
  std::vector<uint8_t> row(size_t{64} * 3);
  PictureError e = PictureError::None;
  int32_t read = 0;
  while (read < 64 && (e = rows->ReadRow(row.data())) == PictureError::None) ++read;
  EXPECT_EQ(e, PictureError::Corrupt);
  EXPECT_LT(read, 64);
  // The error must stick: a second call after the failure may not return None with a row.
  EXPECT_EQ(rows->ReadRow(row.data()), PictureError::Corrupt);
}

TEST(LibJpegDecoder, StrayBytesBetweenSegmentsAreSkipped) {
  const Picture source = MakeGradient(32, 24);
  const Bytes good = MakeJpeg(source, 90);
  Picture expected;
  ASSERT_EQ(Decode(good, expected), PictureError::None);
  Bytes stray = good;
  const size_t scan = FindMarker(good, 0xDA);
  // FindMarker points past the marker, so two bytes back is its 0xFF and the new bytes fall
  // between two segments. None of them is 0xFF, so they cannot be taken for a marker. Left-over
  // bytes inside the scan are judged differently, as ScanDataLeftOverIsCorrupt shows.
  stray.insert(stray.begin() + static_cast<long>(scan) - 2, {0x00, 0x12, 0x34});  // before SOS
  Picture p;
  ASSERT_EQ(Decode(stray, p), PictureError::None);
  EXPECT_EQ(p.bgr, expected.bgr);
}

TEST(LibJpegDecoder, ReadingPastTheLastRowFails) {
  std::unique_ptr<RowSource> rows;
  ASSERT_EQ(Open(MakeJpeg(MakeGradient(8, 3)), rows), PictureError::None);
  std::vector<uint8_t> row(size_t{8} * 3);
  // All three rows must be read first; the fourth call is the one under test.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(rows->ReadRow(row.data()), PictureError::None);
  EXPECT_EQ(rows->ReadRow(row.data()), PictureError::Corrupt);
}

TEST(LibJpegDecoder, OversizedFrameIsRefusedAtOpen) {
  // The frame header's height and width fields, rewritten.
  const Bytes small = MakeJpeg(MakeGradient(16, 16));
  const size_t sof = FindMarker(small, 0xC0);
  struct Case {
    uint32_t width, height;
  };
  // 32769x8 has only 262,152 pixels, so it is the length of a side that refuses it. 20000x20000
  // has shorter sides than that but 400 million pixels.
  for (const Case c : {Case{40000, 40000}, Case{32769, 8}, Case{20000, 20000}}) {
    Bytes big = small;
    // After the marker come two length bytes and one of precision, then height and width, each
    // with the high byte first. A height of 40000 is 0x9C40, so 0x9C goes to sof + 3 and 0x40 to
    // sof + 4.
    big[sof + 3] = static_cast<uint8_t>(c.height >> 8);
    big[sof + 4] = static_cast<uint8_t>(c.height);
    big[sof + 5] = static_cast<uint8_t>(c.width >> 8);
    big[sof + 6] = static_cast<uint8_t>(c.width);
    // Also with nothing after the frame's headers: the size is the reason.
    const Bytes headersOnly(big.begin(),
                            big.begin() + static_cast<std::ptrdiff_t>(FindMarker(big, 0xDA) - 2));
    for (const Bytes& file : {big, headersOnly}) {
      std::unique_ptr<RowSource> rows;
      EXPECT_EQ(Open(file, rows), PictureError::TooLarge) << c.width << "x" << c.height;
      EXPECT_FALSE(rows);
    }
  }
}

// Hands over its head in one read and fails each read after that. Size claims 100000 bytes more
// than the head, so the failure cannot pass for the ordinary end of a short file.
class FailingInput final : public InputFile {
 public:
  explicit FailingInput(Bytes head) : head_(std::move(head)) {}
  int64_t Read(void* buffer, size_t n) override {
    // -1 is a failed read, which the decoder must report as ReadFailed and not as the Corrupt it
    // gives for a file that simply ends.
    if (served_) return -1;
    served_ = true;
    const size_t count = std::min(n, head_.size());
    std::memcpy(buffer, head_.data(), count);
    return static_cast<int64_t>(count);
  }
  bool Seek(uint64_t) override { return false; }
  uint64_t Size() const override { return head_.size() + 100000; }

 private:
  Bytes head_;
  bool served_ = false;
};

TEST(LibJpegDecoder, AReadErrorIsReported) {
  const Bytes jpeg = MakeJpeg(MakeGradient(16, 16));
  LibJpegDecoder decoder;
  std::unique_ptr<RowSource> rows;
  // The first 40 bytes begin with a proper signature, so the file is not turned away as
  // NotAPicture before the failing read is reached.
  EXPECT_EQ(
      decoder.Open(std::make_unique<FailingInput>(Bytes(jpeg.begin(), jpeg.begin() + 40)), rows),
      PictureError::ReadFailed);
}

// Row by row, as a stream reads it.
PictureError DecodeRows(const Bytes& bytes, Picture& picture, int reduceBy) {
  std::unique_ptr<RowSource> rows;
  if (PictureError e = Open(bytes, rows); e != PictureError::None) return e;
  if (reduceBy != 1 && !rows->ReduceBy(reduceBy)) return PictureError::Unsupported;
  // The rows go into a local picture that is moved out only after the last one, so on an error the
  // caller's picture is left as it was.
  Picture p(rows->Width(), rows->Height());
  for (int32_t y = 0; y < p.height; ++y) {
    if (PictureError e = rows->ReadRow(p.Row(y)); e != PictureError::None) return e;
  }
  picture = std::move(p);
  return PictureError::None;
}

// Sets the number of decode parts for a scope and puts it back to 0 at the end, not to the earlier
// value, so two of these should not be nested. Copying is deleted because a copy's destructor
// would reset the setting while the first object still needs it.
struct JpegParts {
  explicit JpegParts(int parts) { UseJpegDecodeParts(parts); }
  ~JpegParts() { UseJpegDecodeParts(0); }
  JpegParts(const JpegParts&) = delete;
  JpegParts& operator=(const JpegParts&) = delete;
};

struct DecodeCase {
  const char* name;
  Bytes bytes;
  int reduceBy;
  bool inBands;  // it can be read in bands
};

// Colour spaces, subsampling, scales; a file of noise, larger than its
// pixels, and a progressive file, neither read in bands.
const std::vector<DecodeCase>& DecodeCases() {
  // Built once, on the first call, and shared by the tests that loop over it, since compressing
  // these pictures for each test would be wasted work.
  static const std::vector<DecodeCase> cases = [] {
    Bytes cmyk(size_t{96} * 203 * 4);
    for (size_t i = 0; i < cmyk.size(); ++i) cmyk[i] = static_cast<uint8_t>(i * 13 + i / 380);
    Bytes gray(size_t{150} * 301);
    for (size_t i = 0; i < gray.size(); ++i) {
      // i / 150 is the row number. A row advances the ramp by 150 * 7 + 3 = 1053, which is 29
      // modulo 256, so neighbouring rows differ and a band placed on the wrong row would show.
      gray[i] = static_cast<uint8_t>(i * 7 + i / 150 * 3);
    }
    // Both sides leave 5 over when divided by 8, so the last column and row of blocks are only
    // partly picture.
    const Picture odd = MakeGradient(333, 517);
    return std::vector<DecodeCase>{
        {"420", CompressBgr(odd, false), 1, true},
        {"420ReducedBy2", CompressBgr(odd, false), 2, true},
        {"420ReducedBy4", CompressBgr(odd, false), 4, true},
        {"422", testing::CompressJpeg(odd.bgr, 333, 517, 3, JCS_EXT_BGR, 90, false, {2, 1}), 1,
         true},
        {"444", testing::CompressJpeg(odd.bgr, 333, 517, 3, JCS_EXT_BGR, 90, false, {1, 1}), 1,
         true},
        {"Grayscale", Compress(gray, 150, 301, 1, JCS_GRAYSCALE), 1, true},
        {"Cmyk", Compress(cmyk, 96, 203, 4, JCS_CMYK), 1, false},
        {"Progressive", CompressBgr(odd, true), 1, false},
    };
  }();
  return cases;
}

// A whole picture decoded in bands, each band's decoder starting part way
// down the scan, has the pixels of the plain decode: the bands' first rows
// too, where the chroma is upsampled from the rows above.
TEST(LibJpegDecoder, ABandedDecodeHasThePlainDecodesPixels) {
  for (const DecodeCase& c : DecodeCases()) {
    Picture plain;
    ASSERT_EQ(DecodeRows(c.bytes, plain, c.reduceBy), PictureError::None) << c.name;
    for (int parts : {2, 3, 4}) {
      // Made anew for each count and destroyed at the end of the pass, so the setting is back at 0
      // when the next case's plain decode runs.
      const JpegParts banded(parts);
      Picture p;
      // The CMYK and progressive files go through here too: asking for parts on a file that cannot
      // be split must still give the whole picture.
      ASSERT_EQ(Decode(c.bytes, p, c.reduceBy), PictureError::None) << c.name << " " << parts;
      EXPECT_EQ(p.width, plain.width);
      EXPECT_TRUE(p.bgr == plain.bgr) << c.name << " in " << parts << " bands";
    }
  }
}

// A file that cannot be read past its middle.
class HalfReadable final : public InputFile {
 public:
  explicit HalfReadable(Bytes bytes) : bytes_(std::move(bytes)) {}
  int64_t Read(void* buffer, size_t n) override {
    const size_t readable = bytes_.size() / 2;
    if (pos_ >= readable) return -1;
    // A read that crosses the middle is cut short and the next one fails. Of 1000 bytes, a read of
    // 300 at position 400 returns 100, then -1.
    const size_t count = std::min(n, readable - pos_);
    std::memcpy(buffer, bytes_.data() + pos_, count);
    pos_ += count;
    return static_cast<int64_t>(count);
  }
  bool Seek(uint64_t offset) override {
    // Seeking into the unreadable half succeeds; only the read there fails. A band reader that
    // starts low in the file therefore meets the error in its own reads.
    pos_ = static_cast<size_t>(offset);
    return offset <= bytes_.size();
  }
  uint64_t Size() const override { return bytes_.size(); }

 private:
  Bytes bytes_;
  size_t pos_ = 0;
};

// Damage anywhere in the scan, the lowest band's too, fails a banded decode
// as it fails the plain one.
TEST(LibJpegDecoder, DamageInAnyBandIsCorrupt) {
  const Bytes good = CompressBgr(MakeGradient(200, 400), false);
  const size_t scan = FindMarker(good, 0xDA);
  const size_t data = good.size() - scan;
  struct Case {
    const char* name;
    Bytes bytes;
  };
  std::vector<Case> cases;
  // The three places lie early in the scan, half way down and just before the end, so that
  // different bands meet the damage, the lowest included.
  for (const size_t at : {scan + data / 5, scan + data / 2, good.size() - 40}) {
    Bytes cut(good.begin(), good.begin() + static_cast<long>(at));
    cases.push_back({"Cut", cut});
    Bytes overwritten = good;
    for (size_t i = at - 30; i < at; ++i) overwritten[i] = 0xFF;
    cases.push_back({"Overwritten", overwritten});
  }
  const JpegParts banded(4);
  for (const Case& c : cases) {
    Picture plain;
    ASSERT_EQ(DecodeRows(c.bytes, plain, 1), PictureError::Corrupt) << c.name;
    Picture p;
    EXPECT_EQ(Decode(c.bytes, p), PictureError::Corrupt) << c.name << " " << c.bytes.size();
    // A failed decode must leave no partial picture behind, even where other bands had finished
    // their rows.
    EXPECT_TRUE(p.Empty());
  }

  LibJpegDecoder decoder;
  std::unique_ptr<RowSource> rows;
  // The headers lie in the readable half, so Open succeeds. The failure comes during the scan and
  // must stay ReadFailed and not turn into Corrupt.
  ASSERT_EQ(decoder.Open(std::make_unique<HalfReadable>(good), rows), PictureError::None);
  Picture p;
  EXPECT_EQ(ReadWholePicture(*rows, p), PictureError::ReadFailed);
}

// The rows of each reader of `bands`, each read on a thread of its own,
// after the source itself is gone; a reader's rows stop at its failure.
struct BandRows {
  // Entry k belongs to band k, and its height is the number of rows read before the end or the
  // failure.
  std::vector<Picture> rows;
  std::vector<PictureError> errors;
};

bool OpenBandReaders(std::unique_ptr<InputFile> file, int reduceBy,
                     const std::vector<RowBand>& bands, BandRows& out) {
  std::unique_ptr<RowSource> source;
  LibJpegDecoder decoder;
  if (decoder.Open(std::move(file), source) != PictureError::None) return false;
  if (reduceBy != 1 && !source->ReduceBy(reduceBy)) return false;
  std::vector<std::unique_ptr<RowSource>> readers;
  if (!source->OpenBands(bands, readers) || readers.size() != bands.size()) return false;
  std::vector<uint8_t> row(static_cast<size_t>(source->Width()) * 3);
  // Once its bands are open the source may no longer give rows itself. The check does not stop the
  // helper, so the bands are still read after it fails.
  EXPECT_NE(source->ReadRow(row.data()), PictureError::None) << "read after its bands opened";
  // Destroyed before any thread starts, so a reader that still leaned on the source would be
  // caught here.
  source.reset();
  // Both vectors get their full size before the threads start. Each thread then writes only its
  // own element, with no lock, and nothing reallocates underneath it.
  out.rows.assign(bands.size(), Picture{});
  out.errors.assign(bands.size(), PictureError::None);
  std::vector<std::thread> threads;
  for (size_t k = 0; k < bands.size(); ++k) {
    // k is captured by value because the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, which are joined before the function returns.
    threads.emplace_back([&, k] {
      RowSource& reader = *readers[k];
      Picture p(reader.Width(), reader.Height());
      int32_t y = 0;
      for (; y < p.height; ++y) {
        if (PictureError e = reader.ReadRow(p.Row(y)); e != PictureError::None) {
          out.errors[k] = e;
          break;
        }
      }
      // Trims the picture to the rows that were read, leaving out the one that failed; y equals
      // the full height when none did.
      p.height = y;
      out.rows[k] = std::move(p);
    });
  }
  for (std::thread& t : threads) t.join();
  return true;
}

bool SameRows(const Picture& band, const Picture& whole, int32_t first) {
  // A band with no rows counts as equal and returns before Row(0) is asked for. Otherwise the rows
  // are compared as one block of memory, which needs both pictures to have the same width.
  return band.height == 0 || std::memcmp(band.Row(0), whole.Row(first),
                                         band.Stride() * static_cast<size_t>(band.height)) == 0;
}

// Readers of any bands, overlapping or starting anywhere, give the plain
// decode's rows; the proposed starts are whole rows of blocks, ascending
// from 0.
TEST(LibJpegDecoder, BandReadersGiveThePlainDecodesRows) {
  const JpegParts four(4);
  for (const DecodeCase& c : DecodeCases()) {
    Picture plain;
    ASSERT_EQ(DecodeRows(c.bytes, plain, c.reduceBy), PictureError::None) << c.name;
    const int32_t h = plain.height;
    std::unique_ptr<RowSource> source;
    ASSERT_EQ(Open(c.bytes, source), PictureError::None);
    ASSERT_TRUE(c.reduceBy == 1 || source->ReduceBy(c.reduceBy));
    const std::vector<int32_t> starts = source->BandStarts(0.0);
    // Files that cannot be split must say so in both ways: no proposed starts, and a refusal even
    // of one band that covers the whole picture.
    if (!c.inBands) {
      std::vector<std::unique_ptr<RowSource>> readers;
      const RowBand whole[] = {{0, h}};
      EXPECT_TRUE(starts.empty());
      EXPECT_FALSE(source->OpenBands(whole, readers));
      continue;
    }
    ASSERT_EQ(starts.size(), 4u) << c.name;
    EXPECT_EQ(starts.front(), 0);
    EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end()));
    std::vector<RowBand> proposed;
    for (size_t k = 0; k < starts.size(); ++k) {
      // Each band ends where the next one starts and the last ends at the picture's height, so the
      // proposed bands cover every row once.
      proposed.push_back({starts[k], k + 1 < starts.size() ? starts[k + 1] : h});
    }
    // For a height of 517 the last set is 0-132, 127-259, 257-517, 516-517, 172-173 and 64-129:
    // overlaps, single rows, out of order, and six bands although the setting is four parts.
    const std::vector<std::vector<RowBand>> bandSets = {
        proposed,
        {{0, h}},
        {{0, h / 4 + 3},
         {h / 4 - 2, h / 2 + 1},
         {h / 2 - 1, h},
         {h - 1, h},
         {h / 3, h / 3 + 1},
         {h / 8, h / 4}},
    };
    for (const std::vector<RowBand>& bands : bandSets) {
      BandRows got;
      ASSERT_TRUE(
          OpenBandReaders(std::make_unique<BytesInputFile>(c.bytes), c.reduceBy, bands, got))
          << c.name;
      for (size_t k = 0; k < bands.size(); ++k) {
        EXPECT_EQ(got.errors[k], PictureError::None) << c.name << " band " << k;
        EXPECT_EQ(got.rows[k].width, plain.width);
        EXPECT_EQ(got.rows[k].height, bands[k].end - bands[k].first);
        EXPECT_TRUE(SameRows(got.rows[k], plain, bands[k].first)) << c.name << " band " << k;
      }
    }
  }
}

// Where the scan is damaged, truncated or unreadable, the bands above the
// damage still give their rows and the bands that meet it fail as the plain
// decode does.
TEST(LibJpegDecoder, ABandReaderFailsWhereItMeetsTheDamage) {
  const Bytes good = CompressBgr(MakeGradient(200, 400), false);
  const size_t scan = FindMarker(good, 0xDA);
  const size_t data = good.size() - scan;
  // The second band starts four rows before the first one ends, so rows 96 to 99 are read by two
  // readers.
  const std::vector<RowBand> bands = {{0, 100}, {96, 200}, {200, 300}, {300, 400}};
  for (const size_t at : {scan + data * 3 / 10, scan + data * 7 / 10, good.size() - 40}) {
    Bytes cut(good.begin(), good.begin() + static_cast<long>(at));
    Bytes overwritten = good;
    for (size_t i = at - 30; i < at; ++i) overwritten[i] = 0xFF;
    for (const Bytes* bytes : {&cut, &overwritten}) {
      // The first row the plain decode cannot make.
      std::unique_ptr<RowSource> plainRows;
      ASSERT_EQ(Open(*bytes, plainRows), PictureError::None);
      Picture plain(200, 400);
      int32_t bad = 0;
      while (bad < 400 && plainRows->ReadRow(plain.Row(bad)) == PictureError::None) ++bad;
      ASSERT_LT(bad, 400);
      BandRows got;
      ASSERT_TRUE(OpenBandReaders(std::make_unique<BytesInputFile>(*bytes), 1, bands, got));
      for (size_t k = 0; k < bands.size(); ++k) {
        const std::string name = (bytes == &cut ? "cut at " : "overwritten at ") +
                                 std::to_string(at) + ", band " + std::to_string(k);
        // Holds for failing bands too: the rows they gave before the error must be right. A reader
        // that went on past the first bad row would be compared with rows the plain decode did not
        // complete.
        EXPECT_TRUE(SameRows(got.rows[k], plain, bands[k].first)) << name;
        // The 16 rows of margin are one row of blocks with halved chroma, which a reader may need
        // below its band. With bad at 120 the band 0-100 must succeed, as 116 <= 120, and 96-200
        // must fail; with bad at 110 nothing is asked of the first.
        if (bands[k].end + 16 <= bad) {
          EXPECT_EQ(got.errors[k], PictureError::None) << name;
        }
        if (bands[k].end > bad) {
          EXPECT_EQ(got.errors[k], PictureError::Corrupt) << name;
        }
      }
    }
  }

  BandRows got;
  // Only the outer bands are checked, since how many rows the first half of the bytes covers
  // depends on the compression.
  ASSERT_TRUE(OpenBandReaders(std::make_unique<HalfReadable>(good), 1, bands, got));
  EXPECT_EQ(got.errors[0], PictureError::None);
  EXPECT_EQ(got.errors[3], PictureError::ReadFailed);
}

// Scan data that the blocks leave over means the codes went out of step
// with the blocks (libjpeg decodes every row, wrongly, and warns of
// "extraneous bytes"): corrupt, read whole or in bands. A few bytes of
// padding are not.
TEST(LibJpegDecoder, ScanDataLeftOverIsCorrupt) {
  Picture noise(600, 400);
  uint32_t seed = 12345;
  for (uint8_t& v : noise.bgr) {
    // A linear congruential generator with a fixed seed, so every run makes the same file. The top
    // byte is used because the low bits of such a generator repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    v = static_cast<uint8_t>(seed >> 24);
  }
  const Bytes good = CompressBgr(noise, false);
  const size_t scan = FindMarker(good, 0xDA);
  Bytes zeroed = good;
  const size_t third = scan + (good.size() - scan) / 3;
  // Overwrites 64 bytes in place, so the file keeps its length and its EOI and only the codes are
  // disturbed.
  std::fill(zeroed.begin() + static_cast<long>(third),
            zeroed.begin() + static_cast<long>(third) + 64, uint8_t{0});
  Bytes beforeEoi = good;
  // The last two bytes are the EOI marker, so the insertion lands at the end of the scan data.
  beforeEoi.insert(beforeEoi.end() - 2, 100, uint8_t{0x12});
  Bytes padded = good;
  // Exactly the number of bytes allowed as padding, which pins the limit from the accepted side.
  padded.insert(padded.end() - 2, kJpegScanPaddingBytes, uint8_t{0});
  const JpegParts banded(4);
  for (const auto& [name, bytes] : {std::pair{"64 zero bytes a third of the way in", zeroed},
                                    std::pair{"bytes before the EOI", beforeEoi}}) {
    Picture p;
    // DecodeRows makes no closing call after its last row, so the left-over data has to be
    // reported by one of the ReadRow calls.
    EXPECT_EQ(DecodeRows(bytes, p, 1), PictureError::Corrupt) << name;
    EXPECT_EQ(Decode(bytes, p), PictureError::Corrupt) << name << ", in bands";
    BandRows got;
    ASSERT_TRUE(OpenBandReaders(std::make_unique<BytesInputFile>(bytes), 1,
                                {{0, 100}, {100, 300}, {300, 400}}, got));
    // Only the last band reaches the end of the scan, where the surplus can be seen, so nothing is
    // asked of the others.
    EXPECT_EQ(got.errors[2], PictureError::Corrupt) << name << ", the last band reader";
  }
  Picture whole, p;
  ASSERT_EQ(Decode(good, whole), PictureError::None);
  ASSERT_EQ(Decode(padded, p), PictureError::None);
  EXPECT_EQ(p.bgr, whole.bgr);
}

// A turned picture's stretch from the band readers (each band of stored
// rows making its own destination columns) has the pixels of the stretch
// from the rows read one by one, shrunk and enlarged, with margins and
// clipped; damage anywhere fails it as it fails the plain stretch.
TEST(LibJpegDecoder, ATurnedStretchFromBandReadersHasTheOneBandPixels) {
  const Bytes good =
      testing::CompressJpeg(MakeGradient(333, 517).bgr, 333, 517, 3, JCS_EXT_BGR, 90, false);
  struct Fit {
    int32_t canvasWidth, canvasHeight;
    DestRect dest;
  };
  const Fit fits[] = {{300, 200, {20, 3, 260, 167}}, {900, 700, {-40, -30, 1000, 780}}};
  auto stretch = [](const Bytes& bytes, int parts, int orientation, const Fit& f, Picture& canvas) {
    // Stays in force until the lambda returns, so it covers the opening of the file as well as the
    // stretch.
    const JpegParts chosen(parts);
    std::unique_ptr<RowSource> rows;
    if (PictureError e = Open(bytes, rows); e != PictureError::None) return e;
    // A new canvas for every call, so pixels left by an earlier stretch cannot hide ones that this
    // one failed to write.
    canvas = Picture(f.canvasWidth, f.canvasHeight);
    PictureRowSink sink(canvas);
    return StretchHalftoneOriented(*rows, orientation, f.canvasWidth, f.canvasHeight,
                                   Bgr{58, 110, 165}, f.dest, sink);
  };
  // In Exif's numbering 5 to 8 are the orientations that exchange rows and columns, so a band of
  // stored rows becomes a strip of upright columns.
  for (int orientation = 5; orientation <= 8; ++orientation) {
    for (const Fit& f : fits) {
      Picture plain, banded;
      ASSERT_EQ(stretch(good, 1, orientation, f, plain), PictureError::None);
      for (int parts : {2, 4}) {
        ASSERT_EQ(stretch(good, parts, orientation, f, banded), PictureError::None);
        EXPECT_TRUE(banded.bgr == plain.bgr)
            << "orientation " << orientation << ", " << parts << " bands, " << f.canvasWidth;
      }
    }
  }
  const size_t scan = FindMarker(good, 0xDA);
  for (const size_t at : {scan + (good.size() - scan) / 3, good.size() - 40}) {
    Bytes cut(good.begin(), good.begin() + static_cast<long>(at));
    Picture canvas;
    EXPECT_EQ(stretch(cut, 1, 6, fits[0], canvas), PictureError::Corrupt);
    EXPECT_EQ(stretch(cut, 4, 6, fits[0], canvas), PictureError::Corrupt) << at;
  }
}

// Stretched from band readers, a real file gives the stretch of its single
// reading: shrunk with margins and enlarged, reduced first, through the
// writing threads; a truncated file fails either way.
TEST(LibJpegDecoder, AStretchFromBandReadersHasTheSinglesPixels) {
  const Picture odd = MakeGradient(601, 437);
  const Bytes jpeg420 = CompressBgr(odd, false);
  const Bytes jpeg444 = testing::CompressJpeg(odd.bgr, 601, 437, 3, JCS_EXT_BGR, 90, false, {1, 1});
  const Bytes truncated(jpeg420.begin(), jpeg420.end() - static_cast<long>(jpeg420.size() / 3));
  struct Case {
    const char* name;
    // A reference, so the files above must outlive the table.
    const Bytes& bytes;
    int reduceBy;
    int32_t canvasWidth, canvasHeight;
    DestRect dest;
  };
  const Case cases[] = {
      {"420Shrunk", jpeg420, 1, 320, 240, {12, 9, 296, 215}},
      {"444Enlarged", jpeg444, 1, 900, 700, {-5, 3, 910, 662}},
      {"420ReducedBy2", jpeg420, 2, 200, 150, {0, 2, 200, 146}},
      {"Truncated", truncated, 1, 320, 240, {12, 9, 296, 215}},
  };
  for (const Case& c : cases) {
    auto stretch = [&](int parts, Picture& out) {
      const JpegParts banded(parts);
      std::unique_ptr<RowSource> rows;
      EXPECT_EQ(Open(c.bytes, rows), PictureError::None);
      EXPECT_TRUE(c.reduceBy == 1 || rows->ReduceBy(c.reduceBy));
      // Makes sure the comparison means something: four parts must really offer four starts, and
      // one part none. Otherwise both runs could take the same path and agree for nothing.
      EXPECT_EQ(rows->BandStarts(0.0).size(), parts > 1 ? static_cast<size_t>(parts) : 0u);
      Picture canvas(c.canvasWidth, c.canvasHeight);
      PictureRowSink sink(canvas);
      SinkThread writing(sink, c.canvasWidth);
      PictureError e = StretchHalftoneOriented(*rows, 1, c.canvasWidth, c.canvasHeight,
                                               Bgr{9, 8, 7}, c.dest, writing);
      // Finish is called even when the stretch has failed, so the writing is over before the
      // canvas is moved away. The stretch's own error comes first; a writing error is returned
      // only when there was none.
      if (PictureError written = writing.Finish(); e == PictureError::None) e = written;
      out = std::move(canvas);
      return e;
    };
    Picture single, banded;
    const PictureError expected = stretch(1, single);
    // Compares the bytes themselves, so only the shortened file is expected to fail.
    EXPECT_EQ(expected, c.bytes == truncated ? PictureError::Corrupt : PictureError::None);
    EXPECT_EQ(stretch(4, banded), expected) << c.name;
    // After a failure the canvases may be filled to different depths, so the pixels are compared
    // only when the stretch succeeded.
    EXPECT_TRUE(expected != PictureError::None || banded.bgr == single.bgr) << c.name;
  }
}

}  // namespace
}  // namespace quillobe
