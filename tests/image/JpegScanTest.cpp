// The scan check that the Windows host runs before WIC: it must refuse what
// libjpeg refuses (a scan cut short, a header larger than its scan) and
// accept what libjpeg decodes whole, for every cut of a few real files.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "image/ByteStreams.h"
#include "image/JpegScan.h"
#include "image/LibJpegDecoder.h"
#include "support/TestPictures.h"

namespace quillobe {
namespace {

using testing::CompressJpeg;
using testing::MakeGradient;

PictureError Check(const std::vector<uint8_t>& bytes) {
  BytesInputFile file(bytes);
  return CheckJpegScans(file);
}

// Whether libjpeg decodes every row.
bool LibJpegDecodesWhole(const std::vector<uint8_t>& bytes) {
  LibJpegDecoder decoder;
  std::unique_ptr<RowSource> rows;
  if (decoder.Open(std::make_unique<BytesInputFile>(bytes), rows) != PictureError::None) {
    return false;
  }
  Picture picture;
  return ReadWholePicture(*rows, picture) == PictureError::None;
}

std::vector<uint8_t> Jpeg(int32_t w, int32_t h, bool progressive, bool grey = false) {
  const Picture p = MakeGradient(w, h);
  if (!grey) return CompressJpeg(p.bgr, w, h, 3, JCS_EXT_BGR, 90, progressive);
  std::vector<uint8_t> luma(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < luma.size(); ++i) luma[i] = p.bgr[i * 3];
  return CompressJpeg(luma, w, h, 1, JCS_GRAYSCALE, 90, progressive);
}

size_t ScanStart(const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) return i;
  }
  return bytes.size();
}

TEST(JpegScan, WholeFilesPassAndTheFaultsWicLetThroughAreRefused) {
  const std::vector<uint8_t> baseline = Jpeg(64, 48, false);
  EXPECT_EQ(Check(baseline), PictureError::None);
  EXPECT_EQ(Check(Jpeg(33, 17, true)), PictureError::None);
  EXPECT_EQ(Check(Jpeg(40, 40, false, true)), PictureError::None);

  // The scan cut short, but closed with EOI.
  std::vector<uint8_t> cut(baseline.begin(), baseline.begin() + ScanStart(baseline) + 60);
  cut.push_back(0xFF);
  cut.push_back(0xD9);
  EXPECT_EQ(Check(cut), PictureError::Corrupt);

  // A header claiming 32768 x 4096 over the 64 x 48 scan.
  std::vector<uint8_t> big = baseline;
  for (size_t i = 0; i + 8 < big.size(); ++i) {
    if (big[i] == 0xFF && big[i + 1] == 0xC0) {
      big[i + 5] = 0x10;  // height 4096
      big[i + 6] = 0x00;
      big[i + 7] = 0x80;  // width 32768
      big[i + 8] = 0x00;
      break;
    }
  }
  EXPECT_EQ(Check(big), PictureError::Corrupt);
  EXPECT_EQ(Check({'n', 'o'}), PictureError::NotAPicture);
}

