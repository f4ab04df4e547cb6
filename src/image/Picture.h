// The one in-memory picture type and the row-stream interfaces that let a
// decoder feed a resampler or a writer without holding the whole source.
// Pixels are 24-bit BGR (the byte order of a BMP and of a Windows DIB),
// rows top to bottom, no padding.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "image/PixelBuffer.h"
#include "image/RowsInPlace.h"

namespace quillobe {

// Refused before any pixel buffer is allocated.
inline constexpr int32_t kMaxPictureSide = 32768;
inline constexpr int64_t kMaxPicturePixels = int64_t{1} << 27;

inline bool PictureSizeAllowed(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         width * height <= kMaxPicturePixels;
}

enum class PictureError {
  None,
  NotFound,     // no such file, or it cannot be opened
  ReadFailed,   // an I/O error while reading
  NotAPicture,  // not a format we read (a text file, an empty file, a folder)
  Corrupt,      // a known format, but damaged or truncated
  TooLarge,     // over kMaxPictureSide / kMaxPicturePixels
  Unsupported,  // a valid file using a variant we do not read
  WriteFailed,  // the output could not be written
};

struct Bgr {
  uint8_t b = 0, g = 0, r = 0;
  friend bool operator==(const Bgr&, const Bgr&) = default;
};

// The colour transparent parts of a picture are shown over, asked for only
// when a picture has such parts (the desktop's may take a process to read).
using MatteColour = std::function<Bgr()>;

// COLORREF layout: red in the low byte.
inline Bgr BgrFromColorRef(uint32_t colorRef) {
  return Bgr{static_cast<uint8_t>(colorRef >> 16), static_cast<uint8_t>(colorRef >> 8),
             static_cast<uint8_t>(colorRef)};
}

struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  PixelBuffer bgr;  // width * height * 3 bytes

  Picture() = default;
  Picture(int32_t w, int32_t h, Bgr fill = {}) : width(w), height(h) {
    bgr = PixelBuffer(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    if (fill == Bgr{}) return;  // zeroed already
    for (size_t i = 0; i < bgr.size(); i += 3) {
      bgr[i] = fill.b;
      bgr[i + 1] = fill.g;
      bgr[i + 2] = fill.r;
    }
  }
  // Black, in memory for a large picture kept a while (PixelBuffer::Held).
  static Picture Held(int32_t w, int32_t h) {
    Picture picture;
    picture.width = w;
    picture.height = h;
    picture.bgr = PixelBuffer::Held(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    return picture;
  }
  size_t Stride() const { return static_cast<size_t>(width) * 3; }
  uint8_t* Row(int32_t y) { return bgr.data() + Stride() * static_cast<size_t>(y); }
  const uint8_t* Row(int32_t y) const { return bgr.data() + Stride() * static_cast<size_t>(y); }
  Bgr At(int32_t x, int32_t y) const {
    const uint8_t* p = Row(y) + static_cast<size_t>(x) * 3;
    return Bgr{p[0], p[1], p[2]};
  }
  void Set(int32_t x, int32_t y, Bgr c) {
    uint8_t* p = Row(y) + static_cast<size_t>(x) * 3;
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
  }
  bool Empty() const { return width <= 0 || height <= 0; }
};

// The rows [first, end) of a picture.
struct RowBand {
  int32_t first = 0;
  int32_t end = 0;
  friend bool operator==(const RowBand&, const RowBand&) = default;
};

// Delivers a picture's rows top to bottom, one call per row, each row
// Width() * 3 bytes of BGR. After an error every later call fails too.
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  virtual PictureError ReadRow(uint8_t* bgr) = 0;
  // Asks the decoder to deliver the picture reduced by 2, 4 or 8 in each
  // direction (rounding up), before the first row is read. Returns false
  // when it cannot; Width() and Height() follow an accepted reduction.
  virtual bool ReduceBy(int /*denominator*/) { return false; }
  // True when rows come far faster than they are stretched (a plain bitmap,
  // not a decoder's work), so that sharing the stretch between threads pays.
  virtual bool QuickRows() const { return false; }
  // Reads every row into `picture` (Width() x Height()), before any row has
  // been read one by one. A decoder may fill several bands of rows at once
  // on threads of its own; `inPlace`, when given, is told as rows are done.
  virtual PictureError ReadInto(Picture& picture, RowsInPlace* inPlace);
  // Where reading the rows in several bands at once pays (a decoder that
  // can start part way down, on a large picture, with processors to spare),
  // the first rows of the bands it would read, ascending from 0 and sized
  // so that each band takes about as long; empty where it does not. Asked
  // before any row is read, after any reduction. `rowWork` is what the
  // band's thread does with each row besides reading it, as a share of the
  // reading (0 where another thread takes the rows).
  virtual std::vector<int32_t> BandStarts(double /*rowWork*/) { return {}; }
  // Opens one reader for each band (bands may overlap and need not follow
  // BandStarts, though its starts cost least). The readers may be read at
  // once, each on a thread of its own, and outlive this source; each gives
  // its band's rows in order (Width() the picture's, Height() the band's
  // row count). This source is then read no more. False, and nothing
  // changed, where it cannot.
  virtual bool OpenBands(std::span<const RowBand> /*bands*/,
                         std::vector<std::unique_ptr<RowSource>>& /*readers*/) {
    return false;
  }
};

// Serves rows of a picture held in memory; with `bands`, offers to be read
// in that many even bands (as a decoder that can would), so that tests can
// drive a banded reading.
class PictureRowSource final : public RowSource {
 public:
  explicit PictureRowSource(const Picture& picture, int bands = 0)
      : PictureRowSource(picture, RowBand{0, picture.height}, bands) {}
  int32_t Width() const override { return picture_.width; }
  int32_t Height() const override { return band_.end - band_.first; }
  bool QuickRows() const override { return bands_ == 0; }
  PictureError ReadRow(uint8_t* bgr) override {
    if (next_ >= band_.end) return PictureError::Corrupt;
    std::memcpy(bgr, picture_.Row(next_++), picture_.Stride());
    return PictureError::None;
  }
  std::vector<int32_t> BandStarts(double /*rowWork*/) override {
    std::vector<int32_t> starts;
    for (int k = 0; k < bands_; ++k) {
      const auto first = static_cast<int32_t>(int64_t{picture_.height} * k / bands_);
      if (starts.empty() || first > starts.back()) starts.push_back(first);
    }
    return starts;
  }
  bool OpenBands(std::span<const RowBand> bands,
                 std::vector<std::unique_ptr<RowSource>>& readers) override {
    if (bands_ == 0 || next_ != 0) return false;
    std::vector<std::unique_ptr<RowSource>> opened;
    for (const RowBand band : bands) {
      if (band.first < 0 || band.first >= band.end || band.end > picture_.height) return false;
      opened.push_back(std::unique_ptr<RowSource>(new PictureRowSource(picture_, band, 0)));
    }
    readers = std::move(opened);
    next_ = band_.end;
    return true;
  }

