// The stretcher of a picture whose stored rows are shown as rows (EXIF
// orientations 1 to 4): each source row is resampled horizontally once,
// for the visible columns only, into 16-bit values with 8 fractional bits,
// and the vertical pass accumulates those rows into destination rows as the
// source rows come. The drivers (the streamed stretch, its workers, its
// bands) feed it rows and take its finished rows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "image/Picture.h"
#include "image/PlannedFaults.h"
#include "image/StretchKernels.h"
#include "image/StretchPlan.h"

namespace quillobe::halftone {

// Resamples source rows horizontally. With a few taps, the source pixel of
// each tap of every visible column is first gathered into a contiguous row,
// so the weighted sum runs over plain arrays in 16-bit lanes.
class RowResampler {
 public:
  RowResampler(const AxisPlan& plan, int32_t srcWidth, size_t padded)
      : plan_(plan), taps_(static_cast<size_t>(plan.taps)), padded_(padded) {
    if (plan.taps > kMaxGatheredTaps) return;
    const size_t count = plan.Count();
    // Columns whose taps all end before the row's last pixel may copy four
    // bytes at a time without reading past the row.
    while (wideColumns_ < count && plan.start[wideColumns_] + plan.taps < srcWidth) {
      ++wideColumns_;
    }
    contiguous_ = taps_ == 1;
    for (size_t c = 1; c < count && contiguous_; ++c) {
      contiguous_ = plan.start[c] == plan.start[0] + static_cast<int32_t>(c);
    }
    gathered_.assign(kMaxGatheredTaps * GatheredStride(), 0);
    weights_.assign(kMaxGatheredTaps * padded, 0);
    for (size_t k = 0; k < taps_; ++k) {
      uint16_t* w = weights_.data() + k * padded;
      for (size_t c = 0; c < count; ++c) {
        w[3 * c] = w[3 * c + 1] = w[3 * c + 2] = plan.weight[c * taps_ + k];
      }
    }
  }

  // src: one source row; out: the visible columns' values, kRowBits
  // fractional bits, zero up to the padded length.
  void Resample(const uint8_t* src, uint16_t* out) {
    switch (taps_) {
      case 1:
        Gather<1>(src);
        return Sum<1>(out);
      case 2:
        Gather<2>(src);
        return Sum<2>(out);
      case 3:
        Gather<3>(src);
        return Sum<3>(out);
      case 4:
        Gather<4>(src);
        return Sum<4>(out);
      default:
        return SumManyTaps(src, out);
    }
  }

 private:
  // Room for the four-byte copies to run one byte past the last column.
  size_t GatheredStride() const { return padded_ + 4; }

  template <size_t kTaps>
  void Gather(const uint8_t* __restrict src) {
    const size_t count = plan_.Count();
    uint8_t* __restrict g0 = gathered_.data();
    if (contiguous_) {
      // One tap per column, in order: the row itself.
      std::memcpy(g0, src + static_cast<size_t>(plan_.start[0]) * 3, count * 3);
      return;
    }
    uint8_t* __restrict g1 = g0 + GatheredStride();
    uint8_t* __restrict g2 = g1 + GatheredStride();
    uint8_t* __restrict g3 = g2 + GatheredStride();
    const int32_t* __restrict start = plan_.start.data();
    auto copy = [&](size_t c, size_t n) {
      const uint8_t* p = src + static_cast<size_t>(start[c]) * 3;
      std::memcpy(g0 + 3 * c, p, n);
      if constexpr (kTaps > 1) std::memcpy(g1 + 3 * c, p + 3, n);
      if constexpr (kTaps > 2) std::memcpy(g2 + 3 * c, p + 6, n);
      if constexpr (kTaps > 3) std::memcpy(g3 + 3 * c, p + 9, n);
    };
    const size_t wide = wideColumns_;
    size_t c = 0;
    for (; c < wide; ++c) copy(c, 4);
    for (; c < count; ++c) copy(c, 3);
  }

  template <size_t kTaps>
  void Sum(uint16_t* out) const {
    Active().sum[kTaps - 1](gathered_.data(), GatheredStride(), weights_.data(), padded_, out);
  }

