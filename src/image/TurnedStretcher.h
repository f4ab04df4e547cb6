// The stretcher of a picture stored turned (EXIF orientations 5 to 8),
// from its rows as stored: the shown picture is never made, each stored
// row adding to the columns of the destination its column takes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "image/PixelBuffer.h"
#include "image/PlannedFaults.h"
#include "image/Resample.h"
#include "image/Stretcher.h"

namespace quillobe::halftone {

// The stretch of a picture stored turned (EXIF orientations 5 to 8): each
// stored row is a column of the picture shown, so the shown rows' horizontal
// sums grow column by column as the stored rows come, a destination column
// is finished once its last source column has come, and the visible
// destination is held until the last stored row. Every sum and rounding is
// Stretcher's, term for term, so the pixels are those of the turned picture
// stretched; only the picture is never turned.
//
// A destination column's sums lie along the shown rows (one column of
// values); the vertical pass wants them across, so the finished columns of
// each group of 16 are turned into rows of 48 lanes a few rows at a time,
// in a window that stays in the cache, and the group's destination rows are
// made from it. A sink that takes blocks gets each finished group at once,
// so that it need not wait for the held rows.
class TurnedStretcher {
 public:
  // Where a stretcher's destination columns go when several share one
  // held destination (bands of the stored rows, each on a thread of its
  // own): `bytes` is its first column's place in the first row, rows
  // `stride` bytes apart; blocks go to the sinks under `blockLock`, so that
  // they are never called from two threads at once.
  struct Shared {
    uint8_t* bytes = nullptr;
    size_t stride = 0;
    std::mutex* blockLock = nullptr;
  };

  // Stored row r is shown column r (5, 8) or the last but r (6, 7), running
  // down the shown rows (5, 6) or up them (7, 8).
  // Blocks go to `blocks` (or null), or to `held` (or null) in place.
  TurnedStretcher(int32_t storedWidth, int32_t storedHeight, int orientation, DestRect dest,
                  const Visible& vis, RowSink* blocks, HeldRowsSink* held)
      : TurnedStretcher(storedWidth, storedHeight, orientation,
                        PlanColumns(storedHeight, dest.width, vis.x0 - dest.x, vis.x1 - vis.x0),
                        PlanAxis(storedWidth, dest.height, vis.y0 - dest.y, vis.y1 - vis.y0, kOne),
                        vis.x0, vis.y0, Shared{}, blocks, held) {}
  // The destination columns `cols` (a slice of the visible ones, the first
  // at canvas column x0), into `shared` or, where it holds no bytes, a
  // destination of its own.
  TurnedStretcher(int32_t storedWidth, int32_t storedHeight, int orientation, AxisPlan cols,
                  AxisPlan rows, int64_t x0, int64_t y0, Shared shared, RowSink* blocks,
                  HeldRowsSink* held)
      : shownWidth_(storedHeight),
        shownHeight_(storedWidth),
        ascending_(orientation == 5 || orientation == 8),
        reversed_(orientation == 7 || orientation == 8),
        cols_(std::move(cols)),
        rows_(std::move(rows)),
        x0_(x0),
        y0_(y0),
        blocks_(held != nullptr ? nullptr : blocks),
        heldBlocks_(blocks != nullptr ? held : nullptr),
        blockLock_(shared.blockLock),
        rowBytes_(shared.bytes != nullptr ? shared.stride : cols_.Count() * 3),
        yLo_(rows_.first.front()),
        yHi_(rows_.last.back() + 1),
        wide_(cols_.taps > kMaxGatheredTaps),
        values_(static_cast<size_t>(yHi_ - yLo_) * 3),
        // One more value for the eight-byte reads of the last row's three.
        slotStride_(values_ + 1),
        // In huge pages (see StretchTurnedInBands), let go of at once.
        owned_(shared.bytes != nullptr ? PixelBuffer()
                                       : PixelBuffer::Held(rowBytes_ * rows_.Count())),
        block_(shared.bytes != nullptr ? shared.bytes : owned_.data()),
        line_(reversed_ ? static_cast<size_t>(storedWidth) * 3 : 0) {
    if (stretchMemoryFault.Fails()) throw std::bad_alloc();
    // The destination columns a source column adds to are a run, since the
    // taps' first and last columns never decrease: as many sums are open at
    // once as the longest run. Beside them wait the finished columns of one
    // group, so that many slots, taken in turn, are never two columns' at once.
    size_t open = 1;
    for (size_t c = 0, end = 0; c < cols_.Count(); ++c) {
      end = std::max(end, c);
      while (end < cols_.Count() && cols_.first[end] <= cols_.last[c]) ++end;
      open = std::max(open, end - c);
    }
    slots_ = kGroup + open;
    if (wide_) {
      wideSums_.assign(slots_ * slotStride_, 0);
    } else {
      sums_.assign(slots_ * slotStride_, 0);
    }
    const auto taps = static_cast<size_t>(rows_.taps);
    size_t windowRows = 1;
    for (size_t i = 0; i < rows_.Count(); i += kChunk) {
      const size_t last = std::min(i + kChunk, rows_.Count()) - 1;
      windowRows =
          std::max(windowRows, static_cast<size_t>(rows_.start[last] - rows_.start[i]) + taps);
    }
    window_.assign(windowRows * kWindowStride, 0);
    if (!ascending_) lo_ = hi_ = cols_.Count();
  }

