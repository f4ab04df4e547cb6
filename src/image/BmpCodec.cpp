// Our own BMP reader and writer.
//
// The reader checks every header field before it allocates and never reads
// outside the file. Uncompressed rows are fetched one Read per row at their
// own offset, so a bottom-up file is served top to bottom without holding the
// image. RLE streams are scanned once at open (which validates them and notes
// where each row's commands lie) and each row is decoded again from its own
// bytes when asked for, so a tiny file that claims a huge RLE picture costs
// no more memory than a table of rows.
//
// Choices for damaged files:
// - biClrUsed above 2^bits is clamped to 2^bits; the palette is further
//   limited to the bytes between the headers and the pixel data.
// - A palette index past the palette makes the picture Corrupt.
// - RLE: pixels the stream never writes are palette index 0; a run past the
//   row end, a pixel past the last row, a delta past the row end or a stream
//   that ends before the end-of-bitmap mark (or the last row) is Corrupt.
//   biSizeImage is not trusted: the stream runs to its end mark or the file end.
// - Uncompressed: the file must hold every row (the last row's padding may be
//   missing); checked at open, and a row that still comes up short is Corrupt.
// - Bit counts the format never defines (0, 7, ...) are Corrupt; 2 and 64,
//   which some writers use, are Unsupported, as are OS/2 2.x headers and
//   JPEG/PNG inside a BMP.
//
// The writer makes 24-bit bottom-up files with a BITMAPINFOHEADER.
#include "image/BmpCodec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <new>

namespace quillobe {
namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kV2HeaderSize = 52;
constexpr uint32_t kV3HeaderSize = 56;
constexpr uint32_t kOs2HeaderSize = 64;
constexpr uint32_t kV4HeaderSize = 108;
constexpr uint32_t kV5HeaderSize = 124;
// Everything a header and its masks can occupy: read in one call.
constexpr uint32_t kHeadBytes = kFileHeaderSize + kV5HeaderSize + 16;

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

constexpr int32_t kPixelsPerMetre = 2835;  // 72 dpi
constexpr size_t kScanChunk = 64 * 1024;
constexpr uint64_t kUnknownPosition = std::numeric_limits<uint64_t>::max();

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }

void PutU16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v) {
  PutU16(p, v);
  PutU16(p + 2, v >> 16);
}

// Reads exactly n bytes: Corrupt when the file ends first (it is shorter
// than its headers say), ReadFailed on an I/O error.
PictureError ReadFully(InputFile& file, void* buffer, size_t n) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (n > 0) {
    int64_t got = file.Read(out, n);
    if (got < 0) return PictureError::ReadFailed;
    if (got == 0) return PictureError::Corrupt;
    out += got;
    n -= static_cast<size_t>(got);
  }
  return PictureError::None;
}

