// The halftone stretch. Destination pixel i of a rectangle DW wide covers the
// source interval [i*W2/DW, (i+1)*W2/DW); each direction on its own either
// averages the source pixels by their overlap with that interval (shrinking)
// or interpolates bilinearly between pixel centres (enlarging, and the exact
// copy when the sizes are equal).
//
// This file drives a stretch: the background around the rectangle, and its
// visible part made by a stretcher (Stretcher.h, TurnedStretcher.h) from one
// reading of the source, on worker threads beside the decoding
// (StretchPipeline.h), or from several readings at once (StretchBands.h).
#include "image/Resample.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "image/MirroredRows.h"
#include "image/PlannedFaults.h"
#include "image/StretchBands.h"
#include "image/StretchKernels.h"
#include "image/StretchPipeline.h"
#include "image/StretchPlan.h"
#include "image/Stretcher.h"
#include "image/TurnedStretcher.h"

namespace quillobe {
namespace {

using namespace halftone;  // NOLINT(google-build-using-namespace): this file drives them

// The streamed stretch around any of the stretchers: the background rows
// above and below the rectangle, its visible part through
// `make(vis, from, to)` (the stretcher of its visible columns [from, to)),
// on worker threads when the source is large, in strips where `strips`,
// in bands (make.InBands) where the source offers them.
// Held rows go to `held` (the sink itself, or null) at once.
template <class Make>
PictureError StretchStreamed(RowSource& source, int32_t shownWidth, int32_t shownHeight,
                             int32_t canvasWidth, int32_t canvasHeight, Bgr background,
                             DestRect dest, RowSink& sink, HeldRowsSink* held, bool strips,
                             const Make& make) {
  if (canvasWidth <= 0 || canvasHeight <= 0) return PictureError::None;
  std::vector<uint8_t> canvasRow(static_cast<size_t>(canvasWidth) * 3);
  for (size_t i = 0; i < canvasRow.size(); i += 3) {
    canvasRow[i] = background.b;
    canvasRow[i + 1] = background.g;
    canvasRow[i + 2] = background.r;
  }
  const std::vector<uint8_t> backgroundRow = canvasRow;
  auto writeBackground = [&](int64_t from, int64_t to) {
    for (int64_t y = from; y < to; ++y) {
      if (PictureError e = sink.WriteRow(static_cast<int32_t>(y), backgroundRow.data());
          e != PictureError::None) {
        return e;
      }
    }
    return PictureError::None;
  };

  const int32_t srcWidth = source.Width();
  const int32_t srcHeight = source.Height();
  Visible vis = ClipToCanvas(dest, canvasWidth, canvasHeight);
  if (shownWidth <= 0 || shownHeight <= 0) vis = Visible{};
  if (vis.Empty()) return writeBackground(0, canvasHeight);
  if (!PictureSizeAllowed(srcWidth, srcHeight)) return PictureError::TooLarge;

  sink.ExpectBackgroundOutside(static_cast<int32_t>(vis.x0), static_cast<int32_t>(vis.x1),
                               background);
  if (PictureError e = writeBackground(0, vis.y0); e != PictureError::None) return e;
  const auto columns = static_cast<size_t>(vis.x1 - vis.x0);
  const size_t segmentBytes = columns * 3;
  uint8_t* segment = canvasRow.data() + static_cast<size_t>(vis.x0) * 3;
  auto emitRow = [&](int64_t y, const uint8_t* bytes) {
    // A rectangle as wide as the canvas: the bytes are the whole row.
    if (segmentBytes == canvasRow.size()) return sink.WriteRow(static_cast<int32_t>(y), bytes);
    std::memcpy(segment, bytes, segmentBytes);
    return sink.WriteRow(static_cast<int32_t>(y), canvasRow.data());
  };
  struct Emit {
    decltype(emitRow)& row;
    HeldRowsSink* held;
    PictureError operator()(int64_t y, const uint8_t* bytes) const { return row(y, bytes); }
    PictureError Held(int64_t y, size_t count, const uint8_t* bytes, size_t stride) const {
      if (held != nullptr) {
        return held->WriteHeldRows(static_cast<int32_t>(y), static_cast<int32_t>(count), bytes,
                                   stride);
      }
      return EmitHeld(row, y, count, bytes, stride);
    }
  } emit{emitRow, held};

  PictureError e = PictureError::None;
  bool done = make.InBands(source, vis, sink, held, emit, e);
  const bool forced = forcedStrips.load(std::memory_order_relaxed) > 0;
  if (!done && (int64_t{srcWidth} * srcHeight >= kPipelineMinPixels || forced) &&
      std::thread::hardware_concurrency() > 1) {
    using Stretch = decltype(make(vis, size_t{0}, columns));
    const size_t count = strips ? StripsFor(vis, source) : 1;
    std::vector<size_t> bounds;
    for (size_t k = 0; k <= count; ++k) bounds.push_back(columns * k / count);
    Pipeline<Stretch> pipeline(vis, std::move(bounds), srcWidth, srcHeight);
    done = pipeline.Run([&](uint8_t* row) { return source.ReadRow(row); }, make, emit, e);
  }
  if (!done) {
    auto stretcher = make(vis, size_t{0}, columns);
    std::vector<uint8_t> srcRow(static_cast<size_t>(srcWidth) * 3);
    for (int32_t j = 0; j < srcHeight && e == PictureError::None; ++j) {
      e = source.ReadRow(srcRow.data());
      if (e == PictureError::None) e = stretcher.Take(j, srcRow.data(), emit);
    }
  }
  if (e != PictureError::None) return e;
  return writeBackground(vis.y1, canvasHeight);
}

// The stretchers of a plain or upside-down picture: one for the visible
// columns [from, to), or one for each band of its rows where the source
// can be read so.
struct PlainMake {
  int32_t w, h;
  DestRect dest;
  PlainRows how;
  Stretcher operator()(const Visible& vis, size_t from, size_t to) const {
    AxisPlan cols = PlanColumns(w, dest.width, vis.x0 - dest.x, vis.x1 - vis.x0);
    if (from != 0 || to != cols.Count()) cols = SliceColumns(cols, from, to);
    return Stretcher(w, h, std::move(cols),
                     PlanAxis(h, dest.height, vis.y0 - dest.y, vis.y1 - vis.y0, kOne), vis.y0,
                     how.upsideDown, how.mirrored);
  }
  template <class Emit>
  bool InBands(RowSource& source, const Visible& vis, RowSink& sink, HeldRowsSink* held, Emit& emit,
               PictureError& e) const {
    return StretchPlainInBands(source, how, dest, vis, sink, held, emit, e);
  }
};

// The stretchers of a turned picture: one, or one for each band of its
// stored rows where the source can be read so.
struct TurnedMake {
  int32_t w, h;
  int orientation;
  DestRect dest;
  RowSink* blocks;
  HeldRowsSink* held;
  TurnedStretcher operator()(const Visible& vis, size_t /*from*/, size_t /*to*/) const {
    return TurnedStretcher(w, h, orientation, dest, vis, blocks, held);
  }
  template <class Emit>
  bool InBands(RowSource& source, const Visible& vis, RowSink& sink, HeldRowsSink* heldRows,
               Emit& emit, PictureError& e) const {
    return StretchTurnedInBands(source, orientation, dest, vis, sink, heldRows, emit, e);
  }
};

}  // namespace

void UseStretchStrips(int strips) { forcedStrips.store(strips, std::memory_order_relaxed); }

namespace {

PictureError StretchPlain(RowSource& source, int32_t canvasWidth, int32_t canvasHeight,
                          Bgr background, DestRect dest, RowSink& sink, HeldRowsSink* held,
                          PlainRows how = {}) {
  const int32_t w = source.Width(), h = source.Height();
  return StretchStreamed(source, w, h, canvasWidth, canvasHeight, background, dest, sink, held,
                         true, PlainMake{w, h, dest, how});
}

}  // namespace

PictureError StretchHalftone(RowSource& source, int32_t canvasWidth, int32_t canvasHeight,
                             Bgr background, DestRect dest, RowSink& sink) {
  return StretchPlain(source, canvasWidth, canvasHeight, background, dest, sink, nullptr);
}

namespace {

PictureError StretchOriented(RowSource& stored, int orientation, int32_t canvasWidth,
                             int32_t canvasHeight, Bgr background, DestRect dest, RowSink& sink,
                             HeldRowsSink* held) {
  const int32_t w = stored.Width(), h = stored.Height();
  if (orientation >= 5 && orientation <= 8) {
    const TurnedMake turned{w, h, orientation, dest, sink.TakesBlocks() ? &sink : nullptr, held};
    return StretchStreamed(stored, h, w, canvasWidth, canvasHeight, background, dest, sink, held,
                           false, turned);
  }
  if (orientation == 2) {
    MirroredRows mirrored(stored);
    return StretchPlain(mirrored, canvasWidth, canvasHeight, background, dest, sink, held);
  }
  if (orientation == 3 || orientation == 4) {
    return StretchPlain(stored, canvasWidth, canvasHeight, background, dest, sink, held,
                        PlainRows{true, orientation == 3});
  }
  return StretchPlain(stored, canvasWidth, canvasHeight, background, dest, sink, held);
}

}  // namespace

PictureError StretchHalftoneOriented(RowSource& stored, int orientation, int32_t canvasWidth,
                                     int32_t canvasHeight, Bgr background, DestRect dest,
                                     RowSink& sink) {
  return StretchOriented(stored, orientation, canvasWidth, canvasHeight, background, dest, sink,
                         nullptr);
}

PictureError StretchHalftoneOriented(RowSource& stored, int orientation, int32_t canvasWidth,
                                     int32_t canvasHeight, Bgr background, DestRect dest,
                                     HeldRowsSink& sink) {
  return StretchOriented(stored, orientation, canvasWidth, canvasHeight, background, dest, sink,
                         &sink);
}

bool StretchHalftoneRows(const Picture& source, Picture& canvas, DestRect dest, int32_t firstRow,
                         int32_t endRow, const std::function<bool(int32_t)>& ready) {
  if (source.Empty()) return true;
  Visible vis = ClipToCanvas(dest, canvas.width, canvas.height);
  vis.y0 = std::max<int64_t>(vis.y0, firstRow);
  vis.y1 = std::min<int64_t>(vis.y1, endRow);
  if (vis.Empty()) return true;
  Stretcher stretcher(source.width, source.height, dest, vis);
  for (int32_t j = stretcher.FirstRow(); j <= stretcher.LastRow(); ++j) {
    if (ready && !ready(j)) return false;
    stretcher.Take(j, source.Row(j), [&](int64_t y, const uint8_t* bytes) {
      std::memcpy(canvas.Row(static_cast<int32_t>(y)) + static_cast<size_t>(vis.x0) * 3, bytes,
                  stretcher.SegmentBytes());
      return PictureError::None;
    });
  }
  return true;
}

void StretchHalftone(const Picture& source, Picture& canvas, DestRect dest) {
  StretchHalftoneRows(source, canvas, dest, 0, canvas.height, nullptr);
}

}  // namespace quillobe
