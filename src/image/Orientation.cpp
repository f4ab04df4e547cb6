// The EXIF orientation of a JPEG and the turns and mirrors that undo it.
// The parser reads the markers in front of the image data only, one segment
// at a time, and checks every count and offset against the segment it came
// in, so a damaged or hostile header yields "as stored" and nothing more.
#include "image/Orientation.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "image/ByteStreams.h"

namespace quillobe {
namespace {

constexpr int kAsStored = 1;
constexpr uint16_t kOrientationTag = 274;
constexpr uint16_t kTypeShort = 3;
constexpr size_t kTiffHeaderBytes = 8;
constexpr size_t kIfdEntryBytes = 12;
// Exif sits right behind SOI (or behind APP0); a few other segments are
// tolerated in front of it, no more.
constexpr int kMaxSegments = 32;
constexpr std::array<uint8_t, 6> kExifSignature = {'E', 'x', 'i', 'f', 0, 0};

// Reads the TIFF structure behind "Exif\0\0": its byte order, IFD0, tag 274.
class TiffReader {
 public:
  TiffReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  int Orientation() {
    if (size_ < kTiffHeaderBytes) return kAsStored;
    if (data_[0] == 'I' && data_[1] == 'I') {
      bigEndian_ = false;
    } else if (data_[0] == 'M' && data_[1] == 'M') {
      bigEndian_ = true;
    } else {
      return kAsStored;
    }
    if (U16(2) != 42) return kAsStored;
    const uint32_t ifd = U32(4);
    if (ifd < kTiffHeaderBytes || ifd > size_ || size_ - ifd < 2) return kAsStored;
    const size_t entries = U16(ifd);
    if ((size_ - ifd - 2) / kIfdEntryBytes < entries) return kAsStored;  // truncated IFD
    for (size_t i = 0; i < entries; ++i) {
      const size_t entry = ifd + 2 + i * kIfdEntryBytes;
      if (U16(entry) != kOrientationTag) continue;
      if (U16(entry + 2) != kTypeShort || U32(entry + 4) != 1) return kAsStored;
      const int value = U16(entry + 8);
      return value >= 1 && value <= 8 ? value : kAsStored;
    }
    return kAsStored;
  }

 private:
  // Callers have checked that [at, at + 4) or [at, at + 2) lies inside.
  uint16_t U16(size_t at) const {
    const uint8_t* p = data_ + at;
    return bigEndian_ ? static_cast<uint16_t>(p[0] << 8 | p[1])
                      : static_cast<uint16_t>(p[1] << 8 | p[0]);
  }
  uint32_t U32(size_t at) const {
    const uint8_t* p = data_ + at;
    return bigEndian_ ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]
                      : uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
  }

  const uint8_t* data_;
  size_t size_;
  bool bigEndian_ = false;
};

bool IsApp(uint8_t marker) { return marker >= 0xE0 && marker <= 0xEF; }

// Segments with a length that may come before the frame header.
bool MaySkip(uint8_t marker) {
  return IsApp(marker) || marker == 0xFE /* COM */ || marker == 0xDB /* DQT */ ||
         marker == 0xC4 /* DHT */ || marker == 0xDD /* DRI */;
}

}  // namespace