// Reads up to n bytes from the start of the file; returns the count or -1.
int64_t ReadHead(InputFile& file, uint8_t* buffer, size_t n) {
  if (!file.Seek(0)) return -1;
  size_t total = 0;
  while (total < n) {
    int64_t got = file.Read(buffer + total, n - total);
    if (got < 0) return -1;
    if (got == 0) break;
    total += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(total);
}

// One colour channel of a bit-field pixel, scaled from its own width to 8
// bits to the nearest value (a 5-bit 31 is 255, a 10-bit 512 is 128).
class Channel {
 public:
  void Init(uint32_t mask) {
    mask_ = mask;
    shift_ = std::countr_zero(mask);
    max_ = mask >> shift_;
    lut_.clear();
    if (max_ <= 0xFFFF) {
      lut_.resize(size_t{max_} + 1);
      for (uint32_t v = 0; v <= max_; ++v) lut_[v] = Slow(v);
    }
  }
  // Channels of up to 16 bits (all of a 16-bit pixel) scale by table.
  bool HasTable() const { return !lut_.empty(); }
  uint32_t ByTable(uint32_t pixel) const { return lut_[(pixel & mask_) >> shift_]; }
  uint32_t Scale(uint32_t pixel) const {
    return HasTable() ? ByTable(pixel) : Slow((pixel & mask_) >> shift_);
  }

 private:
  uint8_t Slow(uint32_t v) const {
    return static_cast<uint8_t>((uint64_t{v} * 510 + max_) / (uint64_t{max_} * 2));
  }
  uint32_t mask_ = 0, max_ = 1;
  int shift_ = 0;
  std::vector<uint8_t> lut_;
};

// Writes a row of BGR pixels given as 0x00RRGGBB: four bytes a store, the
// spare byte overwritten by the next pixel, the last pixel exactly three.
static_assert(std::endian::native == std::endian::little);
template <class Pixel>
void EmitRow(uint8_t* out, int32_t width, Pixel pixel) {
  int32_t x = 0;
  for (; x + 1 < width; ++x, out += 3) {
    const uint32_t v = pixel(x);
    std::memcpy(out, &v, 4);
  }
  const uint32_t v = pixel(x);
  std::memcpy(out, &v, 3);
}

bool MaskContiguous(uint32_t mask) {
  uint64_t v = uint64_t{mask} >> std::countr_zero(mask);
  return ((v + 1) & v) == 0;
}

// Everything the row decoders need, all checked.
struct BmpLayout {
  int32_t width = 0;
  int32_t height = 0;  // always positive
  bool topDown = false;
  uint16_t bitCount = 0;
  uint32_t compression = kBiRgb;
  uint64_t fileSize = 0;
  uint64_t pixelOffset = 0;
  uint64_t stride = 0;     // stored row, padded to 4 bytes
  uint64_t rowBytes = 0;   // stored row without padding
  uint32_t masks[3] = {};  // red, green, blue
  int paletteCount = 0;
  // Always 256 entries (unused ones black), so a lookup never leaves it.
  std::array<Bgr, 256> palette{};
};

PictureError CheckMasks(const uint32_t masks[3], uint16_t bitCount) {
  uint32_t seen = 0;
  for (int i = 0; i < 3; ++i) {
    uint32_t m = masks[i];
    if (m == 0 || !MaskContiguous(m) || (m & seen) != 0) return PictureError::Corrupt;
    if (bitCount == 16 && (m >> 16) != 0) return PictureError::Corrupt;
    seen |= m;
  }
  return PictureError::None;
}

PictureError CheckBitCount(uint32_t compression, uint16_t bitCount) {
  switch (compression) {
    case kBiRgb:
      switch (bitCount) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
          return PictureError::None;
        case 2:
        case 64:
          return PictureError::Unsupported;
        default:
          return PictureError::Corrupt;
      }
    case kBiRle8:
      return bitCount == 8 ? PictureError::None : PictureError::Corrupt;
    case kBiRle4:
      return bitCount == 4 ? PictureError::None : PictureError::Corrupt;
    case kBiBitfields:
    case kBiAlphaBitfields:
      return bitCount == 16 || bitCount == 32 ? PictureError::None : PictureError::Corrupt;
    default:
      return PictureError::Unsupported;  // JPEG, PNG, CMYK and the unknown
  }
}

