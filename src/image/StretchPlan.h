// The plans of a stretch: for each visible destination pixel along one
// direction, which source pixels it takes and with which weights (fixed
// point, summing exactly to one unit), and the part of the destination
// rectangle that lies on the canvas. A plan's slice serves a strip or a band
// of the destination with the whole plan's taps, so parts made apart give
// the pixels of the whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/Resample.h"
#include "image/StretchKernels.h"

namespace quillobe::halftone {

// Which source pixels, with which weights, make each visible destination
// pixel along one direction.
struct AxisPlan {
  int32_t taps = 0;              // weights per destination pixel (some may be 0)
  std::vector<int32_t> start;    // first source index of the taps; start + taps <= source length
  std::vector<uint16_t> weight;  // count * taps, each group sums to the plan's unit
  std::vector<int32_t> first;    // first source index with a nonzero weight
  std::vector<int32_t> last;     // last source index with a nonzero weight (never decreasing)
  bool shrinks = false;
  size_t Count() const { return start.size(); }
};

// srcLen source pixels onto dstLen destination pixels, of which the
// destination indices [visFirst, visFirst + visCount) are computed, with
// weights summing to `one`.
AxisPlan PlanAxis(int64_t srcLen, int64_t dstLen, int64_t visFirst, int64_t visCount, uint32_t one);

// The horizontal plan: in kRowOne units for the vectorised sums of a few
// taps, in kOne units where there are more taps than those handle.
constexpr auto kMaxGatheredTaps = static_cast<int32_t>(kMaxGatheredTapsForKernels);
AxisPlan PlanColumns(int64_t srcLen, int64_t dstLen, int64_t visFirst, int64_t visCount);

// The destination columns [from, to) of a plan, as planned for them all:
// the same taps, so a strip's pixels are those of the whole.
AxisPlan SliceColumns(const AxisPlan& plan, size_t from, size_t to);

// The part of the destination rectangle that lies on the canvas.
struct Visible {
  int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // canvas coordinates, half open
  bool Empty() const { return x0 >= x1 || y0 >= y1; }
};

Visible ClipToCanvas(DestRect dest, int32_t canvasWidth, int32_t canvasHeight);

}  // namespace quillobe::halftone