int ReadJpegOrientation(InputFile& file) {
  uint8_t soi[2];
  if (!file.Seek(0) || !ReadExactly(file, soi, 2) || soi[0] != 0xFF || soi[1] != 0xD8) {
    return kAsStored;
  }
  uint64_t pos = 2;
  std::vector<uint8_t> segment;
  for (int i = 0; i < kMaxSegments; ++i) {
    uint8_t head[4];
    if (!ReadExactly(file, head, 2) || head[0] != 0xFF) return kAsStored;
    uint8_t marker = head[1];
    pos += 2;
    // Fill bytes may pad the space between segments.
    for (int fill = 0; marker == 0xFF && fill < 16; ++fill) {
      if (!ReadExactly(file, &marker, 1)) return kAsStored;
      ++pos;
    }
    if (!MaySkip(marker)) return kAsStored;  // SOF, SOS, EOI or garbage: no Exif in front
    if (!ReadExactly(file, head + 2, 2)) return kAsStored;
    const size_t length = size_t{head[2]} << 8 | head[3];
    if (length < 2) return kAsStored;
    const size_t body = length - 2;
    pos += length;
    if (marker == 0xE1 && body >= kExifSignature.size()) {
      segment.resize(body);
      if (!ReadExactly(file, segment.data(), body)) return kAsStored;
      if (std::memcmp(segment.data(), kExifSignature.data(), kExifSignature.size()) == 0) {
        // The first Exif block decides, valid or not.
        return TiffReader(segment.data() + kExifSignature.size(), body - kExifSignature.size())
            .Orientation();
      }
    } else if (!file.Seek(pos)) {
      return kAsStored;
    }
  }
  return kAsStored;
}

int ReadTiffOrientation(const uint8_t* data, size_t size) {
  if (size >= kExifSignature.size() &&
      std::memcmp(data, kExifSignature.data(), kExifSignature.size()) == 0) {
    data += kExifSignature.size();
    size -= kExifSignature.size();
  }
  return TiffReader(data, size).Orientation();
}

Picture MirrorHorizontally(const Picture& picture) {
  Picture out(picture.width, picture.height);
  for (int32_t y = 0; y < picture.height; ++y) {
    const uint8_t* src = picture.Row(y);
    uint8_t* dst = out.Row(y) + out.Stride();
    for (int32_t x = 0; x < picture.width; ++x, src += 3) {
      dst -= 3;
      std::memcpy(dst, src, 3);
    }
  }
  return out;
}

Picture MirrorVertically(const Picture& picture) {
  Picture out(picture.width, picture.height);
  for (int32_t y = 0; y < picture.height; ++y) {
    std::memcpy(out.Row(picture.height - 1 - y), picture.Row(y), picture.Stride());
  }
  return out;
}

namespace {

// Tiles keep both the rows read and the rows written in the cache while a
// picture is turned.
constexpr int32_t kTile = 64;

// Below this many pixels a turn is not worth a thread.
constexpr int64_t kThreadedTurnPixels = int64_t{1} << 20;
constexpr unsigned kMaxTurnThreads = 4;

// Output rows [yBegin, yEnd) of TurnSides.
void TurnBand(const Picture& in, Picture& out, bool columnsFromRight, bool rowsUp, int32_t yBegin,
              int32_t yEnd) {
  const auto stride = static_cast<std::ptrdiff_t>(in.Stride());
  const std::ptrdiff_t step = rowsUp ? -stride : stride;
  for (int32_t ty = yBegin; ty < yEnd; ty += kTile) {
    const int32_t tyEnd = std::min(ty + kTile, yEnd);
    for (int32_t tx = 0; tx < out.width; tx += kTile) {
      const int32_t xEnd = std::min(tx + kTile, out.width);
      const int32_t firstRow = rowsUp ? in.height - 1 - tx : tx;
      for (int32_t y = ty; y < tyEnd; ++y) {
        const int32_t column = columnsFromRight ? in.width - 1 - y : y;
        const uint8_t* src = in.Row(firstRow) + static_cast<size_t>(column) * 3;
        uint8_t* dst = out.Row(y) + static_cast<size_t>(tx) * 3;
        int32_t x = tx;
        // Four bytes at a time: the fourth is read from the next pixel of
        // the same source row, and written over the next output pixel, which
        // is written after it (in this tile or the next one to the right);
        // never past the end of a source or an output row.
        if (column + 1 < in.width) {
          const int32_t wideEnd = xEnd < out.width ? xEnd : xEnd - 1;
          for (; x < wideEnd; ++x, dst += 3, src += step) {
            uint32_t pixel = 0;
            std::memcpy(&pixel, src, 4);
            std::memcpy(dst, &pixel, 4);
          }
        }
        for (; x < xEnd; ++x, dst += 3, src += step) std::memcpy(dst, src, 3);
      }
    }
  }
}

// out(x, y) = in(column(y), row(x)) for an output of swapped sides: each
// output row is one source column, read downwards, or upwards when
// `rowsUp` (row(x) = height - 1 - x); the columns are taken from the right
// when `columnsFromRight` (column(y) = width - 1 - y). A large picture is
// turned in bands of output rows on a few threads: the strided reads, not
// the arithmetic, bound a turn, and they overlap across cores.
Picture TurnSides(const Picture& in, bool columnsFromRight, bool rowsUp) {
  Picture out(in.height, in.width);
  const unsigned cores = std::thread::hardware_concurrency();
  const unsigned threads = int64_t{in.width} * in.height >= kThreadedTurnPixels
                               ? std::clamp(cores, 1u, kMaxTurnThreads)
                               : 1u;
  // Bands of whole tiles.
  const int32_t tiles = (out.height + kTile - 1) / kTile;
  const auto bandTiles =
      static_cast<int32_t>((static_cast<unsigned>(tiles) + threads - 1) / threads);
  std::vector<std::thread> workers;
  for (unsigned t = 1; t < threads; ++t) {
    const int32_t begin = std::min(static_cast<int32_t>(t) * bandTiles * kTile, out.height);
    const int32_t end = std::min(begin + bandTiles * kTile, out.height);
    if (begin < end) {
      workers.emplace_back(TurnBand, std::cref(in), std::ref(out), columnsFromRight, rowsUp, begin,
                           end);
    }
  }
  TurnBand(in, out, columnsFromRight, rowsUp, 0, std::min(bandTiles * kTile, out.height));
  for (std::thread& worker : workers) worker.join();
  return out;
}

}  // namespace