PictureError ReadLayout(InputFile& file, BmpLayout& layout) {
  uint8_t head[kHeadBytes] = {};
  const uint64_t fileSize = file.Size();
  int64_t got = ReadHead(file, head, sizeof head);
  if (got < 0) return PictureError::ReadFailed;
  if (!LooksLikeBmp(head, static_cast<size_t>(got))) return PictureError::NotAPicture;
  const auto have = static_cast<uint64_t>(got);
  if (have < kFileHeaderSize + 4) return PictureError::Corrupt;

  const uint32_t headerSize = U32(head + kFileHeaderSize);
  const bool core = headerSize == kCoreHeaderSize;
  switch (headerSize) {
    case kCoreHeaderSize:
    case kInfoHeaderSize:
    case kV2HeaderSize:
    case kV3HeaderSize:
    case kV4HeaderSize:
    case kV5HeaderSize:
      break;
    default:
      // OS/2 2.x headers run from 16 to 64 bytes.
      if (headerSize > kCoreHeaderSize && headerSize <= kOs2HeaderSize)
        return PictureError::Unsupported;
      return PictureError::Corrupt;
  }
  if (have < kFileHeaderSize + headerSize) return PictureError::Corrupt;

  const uint8_t* h = head + kFileHeaderSize;
  int64_t width, height;
  uint16_t planes, bitCount;
  uint32_t compression = kBiRgb, colorsUsed = 0;
  if (core) {
    width = U16(h + 4);
    height = U16(h + 6);
    planes = U16(h + 8);
    bitCount = U16(h + 10);
  } else {
    width = I32(h + 4);
    height = I32(h + 8);
    planes = U16(h + 12);
    bitCount = U16(h + 14);
    compression = U32(h + 16);
    colorsUsed = U32(h + 32);
  }
  if (planes != 1) return PictureError::Corrupt;
  if (PictureError e = CheckBitCount(compression, bitCount); e != PictureError::None) return e;
  // A top-down height must have a positive counterpart.
  if (height == std::numeric_limits<int32_t>::min()) return PictureError::Corrupt;
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (width <= 0 || height <= 0) return PictureError::Corrupt;
  const bool rle = compression == kBiRle8 || compression == kBiRle4;
  if (rle && topDown) return PictureError::Corrupt;  // RLE is defined bottom-up only
  if (!PictureSizeAllowed(width, height)) return PictureError::TooLarge;

  layout.width = static_cast<int32_t>(width);
  layout.height = static_cast<int32_t>(height);
  layout.topDown = topDown;
  layout.bitCount = bitCount;
  layout.compression = compression;
  layout.fileSize = fileSize;

  uint64_t headersEnd = kFileHeaderSize + headerSize;
  if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
    // After a 40-byte header the masks follow it; longer headers hold them.
    if (headerSize == kInfoHeaderSize) headersEnd += compression == kBiBitfields ? 12 : 16;
    if (have < headersEnd) return PictureError::Corrupt;
    for (int i = 0; i < 3; ++i) layout.masks[i] = U32(head + kFileHeaderSize + 40 + 4 * i);
  } else if (bitCount == 16) {
    layout.masks[0] = 0x7C00;
    layout.masks[1] = 0x03E0;
    layout.masks[2] = 0x001F;
  } else if (bitCount == 32) {
    layout.masks[0] = 0xFF0000;
    layout.masks[1] = 0x00FF00;
    layout.masks[2] = 0x0000FF;
  }
  if (bitCount == 16 || bitCount == 32) {
    if (PictureError e = CheckMasks(layout.masks, bitCount); e != PictureError::None) return e;
  }

  layout.pixelOffset = U32(head + 10);
  if (layout.pixelOffset < headersEnd || layout.pixelOffset >= fileSize) {
    return PictureError::Corrupt;
  }

  if (bitCount <= 8) {
    const uint64_t entrySize = core ? 3 : 4;
    const uint64_t maxEntries = uint64_t{1} << bitCount;
    uint64_t count = colorsUsed == 0 ? maxEntries : std::min<uint64_t>(colorsUsed, maxEntries);
    count = std::min(count, (layout.pixelOffset - headersEnd) / entrySize);
    if (count == 0) return PictureError::Corrupt;
    uint8_t raw[256 * 4];
    if (!file.Seek(headersEnd)) return PictureError::Corrupt;
    if (PictureError e = ReadFully(file, raw, count * entrySize); e != PictureError::None) {
      return e;
    }
    for (uint64_t i = 0; i < count; ++i) {
      const uint8_t* p = raw + i * entrySize;
      layout.palette[i] = Bgr{p[0], p[1], p[2]};
    }
    layout.paletteCount = static_cast<int>(count);
  }

  if (!rle) {
    const uint64_t bits = static_cast<uint64_t>(width) * bitCount;
    layout.rowBytes = (bits + 7) / 8;
    layout.stride = (bits + 31) / 32 * 4;
    const uint64_t needed = layout.stride * static_cast<uint64_t>(height - 1) + layout.rowBytes;
    if (needed > fileSize - layout.pixelOffset) return PictureError::Corrupt;
  }
  return PictureError::None;
}

// Where one stored row's RLE commands lie, and the column the first one
// starts at (a delta may enter a row part way along).
struct RleRowSpan {
  uint64_t begin = 0, end = 0;
  int32_t startX = 0;
};