// Data that the blocks leave over (beyond a few bytes of padding), before
// the EOI or a restart marker, is refused as libjpeg's warning of
// "extraneous bytes" refuses it; stray bytes between the segments before
// the scan are not.
TEST(JpegScan, DataLeftOverAfterTheBlocksIsRefused) {
  const std::vector<uint8_t> whole = Jpeg(48, 40, false);
  const auto withBeforeEoi = [&](std::vector<uint8_t> extra) {
    std::vector<uint8_t> bytes = whole;
    bytes.insert(bytes.end() - 2, extra.begin(), extra.end());
    return bytes;
  };
  const std::vector<uint8_t> padding =
      withBeforeEoi(std::vector<uint8_t>(kJpegScanPaddingBytes, 0));
  std::vector<uint8_t> data(300, 0x12);
  const std::vector<uint8_t> beforeEoi = withBeforeEoi(data);
  data.insert(data.begin(), {0xFF, 0x00});  // a data byte 0xFF, stuffed
  const std::vector<uint8_t> stuffed = withBeforeEoi(data);
  std::vector<uint8_t> beforeScan = whole;
  beforeScan.insert(beforeScan.begin() + static_cast<std::ptrdiff_t>(ScanStart(whole)),
                    {0x01, 0x02});
  const Picture p = MakeGradient(48, 40);
  const std::vector<uint8_t> restarts =
      CompressJpeg(p.bgr, 48, 40, 3, JCS_EXT_BGR, 90, false, {2, 2}, 1);
  std::vector<uint8_t> beforeRst = restarts;
  for (size_t i = ScanStart(beforeRst); i + 1 < beforeRst.size(); ++i) {
    if (beforeRst[i] == 0xFF && beforeRst[i + 1] == 0xD1) {
      beforeRst.insert(beforeRst.begin() + static_cast<std::ptrdiff_t>(i), 100, uint8_t{0x5A});
      break;
    }
  }
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    PictureError expected;
  } cases[] = {
      {"restart markers", restarts, PictureError::None},
      {"bytes before a restart marker", beforeRst, PictureError::Corrupt},
      {"a few bytes of padding before the EOI", padding, PictureError::None},
      {"bytes before the EOI", beforeEoi, PictureError::Corrupt},
      {"a stuffed byte before the EOI", stuffed, PictureError::Corrupt},
      {"stray bytes before the scan", beforeScan, PictureError::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Check(c.bytes), c.expected) << c.name;
    EXPECT_EQ(LibJpegDecodesWhole(c.bytes), c.expected == PictureError::None) << c.name;
  }
}

// However many bytes are left over, the check refuses only what libjpeg
// refuses too (libjpeg does not count what it had read ahead).
TEST(JpegScan, LeftOverDataIsNeverRefusedWhereLibjpegDecodesWhole) {
  for (const bool restarts : {false, true}) {
    const Picture p = MakeGradient(48, 40);
    const std::vector<uint8_t> whole =
        CompressJpeg(p.bgr, 48, 40, 3, JCS_EXT_BGR, 90, false, {2, 2}, restarts ? 1 : 0);
    // Before the EOI, or before the first restart marker.
    size_t at = whole.size() - 2;
    for (size_t i = ScanStart(whole); restarts && i + 1 < whole.size(); ++i) {
      if (whole[i] == 0xFF && whole[i + 1] == 0xD0) {
        at = i;
        break;
      }
    }
    for (size_t n = 0; n <= 40; ++n) {
      std::vector<uint8_t> bytes = whole;
      bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, uint8_t{0x5A});
      if (Check(bytes) != PictureError::None) {
        EXPECT_FALSE(LibJpegDecodesWhole(bytes)) << n << " bytes, restarts " << restarts;
      }
      if (n > 2 * kJpegScanPaddingBytes) {
        EXPECT_NE(Check(bytes), PictureError::None) << n;
      }
    }
  }
}

// Every cut, with and without an EOI behind it: libjpeg's verdict, for a
// baseline and a progressive file (its refinement scans included).
TEST(JpegScan, EveryCutGetsLibjpegsVerdict) {
  for (const bool progressive : {false, true}) {
    const std::vector<uint8_t> whole = Jpeg(48, 40, progressive);
    // Up to the scan's last byte: a file that lacks only its EOI is whole
    // to the check (libjpeg may read on past the data and fail there).
    for (size_t n = ScanStart(whole); n < whole.size() - 2; n += 3) {
      for (const bool closed : {false, true}) {
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        if (closed) {
          bytes.push_back(0xFF);
          bytes.push_back(0xD9);
        }
        const bool accepted = Check(bytes) == PictureError::None;
        const bool decoded = LibJpegDecodesWhole(bytes);
        EXPECT_EQ(accepted, decoded)
            << (accepted ? "accepted" : "refused") << ", "
            << (progressive ? "progressive" : "baseline") << ", cut at " << n << " of "
            << whole.size() << (closed ? ", EOI added" : "");
      }
    }
  }
}

}  // namespace
}  // namespace quillobe