  // The held blocks may still be read (a failed stretch ends early); a
  // shared destination's owner waits for them.
  ~TurnedStretcher() {
    if (heldBlocks_ != nullptr && !owned_.empty()) heldBlocks_->EndHeld();
  }
  TurnedStretcher(const TurnedStretcher&) = delete;
  TurnedStretcher& operator=(const TurnedStretcher&) = delete;

  size_t SegmentBytes() const { return cols_.Count() * 3; }

  template <class Emit>
  PictureError Take(int32_t r, const uint8_t* src, Emit&& emit) {
    Add(r, src);
    if (r != shownWidth_ - 1) return PictureError::None;
    return EmitHeld(emit, y0_, rows_.Count(), block_, rowBytes_);
  }

  // Stored row r's part in the sums; the destination columns it finishes
  // are made.
  void Add(int32_t r, const uint8_t* src) {
    const int32_t x = ascending_ ? r : shownWidth_ - 1 - r;
    const size_t count = cols_.Count();
    if (x >= cols_.first.front() && x <= cols_.last.back()) {
      const uint8_t* column = src;
      if (reversed_) {
        MirrorRow(src, line_.data(), static_cast<size_t>(shownHeight_));
        column = line_.data();
      }
      column += static_cast<size_t>(yLo_) * 3;
      // The destination columns whose taps take this one: [lo_, hi_).
      if (ascending_) {
        while (lo_ < count && cols_.last[lo_] < x) ++lo_;
        while (hi_ < count && cols_.first[hi_] <= x) ++hi_;
      } else {
        while (lo_ > 0 && cols_.last[lo_ - 1] >= x) --lo_;
        while (hi_ > 0 && cols_.first[hi_ - 1] > x) --hi_;
      }
      const auto taps = static_cast<size_t>(cols_.taps);
      const Kernels& k = Active();
      for (size_t c = lo_; c < hi_; ++c) {
        if (x < cols_.first[c] || x > cols_.last[c]) continue;
        const uint32_t w = cols_.weight[c * taps + static_cast<size_t>(x - cols_.start[c])];
        // A column's first source column (in the order they come) starts its sums.
        const bool starts = x == (ascending_ ? cols_.first[c] : cols_.last[c]);
        const size_t slot = c % slots_ * slotStride_;
        if (wide_) {
          (starts ? k.setColumn32 : k.addColumn32)(wideSums_.data() + slot, column, w, values_);
        } else {
          (starts ? k.setColumn16 : k.addColumn16)(sums_.data() + slot, column, w, values_);
        }
      }
      // Columns whose last source column this was; a group whose last
      // column is among them is made at once.
      if (ascending_) {
        for (size_t c = lo_; c < hi_ && cols_.last[c] == x; ++c) {
          if ((c + 1) % kGroup == 0 || c + 1 == count) MakeGroup(c / kGroup);
        }
      } else {
        for (size_t c = hi_; c-- > lo_ && cols_.first[c] == x;) {
          if (c % kGroup == 0) MakeGroup(c / kGroup);
        }
      }
    }
  }

 private:
  static constexpr size_t kGroup = kGroupLanes / 3;
  static constexpr size_t kBlockColumns = 4 * kGroup;
  // Destination rows made from one window, and the window's row length (a
  // group's lanes, then room for the eight-byte writes).
  static constexpr size_t kChunk = 32;
  static constexpr size_t kWindowStride = kGroupLanes + 16;

  // The window's rows [from, to) (shown rows), from the sums of the n
  // columns of a group: the horizontal values as RowResampler makes them
  // (the wide sums rounded as SumManyTaps does).
  template <class Sum>
  void Turn(const Sum* const* columns, size_t n, int32_t from, int32_t to) {
    for (int32_t y = from; y < to; ++y) {
      uint16_t* out = window_.data() + static_cast<size_t>(y - from) * kWindowStride;
      if (y < yLo_ || y >= yHi_) {
        // Read with a weight of nothing only.
        std::fill(out, out + kGroupLanes, uint16_t{0});
        continue;
      }
      const size_t at = static_cast<size_t>(y - yLo_) * 3;
      if constexpr (sizeof(Sum) == 4) {
        constexpr uint32_t kDrop = kWeightBits - kRowBits;
        constexpr uint32_t kHalf = 1u << (kDrop - 1);
        for (size_t k = 0; k < n; ++k) {
          for (size_t e = 0; e < 3; ++e) {
            out[k * 3 + e] = static_cast<uint16_t>((columns[k][at + e] + kHalf) >> kDrop);
          }
        }
      } else {
        // Eight bytes a column: its three values and one that the next
        // column's (or the row's spare room) takes.
        for (size_t k = 0; k < n; ++k) std::memcpy(out + k * 3, columns[k] + at, 8);
      }
    }
  }

