// The Windows host's pictures: JPEG through libjpeg-turbo, BMP and TIFF
// through WIC, to 24-bit BGR rows; the size caps before any pixel, the EXIF orientation
// through the portable loader, and the failures told apart.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Win32TestSupport.h"
#include "image/BmpCodec.h"
#include "image/PictureLoader.h"
#include "platform/win32/Win32Host.h"

namespace quillobe::win32 {
namespace {

using testing::FixturePath;

// The quadrants of blocks.*: red, green / blue, white, 32x24 each.
const Bgr kQuadrants[] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};

// Checks the size first, so that the sampled points below stay inside the picture. The ASSERTs
// leave only this helper; the calling test goes on after a mismatch.
void ExpectBlocks(const Picture& picture, int tolerance) {
  ASSERT_EQ(picture.width, 64);
  ASSERT_EQ(picture.height, 48);
  for (int q = 0; q < 4; ++q) {
    SCOPED_TRACE(q);
    const Bgr want = kQuadrants[q];
    // Away from the edges, where a JPEG's blocks blur the colours.
    for (int y = 4; y < 20; y += 5) {
      for (int x = 4; x < 28; x += 5) {
        // The quadrant's column is q % 2 and its row q / 2. For q = 3, x = 4 and y = 9 the sample
        // is pixel (36, 33), in the white quadrant.
        const Bgr got = picture.At((q % 2) * 32 + x, (q / 2) * 24 + y);
        ASSERT_LE(std::abs(got.b - want.b), tolerance) << x << "," << y;
        ASSERT_LE(std::abs(got.g - want.g), tolerance) << x << "," << y;
        ASSERT_LE(std::abs(got.r - want.r), tolerance) << x << "," << y;
      }
    }
  }
}

class Win32PictureContract : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_FIXTURES(); }

  // Goes to the decoder directly, without LoadPicture. The first error ends it, so the result
  // alone does not tell whether opening or reading the rows failed. The decoder takes over the
  // opened file.
  PictureError Decode(const std::string& path, Picture& picture) {
    std::unique_ptr<RowSource> rows;
    std::unique_ptr<InputFile> file = host_.Files().OpenRead(path);
    if (!file) return PictureError::NotFound;
    if (PictureError e = host_.Decoder().Open(std::move(file), rows); e != PictureError::None) {
      return e;
    }
    return ReadWholePicture(*rows, picture);
  }

  Win32Host host_{L"Local\\QuillobeContract.Wic"};
};

TEST_F(Win32PictureContract, DecodesJpegToBgrRows) {
  Picture picture;
  ASSERT_EQ(Decode(FixturePath("blocks.jpg"), picture), PictureError::None);
  // JPEG is lossy, so each channel may be off by 8; the BMP and TIFF checks below allow 0.
  ExpectBlocks(picture, 8);
}

TEST_F(Win32PictureContract, DecodesJpegToTheLinuxBuildsPixelsExactly) {
  // The reference is libjpeg-turbo's own decode (made with the fixtures);
  // large.jpg is decoded in bands on threads, photo.jpg in one piece.
  for (const char* name : {"photo", "large"}) {
    SCOPED_TRACE(name);
    Picture ours;
    ASSERT_EQ(Decode(FixturePath(std::string(name) + ".jpg"), ours), PictureError::None);
    std::unique_ptr<RowSource> rows;
    // The reference is read by OpenBmp and not by the host's decoder, so the decoder under test
    // has no part in the expected pixels.
    ASSERT_EQ(
        OpenBmp(host_.Files().OpenRead(FixturePath(std::string(name) + "-decoded.bmp")), rows),
        PictureError::None);
    Picture reference;
    ASSERT_EQ(ReadWholePicture(*rows, reference), PictureError::None);
    ASSERT_EQ(ours.width, reference.width);
    ASSERT_EQ(ours.height, reference.height);
    // Compared inside EXPECT_TRUE, so a mismatch does not print both pixel buffers.
    EXPECT_TRUE(ours.bgr == reference.bgr);
  }
}

// Reads one file along two paths, the host's decoder and OpenBmp, and wants equal bytes. The fixed
// size and the blocks picture guard against both being wrong in the same way.
TEST_F(Win32PictureContract, DecodesBmpToTheSamePixelsAsOurReader) {
  Picture wic;
  ASSERT_EQ(Decode(FixturePath("photo.bmp"), wic), PictureError::None);
  std::unique_ptr<RowSource> rows;
  ASSERT_EQ(OpenBmp(host_.Files().OpenRead(FixturePath("photo.bmp")), rows), PictureError::None);
  Picture ours;
  ASSERT_EQ(ReadWholePicture(*rows, ours), PictureError::None);
  EXPECT_EQ(wic.width, 400);
  EXPECT_EQ(wic.height, 300);
  EXPECT_TRUE(wic.bgr == ours.bgr);

  Picture blocks;
  ASSERT_EQ(Decode(FixturePath("blocks.bmp"), blocks), PictureError::None);
  ExpectBlocks(blocks, 0);
}

TEST_F(Win32PictureContract, ReadsWhatNoBundledLibraryReadsThroughWic) {
  Picture tiff;
  ASSERT_EQ(LoadPicture(host_.Files(), host_.Decoder(), FixturePath("blocks.tif"), tiff),
            PictureError::None);
  ExpectBlocks(tiff, 0);
}