// Sequential reads through a buffer, for the one scan of an RLE stream.
class ScanReader {
 public:
  ScanReader(InputFile& file, uint64_t begin, uint64_t end)
      : file_(file),
        position_(begin),
        end_(end),
        buffer_(std::min<uint64_t>(kScanChunk, end - begin)) {}
  bool Next(uint8_t& byte) {
    if (at_ == filled_ && !Refill()) return false;
    byte = buffer_[at_++];
    return true;
  }
  uint64_t Position() const { return position_ - (filled_ - at_); }
  PictureError Error() const { return error_; }

 private:
  bool Refill() {
    if (position_ >= end_ || error_ != PictureError::None) return false;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer_.size(), end_ - position_));
    if (!file_.Seek(position_)) {
      error_ = PictureError::Corrupt;
      return false;
    }
    error_ = ReadFully(file_, buffer_.data(), n);
    if (error_ != PictureError::None) return false;
    position_ += n;
    at_ = 0;
    filled_ = n;
    return true;
  }
  InputFile& file_;
  uint64_t position_, end_;
  std::vector<uint8_t> buffer_;
  size_t at_ = 0, filled_ = 0;
  PictureError error_ = PictureError::None;
};

// Reads bytes of one row's span held in memory.
class SpanReader {
 public:
  SpanReader(const uint8_t* begin, const uint8_t* end) : p_(begin), end_(end) {}
  bool Next(uint8_t& byte) {
    if (p_ == end_) return false;
    byte = *p_++;
    return true;
  }
  bool AtEnd() const { return p_ == end_; }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// Decodes one run of pixels. For the scan `row` is null: only the indices
// are checked. Returns false for an index past the palette or a missing byte.
template <class Reader>
bool DecodeRun(Reader& in, bool rle4, uint8_t count, uint8_t value, bool absolute, int paletteCount,
               uint8_t* row) {
  uint8_t maxIndex = 0;
  if (!absolute) {
    const uint8_t a = rle4 ? static_cast<uint8_t>(value >> 4) : value;
    const uint8_t b = rle4 ? static_cast<uint8_t>(value & 0x0F) : value;
    maxIndex = count > 1 ? std::max(a, b) : a;
    if (row != nullptr) {
      for (int i = 0; i < count; ++i) row[i] = (i & 1) ? b : a;
    }
  } else {
    const int bytes = rle4 ? (count + 1) / 2 : count;
    int x = 0;
    for (int i = 0; i < bytes; ++i) {
      uint8_t v;
      if (!in.Next(v)) return false;
      if (rle4) {
        const uint8_t hi = static_cast<uint8_t>(v >> 4), lo = static_cast<uint8_t>(v & 0x0F);
        maxIndex = std::max(maxIndex, hi);
        if (row != nullptr) row[x] = hi;
        ++x;
        if (x < count) {
          maxIndex = std::max(maxIndex, lo);
          if (row != nullptr) row[x] = lo;
          ++x;
        }
      } else {
        maxIndex = std::max(maxIndex, v);
        if (row != nullptr) row[x] = v;
        ++x;
      }
    }
    uint8_t pad;
    if ((bytes & 1) && !in.Next(pad)) return false;  // runs keep 16-bit alignment
  }
  return maxIndex < paletteCount;
}

// Walks the whole stream once: validates it and records each row's span.
PictureError ScanRle(InputFile& file, const BmpLayout& layout, std::vector<RleRowSpan>& spans) {
  const bool rle4 = layout.compression == kBiRle4;
  const int64_t width = layout.width, height = layout.height;
  spans.assign(static_cast<size_t>(height), RleRowSpan{});
  ScanReader in(file, layout.pixelOffset, layout.fileSize);
  int64_t x = 0, y = 0;
  auto enterRow = [&] {
    if (y < height)
      spans[static_cast<size_t>(y)] = {in.Position(), in.Position(), static_cast<int32_t>(x)};
  };
  auto leaveRow = [&](uint64_t at) {
    if (y < height) spans[static_cast<size_t>(y)].end = at;
  };
  auto broken = [&] {
    return in.Error() != PictureError::None ? in.Error() : PictureError::Corrupt;
  };
  enterRow();
  for (;;) {
    const uint64_t commandAt = in.Position();
    uint8_t a, b;
    if (!in.Next(a)) {
      if (in.Error() == PictureError::None && y >= height) return PictureError::None;
      return broken();
    }
    if (!in.Next(b)) return broken();
    if (a > 0 || b >= 3) {
      const bool absolute = a == 0;
      const uint8_t count = absolute ? b : a;
      if (y >= height || x + count > width) return PictureError::Corrupt;
      if (!DecodeRun(in, rle4, count, b, absolute, layout.paletteCount, nullptr)) return broken();
      x += count;
    } else if (b == 0) {  // end of line
      leaveRow(commandAt);
      y = std::min(y + 1, height);
      x = 0;
      enterRow();
    } else if (b == 1) {  // end of bitmap
      leaveRow(commandAt);
      return PictureError::None;
    } else {  // delta
      uint8_t dx, dy;
      if (!in.Next(dx) || !in.Next(dy)) return broken();
      if (x + dx > width) return PictureError::Corrupt;
      x += dx;
      if (dy > 0) {
        leaveRow(commandAt);
        y = std::min(y + dy, height);
        enterRow();
      }
    }
  }
}

class BmpRowSource final : public RowSource {
 public:
  BmpRowSource(std::unique_ptr<InputFile> file, const BmpLayout& layout,
               std::vector<RleRowSpan> spans)
      : file_(std::move(file)), layout_(layout), spans_(std::move(spans)) {
    rle_ = layout_.compression == kBiRle8 || layout_.compression == kBiRle4;
    if (layout_.bitCount <= 8) indices_.resize(static_cast<size_t>(layout_.width));
    if (!rle_ && layout_.bitCount != 24) raw_.resize(static_cast<size_t>(layout_.rowBytes));
    if (layout_.bitCount == 16 || layout_.bitCount == 32) {
      plainBgrx_ =
          layout_.masks[0] == 0xFF0000 && layout_.masks[1] == 0xFF00 && layout_.masks[2] == 0xFF;
      for (int i = 0; i < 3; ++i) channels_[i].Init(layout_.masks[i]);
      tables_ = channels_[0].HasTable() && channels_[1].HasTable() && channels_[2].HasTable();
    }
    for (size_t i = 0; i < palette_.size(); ++i) {
      const Bgr c = layout_.palette[i];
      palette_[i] = c.b | uint32_t{c.g} << 8 | uint32_t{c.r} << 16;
    }
  }