void MirrorRowsInPlace(Picture& picture) {
  for (int32_t y = 0; y < picture.height; ++y) {
    uint8_t* left = picture.Row(y);
    uint8_t* right = left + picture.Stride() - 3;
    for (; left < right; left += 3, right -= 3) {
      for (int c = 0; c < 3; ++c) std::swap(left[c], right[c]);
    }
  }
}

void MirrorColumnsInPlace(Picture& picture) {
  std::vector<uint8_t> row(picture.Stride());
  for (int32_t top = 0, bottom = picture.height - 1; top < bottom; ++top, --bottom) {
    std::memcpy(row.data(), picture.Row(top), row.size());
    std::memcpy(picture.Row(top), picture.Row(bottom), row.size());
    std::memcpy(picture.Row(bottom), row.data(), row.size());
  }
}

Picture RotateClockwise(const Picture& picture) {
  // out(x, y) = in(y, height - 1 - x)
  return TurnSides(picture, false, true);
}

Picture RotateCounterClockwise(const Picture& picture) {
  // out(x, y) = in(width - 1 - y, x)
  return TurnSides(picture, true, false);
}

void RotateRowsInto(const Picture& in, Picture& out, bool clockwise, int32_t yBegin, int32_t yEnd) {
  if (out.width != in.height || out.height != in.width) return;
  TurnBand(in, out, !clockwise, clockwise, std::max(yBegin, 0), std::min(yEnd, out.height));
}

Picture ApplyOrientation(Picture picture, int orientation) {
  // Mirrors work in place: a large picture is not held twice for them.
  switch (orientation) {
    case 2:
      MirrorRowsInPlace(picture);
      return picture;
    case 3:
      MirrorRowsInPlace(picture);
      MirrorColumnsInPlace(picture);
      return picture;
    case 4:
      MirrorColumnsInPlace(picture);
      return picture;
    case 5:  // transpose: the main diagonal
      return TurnSides(picture, false, false);
    case 6:
      return RotateClockwise(picture);
    case 7:  // transverse: the other diagonal
      return TurnSides(picture, true, true);
    case 8:
      return RotateCounterClockwise(picture);
    default:
      return picture;
  }
}

}  // namespace quillobe
