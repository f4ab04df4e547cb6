// Feeds arbitrary bytes to the picture loader as a file, the way an apply
// opens it: format by content, the EXIF orientation, then libjpeg-turbo
// (or our BMP reader). No input may crash it or read outside a buffer; a
// picture that opens has an allowed size, and once a row fails every later
// one fails too. And the scan check that guards WIC refuses nothing that
// libjpeg decodes whole; a picture read whole comes out as its rows do.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "OneFile.h"
#include "image/ByteStreams.h"
#include "image/JpegScan.h"
#include "image/LibJpegDecoder.h"
#include "image/PictureLoader.h"

namespace {

// Rows past this budget are left unread so the fuzzer keeps its pace (a
// few bytes may claim a 2^27-pixel picture).
constexpr int64_t kPixelBudget = int64_t{1} << 20;

// Whether libjpeg decodes every row of the raw file.
bool DecodesWhole(const uint8_t* data, size_t size) {
  quillobe::LibJpegDecoder decoder;
  std::unique_ptr<quillobe::RowSource> rows;
  if (decoder.Open(std::make_unique<quillobe::BytesInputFile>(data, size), rows) !=
      quillobe::PictureError::None) {
    return false;
  }
  std::vector<uint8_t> row(static_cast<size_t>(rows->Width()) * 3);
  for (int32_t y = 0; y < rows->Height(); ++y) {
    if (rows->ReadRow(row.data()) != quillobe::PictureError::None) return false;
  }
  return true;
}

// A picture read whole (in bands on several threads where it is large
// enough) must come out as the row-by-row decode does: the same pixels, or
// a failure where that fails.
constexpr int64_t kWholeBudget = int64_t{1} << 22;

void CheckWholeReadMatchesRows(const uint8_t* data, size_t size) {
  using namespace quillobe;
  LibJpegDecoder decoder;
  std::unique_ptr<RowSource> whole, plain;
  if (decoder.Open(std::make_unique<BytesInputFile>(data, size), whole) != PictureError::None ||
      decoder.Open(std::make_unique<BytesInputFile>(data, size), plain) != PictureError::None) {
    return;
  }
  const int64_t pixels = int64_t{whole->Width()} * whole->Height();
  if (pixels > kWholeBudget || !PictureSizeAllowed(whole->Width(), whole->Height())) return;
  Picture banded(whole->Width(), whole->Height());
  const bool bandedOk = whole->ReadInto(banded, nullptr) == PictureError::None;
  Picture rows(plain->Width(), plain->Height());
  bool rowsOk = true;
  for (int32_t y = 0; y < rows.height && rowsOk; ++y) {
    rowsOk = plain->ReadRow(rows.Row(y)) == PictureError::None;
  }
  if (bandedOk != rowsOk) __builtin_trap();
  if (bandedOk && !(banded.bgr == rows.bgr)) __builtin_trap();

  // Two overlapping bands read by readers of their own: the same rows, and
  // a failure somewhere in them where the rows fail.
  std::unique_ptr<RowSource> source;
  if (rows.height < 2 ||
      decoder.Open(std::make_unique<BytesInputFile>(data, size), source) != PictureError::None) {
    return;
  }
  const RowBand bands[] = {{0, rows.height / 2 + 1}, {rows.height / 3, rows.height}};
  std::vector<std::unique_ptr<RowSource>> readers;
  if (!source->OpenBands(bands, readers)) return;
  source.reset();
  std::vector<uint8_t> row(rows.Stride());
  bool readersOk = true;
  for (size_t k = 0; k < 2; ++k) {
    for (int32_t y = bands[k].first; y < bands[k].end; ++y) {
      if (readers[k]->ReadRow(row.data()) != PictureError::None) {
        readersOk = false;
        break;
      }
      if (rowsOk && std::memcmp(row.data(), rows.Row(y), row.size()) != 0) __builtin_trap();
    }
  }
  if (readersOk != rowsOk) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillobe;
  OneFile files;
  files.bytes = std::string(reinterpret_cast<const char*>(data), size);
  LibJpegDecoder decoder;
  LoadedPicture picture;
  if (OpenPicture(files, decoder, "/picture.jpg", picture) != PictureError::None) return 0;
  if (!PictureSizeAllowed(picture.Width(), picture.Height())) __builtin_trap();
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF &&
      int64_t{picture.Width()} * picture.Height() <= kPixelBudget) {
    BytesInputFile file(data, size);
    if (CheckJpegScans(file) != PictureError::None && DecodesWhole(data, size)) __builtin_trap();
  }
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && size % 4 == 0) {
    CheckWholeReadMatchesRows(data, size);
  }
  // A turned picture is read whole before its first row; keep those small.
  if (picture.Orientation() != 1 && int64_t{picture.Width()} * picture.Height() > kPixelBudget) {
    return 0;
  }
  // Every other input also tries the scaled decode.
  if ((size & 1) != 0) (void)picture.ReduceBy(static_cast<int>(2u << (size % 3)));
  const int32_t width = picture.Width(), height = picture.Height();
  std::unique_ptr<RowSource> rows;
  if (picture.TakeRows(rows) != PictureError::None) return 0;
  if (rows->Width() != width || rows->Height() != height) __builtin_trap();
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  int64_t pixels = 0;
  for (int32_t y = 0; y < height && pixels < kPixelBudget; ++y, pixels += width) {
    if (rows->ReadRow(row.data()) != PictureError::None) {
      if (rows->ReadRow(row.data()) == PictureError::None) __builtin_trap();
      break;
    }
  }
  return 0;
}