  int32_t Width() const override { return layout_.width; }
  int32_t Height() const override { return layout_.height; }
  bool QuickRows() const override { return true; }

  PictureError ReadRow(uint8_t* bgr) override {
    if (error_ != PictureError::None) return error_;
    if (next_ >= layout_.height) return error_ = PictureError::Corrupt;
    const int32_t stored = layout_.topDown ? next_ : layout_.height - 1 - next_;
    PictureError e = rle_ ? ReadRleRow(stored, bgr) : ReadPlainRow(stored, bgr);
    if (e != PictureError::None) {
      error_ = e;
      return e;
    }
    ++next_;
    return PictureError::None;
  }

 private:
  PictureError ReadAt(uint64_t offset, void* buffer, size_t n) {
    if (offset != position_ && !file_->Seek(offset)) {
      position_ = kUnknownPosition;
      return PictureError::Corrupt;
    }
    PictureError e = ReadFully(*file_, buffer, n);
    position_ = e == PictureError::None ? offset + n : kUnknownPosition;
    return e;
  }

  // Stored rows come from the file a band at a time, one read for many;
  // where a band cannot be read whole (a file cut short, say), row by row
  // from there on, so every row that is there still comes.
  PictureError ReadStoredRow(int32_t stored, uint8_t* out) {
    const size_t n = static_cast<size_t>(layout_.rowBytes);
    if (!bandsFailed_ && (stored < bandFirst_ || stored >= bandFirst_ + bandCount_)) {
      FillBand(stored);
    }
    if (!bandsFailed_) {
      std::memcpy(out, band_.data() + static_cast<size_t>(stored - bandFirst_) * layout_.stride, n);
      return PictureError::None;
    }
    return ReadAt(layout_.pixelOffset + layout_.stride * static_cast<uint64_t>(stored), out, n);
  }