  // Many taps (a strong shrink): straight from the row, in kOne units,
  // since steps of 1/kRowOne would leave whole source pixels out.
  void SumManyTaps(const uint8_t* __restrict src, uint16_t* __restrict out) const {
    constexpr uint32_t kDrop = kWeightBits - kRowBits;
    constexpr uint32_t kHalf = 1u << (kDrop - 1);
    const size_t count = plan_.Count();
    for (size_t c = 0; c < count; ++c) {
      const uint8_t* p = src + static_cast<size_t>(plan_.start[c]) * 3;
      const uint16_t* w = plan_.weight.data() + c * taps_;
      uint32_t b = 0, g = 0, r = 0;
      for (size_t k = 0; k < taps_; ++k, p += 3) {
        b += uint32_t{p[0]} * w[k];
        g += uint32_t{p[1]} * w[k];
        r += uint32_t{p[2]} * w[k];
      }
      out[3 * c] = static_cast<uint16_t>((b + kHalf) >> kDrop);
      out[3 * c + 1] = static_cast<uint16_t>((g + kHalf) >> kDrop);
      out[3 * c + 2] = static_cast<uint16_t>((r + kHalf) >> kDrop);
    }
  }

  const AxisPlan& plan_;
  size_t taps_;
  size_t padded_;
  size_t wideColumns_ = 0;
  bool contiguous_ = false;
  std::vector<uint8_t> gathered_;  // kMaxGatheredTaps rows of GatheredStride() bytes
  std::vector<uint16_t> weights_;  // kMaxGatheredTaps rows of padded_ weights, one per byte
};

// A held destination's rows, `stride` bytes apart: at once where `emit`
// takes them so, else one by one.
template <class Emit>
PictureError EmitHeld(Emit& emit, int64_t y, size_t count, const uint8_t* bytes, size_t stride) {
  if constexpr (requires { emit.Held(y, count, bytes, stride); }) {
    return emit.Held(y, count, bytes, stride);
  } else {
    for (size_t i = 0; i < count; ++i) {
      if (PictureError e = emit(y + static_cast<int64_t>(i), bytes + i * stride);
          e != PictureError::None) {
        return e;
      }
    }
    return PictureError::None;
  }
}

// The stretch of the visible part, fed one source row at a time in order.
// Each finished destination row goes to emit(canvasY, bytes), in order;
// bytes are the visible columns' BGR.
//
// A picture stored upside down (EXIF orientations 3 and 4) is stretched
// from its rows as stored: stored row j is shown row srcHeight - 1 - j
// (mirrored too, for 3). The sums are those of the picture turned first,
// added in the other order; the destination rows are made bottom up, held,
// and emitted top to bottom once the last is made.
//
// A stretcher may make only some of the visible columns (a strip: see
// SliceColumns), so that several share one stretch.
class Stretcher {
 public:
  Stretcher(int32_t srcWidth, int32_t srcHeight, DestRect dest, const Visible& vis,
            bool upsideDown = false, bool mirrored = false)
      : Stretcher(srcWidth, srcHeight,
                  PlanColumns(srcWidth, dest.width, vis.x0 - dest.x, vis.x1 - vis.x0),
                  PlanAxis(srcHeight, dest.height, vis.y0 - dest.y, vis.y1 - vis.y0, kOne), vis.y0,
                  upsideDown, mirrored) {}
  // Upside down, the rows are made `into` memory of the caller's where
  // given (RowBytes() apart), else into its own.
  Stretcher(int32_t srcWidth, int32_t srcHeight, AxisPlan cols, AxisPlan rows, int64_t y0,
            bool upsideDown, bool mirrored, uint8_t* into = nullptr)
      : cols_(std::move(cols)),
        rows_(std::move(rows)),
        y0_(y0),
        srcWidth_(srcWidth),
        srcHeight_(srcHeight),
        upsideDown_(upsideDown),
        padded_(RoundUpToBlock(cols_.Count() * 3)),
        horizontal_(cols_, srcWidth, padded_),
        line_(2 * padded_, 0),
        acc_(rows_.shrinks ? 2 * padded_ : 0, 0),
        out_(upsideDown ? 0 : padded_),
        mirrored_(mirrored ? static_cast<size_t>(srcWidth) * 3 : 0),
        block_(upsideDown && into == nullptr ? rows_.Count() * padded_ : 0),
        into_(into != nullptr ? into : block_.data()),
        up_(rows_.Count()) {
    if (stretchMemoryFault.Fails()) throw std::bad_alloc();
    // The source columns the taps read (the four-byte copies one byte past
    // them): only these of a mirrored row are mirrored.
    readFirst_ = static_cast<size_t>(cols_.start.front());
    readEnd_ = std::min(static_cast<size_t>(cols_.start.back() + cols_.taps) + 1,
                        static_cast<size_t>(srcWidth));
  }
  // horizontal_ refers to cols_.
  Stretcher(const Stretcher&) = delete;
  Stretcher& operator=(const Stretcher&) = delete;