 private:
  PictureRowSource(const Picture& picture, RowBand band, int bands)
      : picture_(picture), band_(band), bands_(bands), next_(band.first) {}
  const Picture& picture_;
  RowBand band_;
  int bands_;
  int32_t next_;
};

// Takes rows top to bottom.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual PictureError WriteRow(int32_t y, const uint8_t* bgr) = 0;
  // Said before the first row by a writer that knows it: every row will be
  // `background` outside the columns [first, end). The rows still hold
  // those bytes; a sink may skip them.
  virtual void ExpectBackgroundOutside(int32_t /*first*/, int32_t /*end*/, Bgr /*background*/) {}
  // A sink that can take the picture's part of the canvas in blocks of
  // finished pixels before the rows (a stretch that holds its whole
  // destination finishes it a few columns at a time) says so. A block is
  // width x height pixels at canvas (x, y), its rows `stride` bytes apart.
  // Blocks, when any come, cover the columns ExpectBackgroundOutside named
  // on every row of the rectangle; the rows still all come, each after the
  // block that holds its part (blocks of lower rows may come between rows),
  // and the sink need not take those columns of them again.
  virtual bool TakesBlocks() const { return false; }
  virtual void WriteBlock(int32_t /*x*/, int32_t /*y*/, int32_t /*width*/, int32_t /*height*/,
                          const uint8_t* /*bgr*/, size_t /*stride*/) {}
};

class PictureRowSink final : public RowSink {
 public:
  explicit PictureRowSink(Picture& picture) : picture_(picture) {}
  PictureError WriteRow(int32_t y, const uint8_t* bgr) override {
    std::memcpy(picture_.Row(y), bgr, picture_.Stride());
    return PictureError::None;
  }

 private:
  Picture& picture_;
};

inline PictureError RowSource::ReadInto(Picture& picture, RowsInPlace* inPlace) {
  for (int32_t y = 0; y < picture.height; ++y) {
    if (PictureError e = ReadRow(picture.Row(y)); e != PictureError::None) return e;
    if (inPlace != nullptr) inPlace->Filled(0, y + 1);
  }
  return PictureError::None;
}

// Reads every row of a source into a picture.
inline PictureError ReadWholePicture(RowSource& source, Picture& out) {
  if (!PictureSizeAllowed(source.Width(), source.Height())) return PictureError::TooLarge;
  Picture picture(source.Width(), source.Height());
  if (PictureError e = source.ReadInto(picture, nullptr); e != PictureError::None) return e;
  out = std::move(picture);
  return PictureError::None;
}

}  // namespace quillobe