TEST_F(Win32PictureContract, LoaderTurnsAnExifRotatedJpegTheRightWayUp) {
  // Stored 48x64, a quarter turn left, with orientation 6.
  Picture picture;
  ASSERT_EQ(LoadPicture(host_.Files(), host_.Decoder(), FixturePath("rotated.jpg"), picture),
            PictureError::None);
  // An unturned picture would be 48 wide and fail the size check; one turned the wrong way would
  // have its colours in the wrong quadrants.
  ExpectBlocks(picture, 8);
}

TEST_F(Win32PictureContract, LoaderReadsPicturesUnderNamesOutsideTheAnsiCodePage) {
  testing::ScratchFolder scratch;
  // Hangul alone would fit the Korean code page. The emoji does not, and in UTF-16 it takes a
  // surrogate pair.
  const std::string folder = scratch.Path("사진 😀");
  ASSERT_TRUE(host_.Files().CreateFolder(folder));
  for (const char* name : {"blocks.jpg", "blocks.bmp"}) {
    SCOPED_TRACE(name);
    const std::string path = folder + "\\풍경 " + name;
    ASSERT_TRUE(testing::CopyRaw(FixturePath(name), path));
    Picture picture;
    ASSERT_EQ(LoadPicture(host_.Files(), host_.Decoder(), path, picture), PictureError::None);
    ExpectBlocks(picture, 8);
  }
}

// Each case goes through the full decode. Those marked atOpen are then opened once more on their
// own, to show that the refusal comes before any row is read.
TEST_F(Win32PictureContract, RefusesOversizedPicturesBeforeDecodingAndNamesOtherFailures) {
  testing::ScratchFolder scratch;
  ASSERT_TRUE(testing::WriteRaw(scratch.Path("empty.jpg"), {}));
  struct Case {
    const char* rule;
    std::string path;
    PictureError expected;
    bool atOpen;  // refused before any row is read
  };
  // The two size caps are separate: 32768 x 4097 is 134250496 pixels, over 2^27 = 134217728,
  // though neither side is over 32768.
  const Case cases[] = {
      {"a side over 32768 pixels", FixturePath("wide-side.jpg"), PictureError::TooLarge, true},
      {"over 2^27 pixels in all", FixturePath("many-pixels.jpg"), PictureError::TooLarge, true},
      {"text is not a picture", FixturePath("text.jpg"), PictureError::NotAPicture, true},
      {"a scan cut short, closed with EOI", FixturePath("cut-scan.jpg"), PictureError::Corrupt,
       false},
      {"a header larger than its scan", FixturePath("header-over-scan.jpg"), PictureError::Corrupt,
       false},
      {"an empty file is not a picture", scratch.Path("empty.jpg"), PictureError::NotAPicture,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    Picture picture;
    // For the cases not marked atOpen only the final error counts, whichever step reports it.
    EXPECT_EQ(Decode(c.path, picture), c.expected);
    if (c.atOpen) {
      std::unique_ptr<RowSource> rows;
      // The file is opened again because Decode gave its own stream away to the decoder.
      EXPECT_EQ(host_.Decoder().Open(host_.Files().OpenRead(c.path), rows), c.expected);
      // A refused Open must not leave a row source behind.
      EXPECT_FALSE(rows);
    }
  }
}

TEST_F(Win32PictureContract, ATruncatedJpegNeverYieldsMoreThanItsRows) {
  // WIC may fill the missing part or report damage; either way the rows end
  // where the picture does and nothing reads past them.
  std::unique_ptr<RowSource> rows;
  const PictureError opened =
      host_.Decoder().Open(host_.Files().OpenRead(FixturePath("truncated.jpg")), rows);
  // A refusal at opening is accepted too, but only as Corrupt; there are then no rows to test.
  if (opened != PictureError::None) {
    EXPECT_EQ(opened, PictureError::Corrupt);
    return;
  }
  Picture picture;
  const PictureError read = ReadWholePicture(*rows, picture);
  EXPECT_TRUE(read == PictureError::None || read == PictureError::Corrupt);
  std::vector<uint8_t> row(static_cast<size_t>(rows->Width()) * 3);
  // Whether the full read succeeded or stopped at damage, one more ReadRow must report an error.
  // The buffer holds one full row at 3 bytes a pixel.
  EXPECT_NE(rows->ReadRow(row.data()), PictureError::None);
}

TEST_F(Win32PictureContract, ReductionIsEitherRefusedOrExact) {
  std::unique_ptr<RowSource> rows;
  ASSERT_EQ(host_.Decoder().Open(host_.Files().OpenRead(FixturePath("photo.jpg")), rows),
            PictureError::None);
  // A refused reduction must leave the size as it was, 400 x 300. An accepted one must give
  // exactly a quarter of each side, 100 x 75, and still read to the end.
  if (!rows->ReduceBy(4)) {
    EXPECT_EQ(rows->Width(), 400);
    EXPECT_EQ(rows->Height(), 300);
    return;
  }
  EXPECT_EQ(rows->Width(), 100);
  EXPECT_EQ(rows->Height(), 75);
  Picture picture;
  EXPECT_EQ(ReadWholePicture(*rows, picture), PictureError::None);
}

}  // namespace
}  // namespace quillobe::win32