  size_t SegmentBytes() const { return cols_.Count() * 3; }
  // How far apart held rows lie.
  static size_t RowBytes(size_t columns) { return RoundUpToBlock(columns * 3); }
  // The source rows the visible destination rows are made from.
  int32_t FirstRow() const { return rows_.first.front(); }
  int32_t LastRow() const { return rows_.last.back(); }

  template <class Emit>
  PictureError Take(int32_t stored, const uint8_t* src, Emit&& emit) {
    const int32_t j = upsideDown_ ? srcHeight_ - 1 - stored : stored;
    // Rows outside [first, last] of every visible destination row are read
    // and dropped.
    if (j < rows_.first.front() || j > rows_.last.back()) return PictureError::None;
    if (!mirrored_.empty()) {
      const uint8_t* from = src + (static_cast<size_t>(srcWidth_) - readFirst_) * 3;
      for (size_t x = readFirst_; x < readEnd_; ++x) {
        from -= 3;
        std::memcpy(mirrored_.data() + x * 3, from, 3);
      }
      src = mirrored_.data();
    }
    // Two resampled rows: the two an enlarging row interpolates between,
    // or the row being added into the (at most two) averages it is part of.
    uint16_t* h = line_.data() + static_cast<size_t>(j & 1) * padded_;
    horizontal_.Resample(src, h);
    if (upsideDown_) return TakeUpward(j, h, emit);
    const size_t outRows = rows_.Count();
    if (rows_.shrinks) {
      for (size_t i = next_; i < outRows && rows_.first[i] <= j; ++i) {
        if (j <= rows_.last[i]) Active().accumulate(Sum(i), h, Weight(i, j), padded_);
      }
    }
    for (; next_ < outRows && rows_.last[next_] <= j; ++next_) {
      Make(next_, out_.data());
      if (PictureError e = emit(y0_ + static_cast<int64_t>(next_), out_.data());
          e != PictureError::None) {
        return e;
      }
    }
    return PictureError::None;
  }

 private:
  uint32_t* Sum(size_t i) { return acc_.data() + (i & 1) * padded_; }
  uint32_t Weight(size_t i, int32_t j) const {
    return rows_
        .weight[i * static_cast<size_t>(rows_.taps) + static_cast<size_t>(j - rows_.start[i])];
  }

  // Destination row i, from its sum or from the two rows it lies between.
  void Make(size_t i, uint8_t* out) {
    if (rows_.shrinks) return Active().finish(Sum(i), out, padded_);
    const auto taps = static_cast<size_t>(rows_.taps);
    const int32_t s = rows_.start[i];
    const uint32_t w0 = rows_.weight[i * taps];
    const uint32_t w1 = taps > 1 ? rows_.weight[i * taps + 1] : 0;
    const uint16_t* a = line_.data() + static_cast<size_t>(s & 1) * padded_;
    const uint16_t* b = line_.data() + static_cast<size_t>((s + 1) & 1) * padded_;
    Active().blend(a, w0, b, w1, out, padded_);
  }

  // Shown row j, coming after the rows below it: a destination row is made
  // once its first source row has come.
  template <class Emit>
  PictureError TakeUpward(int32_t j, const uint16_t* h, Emit& emit) {
    if (rows_.shrinks) {
      for (size_t i = up_; i-- > 0 && rows_.last[i] >= j;) {
        if (j >= rows_.first[i]) Active().accumulate(Sum(i), h, Weight(i, j), padded_);
      }
    }
    for (; up_ > 0 && rows_.first[up_ - 1] >= j; --up_) {
      Make(up_ - 1, into_ + (up_ - 1) * padded_);
    }
    if (up_ > 0) return PictureError::None;
    return EmitHeld(emit, y0_, rows_.Count(), into_, padded_);
  }

  AxisPlan cols_;
  AxisPlan rows_;
  int64_t y0_;
  int32_t srcWidth_, srcHeight_;
  bool upsideDown_;
  size_t padded_;
  RowResampler horizontal_;
  std::vector<uint16_t> line_;
  std::vector<uint32_t> acc_;
  std::vector<uint8_t> out_;
  std::vector<uint8_t> mirrored_;  // a stored row, mirrored
  std::vector<uint8_t> block_;     // upside down: the visible destination, padded rows
  uint8_t* into_;                  // where those rows are made
  size_t next_ = 0;                // the next destination row to emit
  size_t up_;                      // upside down: the destination rows [0, up_) are still to make
  size_t readFirst_ = 0, readEnd_ = 0;
};

}  // namespace quillobe::halftone