  void FillBand(int32_t stored) {
    const auto rows = static_cast<int32_t>(std::clamp<uint64_t>(
        kBandBytes / layout_.stride, 1, static_cast<uint64_t>(layout_.height)));
    // The band runs the way the rows are asked for: down the file for a
    // top-down bitmap, up it for a bottom-up one.
    const int32_t first = layout_.topDown ? stored : std::max(0, stored - rows + 1);
    const int32_t count =
        layout_.topDown ? std::min(rows, layout_.height - stored) : stored - first + 1;
    band_.resize(static_cast<size_t>(count) * layout_.stride);
    if (ReadAt(layout_.pixelOffset + layout_.stride * static_cast<uint64_t>(first), band_.data(),
               band_.size()) != PictureError::None) {
      bandsFailed_ = true;
      band_ = {};
      return;
    }
    bandFirst_ = first;
    bandCount_ = count;
  }

  PictureError ReadPlainRow(int32_t stored, uint8_t* bgr) {
    if (layout_.bitCount == 24) return ReadStoredRow(stored, bgr);
    if (PictureError e = ReadStoredRow(stored, raw_.data()); e != PictureError::None) return e;
    const uint8_t* src = raw_.data();
    const int32_t w = layout_.width;
    switch (layout_.bitCount) {
      case 1:
        for (int32_t x = 0; x < w; ++x) indices_[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
        break;
      case 4:
        for (int32_t x = 0; x < w; ++x) {
          indices_[x] = static_cast<uint8_t>((x & 1) ? src[x >> 1] & 0x0F : src[x >> 1] >> 4);
        }
        break;
      case 8:
        return MapIndices(src, bgr);
      case 16:
        EmitRow(bgr, w, [&](int32_t x) { return ByTables(U16(src + 2 * x)); });
        return PictureError::None;
      case 32:
        if (plainBgrx_) {
          EmitRow(bgr, w, [&](int32_t x) { return U32(src + 4 * x); });
        } else if (tables_) {
          EmitRow(bgr, w, [&](int32_t x) { return ByTables(U32(src + 4 * x)); });
        } else {
          EmitRow(bgr, w, [&](int32_t x) {
            const uint32_t v = U32(src + 4 * x);
            return channels_[2].Scale(v) | channels_[1].Scale(v) << 8 | channels_[0].Scale(v) << 16;
          });
        }
        return PictureError::None;
    }
    return MapIndices(indices_.data(), bgr);
  }

  PictureError ReadRleRow(int32_t stored, uint8_t* bgr) {
    std::fill(indices_.begin(), indices_.end(), uint8_t{0});
    const RleRowSpan& span = spans_[static_cast<size_t>(stored)];
    if (span.end > span.begin) {
      // The scan validated these bytes, but the file may have changed since:
      // every check is made again.
      raw_.resize(static_cast<size_t>(span.end - span.begin));
      if (PictureError e = ReadAt(span.begin, raw_.data(), raw_.size()); e != PictureError::None) {
        return e;
      }
      const bool rle4 = layout_.compression == kBiRle4;
      SpanReader in(raw_.data(), raw_.data() + raw_.size());
      int64_t x = span.startX;
      while (!in.AtEnd()) {
        uint8_t a, b;
        if (!in.Next(a) || !in.Next(b)) return PictureError::Corrupt;
        if (a > 0 || b >= 3) {
          const bool absolute = a == 0;
          const uint8_t count = absolute ? b : a;
          if (x + count > layout_.width) return PictureError::Corrupt;
          if (!DecodeRun(in, rle4, count, b, absolute, layout_.paletteCount, indices_.data() + x)) {
            return PictureError::Corrupt;
          }
          x += count;
        } else if (b == 2) {
          uint8_t dx, dy;
          if (!in.Next(dx) || !in.Next(dy) || dy != 0 || x + dx > layout_.width) {
            return PictureError::Corrupt;
          }
          x += dx;
        } else {
          return PictureError::Corrupt;  // a row change inside a row's span
        }
      }
    }
    return MapIndices(indices_.data(), bgr);
  }

  uint32_t ByTables(uint32_t v) const {
    return channels_[2].ByTable(v) | channels_[1].ByTable(v) << 8 | channels_[0].ByTable(v) << 16;
  }

  PictureError MapIndices(const uint8_t* indices, uint8_t* bgr) {
    uint8_t maxIndex = 0;
    EmitRow(bgr, layout_.width, [&](int32_t x) {
      const uint8_t i = indices[x];
      maxIndex = std::max(maxIndex, i);
      return palette_[i];
    });
    return maxIndex < layout_.paletteCount ? PictureError::None : PictureError::Corrupt;
  }

  std::unique_ptr<InputFile> file_;
  BmpLayout layout_;
  std::vector<RleRowSpan> spans_;  // empty for an uncompressed file
  std::vector<uint8_t> raw_;       // one stored row, or one RLE row span
  // A band of stored rows, whole (padding included), bandFirst_ the first.
  static constexpr uint64_t kBandBytes = uint64_t{1} << 20;
  std::vector<uint8_t> band_;
  int32_t bandFirst_ = 0;
  int32_t bandCount_ = 0;
  bool bandsFailed_ = false;
  std::vector<uint8_t> indices_;         // palette indices of one row
  Channel channels_[3];                  // red, green, blue
  std::array<uint32_t, 256> palette_{};  // 0x00RRGGBB
  bool plainBgrx_ = false;
  bool tables_ = false;
  bool rle_ = false;
  uint64_t position_ = kUnknownPosition;
  int32_t next_ = 0;
  PictureError error_ = PictureError::None;
};

}  // namespace

bool LooksLikeBmp(const uint8_t* head, size_t n) {
  return n >= 2 && head[0] == 'B' && head[1] == 'M';
}

PictureError OpenBmp(std::unique_ptr<InputFile> file, std::unique_ptr<RowSource>& rows) {
  if (!file) return PictureError::NotFound;
  BmpLayout layout;
  if (PictureError e = ReadLayout(*file, layout); e != PictureError::None) return e;
  std::vector<RleRowSpan> spans;
  if (layout.compression == kBiRle8 || layout.compression == kBiRle4) {
    if (PictureError e = ScanRle(*file, layout, spans); e != PictureError::None) return e;
  }
  auto source = std::make_unique<BmpRowSource>(std::move(file), layout, std::move(spans));
  rows = std::move(source);
  return PictureError::None;
}

namespace {
constexpr uint32_t kWriterHeaderSize = kFileHeaderSize + kInfoHeaderSize;

uint64_t WriterStride(int32_t width) { return (static_cast<uint64_t>(width) * 3 + 3) / 4 * 4; }
}  // namespace

BmpWriter::BmpWriter(OutputFile& out, int32_t width, int32_t height)
    : out_(out), width_(width), height_(height) {
  ok_ = PictureSizeAllowed(width, height);
  if (ok_) {
    constexpr uint64_t kBandBytes = 1 << 20;
    const uint64_t stride = WriterStride(width);
    // The band itself is made by the first row that comes alone: a writer
    // handed its rows at once (WriteRows) never needs it.
    bandRows_ = static_cast<int32_t>(std::clamp<uint64_t>(kBandBytes / stride, 1, height));
    written_.assign(static_cast<size_t>(height), false);
    out_.Reserve(kWriterHeaderSize + stride * static_cast<uint64_t>(height));
  }
}

bool BmpWriter::Flush() {
  if (bandCount_ == 0) return ok_;
  const uint64_t stride = WriterStride(width_);
  const int32_t bottom = bandFirst_ + bandCount_ - 1;
  const uint64_t offset = kWriterHeaderSize + stride * static_cast<uint64_t>(height_ - 1 - bottom);
  const size_t skip = static_cast<size_t>(stride) * static_cast<size_t>(bandRows_ - bandCount_);
  // A whole band is handed over, not copied.
  ok_ =
      ok_ && out_.Seek(offset) &&
      (skip == 0 ? out_.WriteTaking(band_) : out_.Write(band_.data() + skip, band_.size() - skip));
  bandCount_ = 0;
  return ok_;
}

PictureError BmpWriter::WriteRow(int32_t y, const uint8_t* bgr) {
  if (!ok_) return PictureError::WriteFailed;
  if (y < 0 || y >= height_ || bgr == nullptr) return PictureError::WriteFailed;
  if (bandCount_ > 0 && (y != bandFirst_ + bandCount_ || bandCount_ == bandRows_) && !Flush()) {
    return PictureError::WriteFailed;
  }
  if (bandCount_ == 0) bandFirst_ = y;
  const size_t stride = static_cast<size_t>(WriterStride(width_));
  if (band_.empty()) {
    try {
      band_.resize(stride * static_cast<size_t>(bandRows_));
    } catch (const std::bad_alloc&) {
      ok_ = false;
      return PictureError::TooLarge;
    }
  }
  const size_t bytes = static_cast<size_t>(width_) * 3;
  uint8_t* row = band_.data() + stride * static_cast<size_t>(bandRows_ - 1 - bandCount_);
  std::memcpy(row, bgr, bytes);
  // The band may be a buffer the file gave back: the padding is set each time.
  std::memset(row + bytes, 0, stride - bytes);
  ++bandCount_;
  if (!written_[static_cast<size_t>(y)]) {
    written_[static_cast<size_t>(y)] = true;
    ++rowsWritten_;
  }
  return PictureError::None;
}

PictureError BmpWriter::WriteRows(const Picture& picture, int32_t first, int32_t end) {
  if (!ok_) return PictureError::WriteFailed;
  if (picture.width != width_ || first < 0 || first > end || end > height_ ||
      end > picture.height || !Flush()) {
    return PictureError::WriteFailed;
  }
  if (first == end) return PictureError::None;
  static constexpr uint8_t kPadding[3] = {};
  const size_t bytes = static_cast<size_t>(width_) * 3;
  const size_t pad = static_cast<size_t>(WriterStride(width_)) - bytes;
  // In file order: the bottom row first.
  pieces_.clear();
  for (int32_t y = end - 1; y >= first; --y) {
    pieces_.emplace_back(picture.Row(y), bytes);
    if (pad != 0) pieces_.emplace_back(kPadding, pad);
  }
  const uint64_t offset =
      kWriterHeaderSize + WriterStride(width_) * static_cast<uint64_t>(height_ - end);
  ok_ = out_.Seek(offset) && out_.WriteGathered(pieces_);
  if (!ok_) return PictureError::WriteFailed;
  for (int32_t y = first; y < end; ++y) {
    if (!written_[static_cast<size_t>(y)]) {
      written_[static_cast<size_t>(y)] = true;
      ++rowsWritten_;
    }
  }
  return PictureError::None;
}

PictureError BmpWriter::Finish() {
  if (!Flush() || rowsWritten_ != height_) return PictureError::WriteFailed;
  // Within the caps the image is under 2^32 bytes, so the 32-bit fields hold it.
  const auto imageSize =
      static_cast<uint32_t>(WriterStride(width_) * static_cast<uint64_t>(height_));
  uint8_t h[kWriterHeaderSize] = {};
  h[0] = 'B';
  h[1] = 'M';
  PutU32(h + 2, kWriterHeaderSize + imageSize);
  PutU32(h + 10, kWriterHeaderSize);
  PutU32(h + 14, kInfoHeaderSize);
  PutU32(h + 18, static_cast<uint32_t>(width_));
  PutU32(h + 22, static_cast<uint32_t>(height_));  // positive: bottom-up
  PutU16(h + 26, 1);
  PutU16(h + 28, 24);
  PutU32(h + 30, kBiRgb);
  PutU32(h + 34, imageSize);
  PutU32(h + 38, kPixelsPerMetre);
  PutU32(h + 42, kPixelsPerMetre);
  if (!out_.Seek(0) || !out_.Write(h, sizeof h)) {
    ok_ = false;
    return PictureError::WriteFailed;
  }
  return PictureError::None;
}

PictureError WriteBmp(OutputFile& out, const Picture& picture) {
  BmpWriter writer(out, picture.width, picture.height);
  for (int32_t y = 0; y < picture.height; ++y) {
    if (PictureError e = writer.WriteRow(y, picture.Row(y)); e != PictureError::None) return e;
  }
  return writer.Finish();
}

}  // namespace quillobe