  // The destination pixels of group g's columns, by windows of shown rows.
  template <class Sum>
  void MakeGroup(size_t g, const std::vector<Sum>& sums) {
    const size_t c0 = g * kGroup;
    const size_t n = std::min(kGroup, cols_.Count() - c0);
    const Sum* columns[kGroup];
    for (size_t k = 0; k < n; ++k) columns[k] = sums.data() + (c0 + k) % slots_ * slotStride_;
    const auto taps = static_cast<size_t>(rows_.taps);
    for (size_t i = 0; i < rows_.Count(); i += kChunk) {
      const size_t rows = std::min(kChunk, rows_.Count() - i);
      const int32_t from = rows_.start[i];
      Turn(columns, n, from, rows_.start[i + rows - 1] + rows_.taps);
      Active().groupRows(window_.data(), kWindowStride, rows_.start.data() + i, from,
                         rows_.weight.data() + i * taps, taps, rows,
                         block_ + i * rowBytes_ + c0 * 3, rowBytes_, n * 3);
    }
    if (heldBlocks_ == nullptr && blocks_ == nullptr) return;
    // Finished groups go to the sink a few at a time: each block costs the
    // desktop's upload a request of its own.
    if (pendingFrom_ == pendingTo_) {
      pendingFrom_ = c0;
      pendingTo_ = c0 + n;
    } else if (c0 + n == pendingFrom_) {
      pendingFrom_ = c0;
    } else {
      pendingTo_ = c0 + n;
    }
    const bool last = ascending_ ? c0 + n == cols_.Count() : c0 == 0;
    if (last || pendingTo_ - pendingFrom_ >= kBlockColumns) SendPending();
  }
  void SendPending() {
    const size_t c0 = pendingFrom_;
    const auto x = static_cast<int32_t>(x0_ + static_cast<int64_t>(c0));
    const auto y = static_cast<int32_t>(y0_);
    const auto width = static_cast<int32_t>(pendingTo_ - pendingFrom_);
    const auto height = static_cast<int32_t>(rows_.Count());
    pendingFrom_ = pendingTo_ = 0;
    std::unique_lock<std::mutex> lock;
    if (blockLock_ != nullptr) lock = std::unique_lock(*blockLock_);
    if (heldBlocks_ != nullptr) {
      heldBlocks_->WriteHeldBlock(x, y, width, height, block_ + c0 * 3, rowBytes_);
    } else {
      blocks_->WriteBlock(x, y, width, height, block_ + c0 * 3, rowBytes_);
    }
  }
  void MakeGroup(size_t g) {
    if (wide_) {
      MakeGroup(g, wideSums_);
    } else {
      MakeGroup(g, sums_);
    }
  }

  int32_t shownWidth_, shownHeight_;
  bool ascending_, reversed_;
  AxisPlan cols_;
  AxisPlan rows_;
  int64_t x0_, y0_;
  RowSink* blocks_;           // null: the rows alone (or the blocks to heldBlocks_)
  HeldRowsSink* heldBlocks_;  // takes the blocks where they lie in block_
  std::mutex* blockLock_;     // or null: the sinks are this stretcher's alone
  size_t rowBytes_;           // between the destination's rows
  int32_t yLo_, yHi_;         // the shown rows the vertical pass reads
  bool wide_;                 // more taps than 16-bit sums hold: 32-bit ones
  size_t values_;             // of a column's sums: the shown rows [yLo_, yHi_), three each
  size_t slotStride_;
  size_t slots_ = 1;                // columns' sums held, taken in turn
  std::vector<uint16_t> sums_;      // slots_ columns' sums
  std::vector<uint32_t> wideSums_;  // the same, when wide_
  std::vector<uint16_t> window_;    // a group's values across, a few shown rows
  PixelBuffer owned_;               // the visible destination, unless shared
  uint8_t* block_;                  // this stretcher's columns of it
  std::vector<uint8_t> line_;       // a stored row, mirrored
  size_t lo_ = 0, hi_ = 0;          // the run of destination columns of the last source column
  size_t pendingFrom_ = 0, pendingTo_ = 0;  // finished columns not yet sent as a block
};

}  // namespace quillobe::halftone
