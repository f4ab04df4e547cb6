// How the weights of a plan are found: area coverage, cumulatively rounded,
// where a direction shrinks; pixel centres where it enlarges.
#include "image/StretchPlan.h"

#include <algorithm>
#include <utility>

namespace quillobe::halftone {

namespace {

int64_t RoundDiv(int64_t num, int64_t den) { return (num + den / 2) / den; }

}  // namespace

AxisPlan PlanAxis(int64_t srcLen, int64_t dstLen, int64_t visFirst, int64_t visCount,
                  uint32_t one) {
  AxisPlan plan;
  plan.shrinks = dstLen < srcLen;
  const auto count = static_cast<size_t>(visCount);
  std::vector<std::vector<std::pair<int64_t, uint32_t>>> taps(count);

  for (size_t v = 0; v < count; ++v) {
    const int64_t i = visFirst + static_cast<int64_t>(v);
    auto& list = taps[v];
    if (dstLen == srcLen) {
      list.push_back({i, one});
    } else if (plan.shrinks) {
      // In units of 1/dstLen: the interval [i*srcLen, (i+1)*srcLen) against
      // source pixel j = [j*dstLen, (j+1)*dstLen). Cumulative rounding keeps
      // the sum exact.
      const int64_t lo = i * srcLen;
      const int64_t hi = lo + srcLen;
      int64_t covered = 0;
      int64_t given = 0;
      for (int64_t j = lo / dstLen; j * dstLen < hi; ++j) {
        covered += std::min(hi, (j + 1) * dstLen) - std::max(lo, j * dstLen);
        const int64_t upTo = RoundDiv(covered * one, srcLen);
        list.push_back({j, static_cast<uint32_t>(upTo - given)});
        given = upTo;
      }
    } else {
      // Pixel centres: source coordinate (i + 0.5) * srcLen / dstLen - 0.5,
      // as num / den with den = 2 * dstLen.
      const int64_t num = (2 * i + 1) * srcLen - dstLen;
      const int64_t den = 2 * dstLen;
      int64_t j0 = 0;
      int64_t frac = 0;
      if (num > 0) {
        j0 = num / den;
        frac = RoundDiv((num % den) * one, den);
      }
      if (frac == one) {
        ++j0;
        frac = 0;
      }
      if (j0 >= srcLen - 1) {
        j0 = srcLen - 1;
        frac = 0;
      }
      list.push_back({j0, static_cast<uint32_t>(one - frac)});
      if (frac > 0) list.push_back({j0 + 1, static_cast<uint32_t>(frac)});
    }
    // Taps that rounded to nothing at either end only cost time.
    while (list.back().second == 0) list.pop_back();
    size_t lead = 0;
    while (list[lead].second == 0) ++lead;
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(lead));
  }

  size_t maxTaps = 1;
  for (const auto& list : taps) maxTaps = std::max(maxTaps, list.size());
  maxTaps = std::min<size_t>(maxTaps, static_cast<size_t>(srcLen));
  plan.taps = static_cast<int32_t>(maxTaps);
  plan.start.resize(count);
  plan.first.resize(count);
  plan.last.resize(count);
  plan.weight.assign(count * maxTaps, 0);
  for (size_t v = 0; v < count; ++v) {
    const auto& list = taps[v];
    // Shift the window left at the far edge so every tap reads inside the row.
    const int64_t start = std::min(list.front().first, srcLen - static_cast<int64_t>(maxTaps));
    plan.start[v] = static_cast<int32_t>(start);
    for (const auto& [j, w] : list) {
      plan.weight[v * maxTaps + static_cast<size_t>(j - start)] = static_cast<uint16_t>(w);
    }
    plan.first[v] = static_cast<int32_t>(list.front().first);
    plan.last[v] = static_cast<int32_t>(list.back().first);
  }
  return plan;
}

AxisPlan PlanColumns(int64_t srcLen, int64_t dstLen, int64_t visFirst, int64_t visCount) {
  AxisPlan plan = PlanAxis(srcLen, dstLen, visFirst, visCount, kRowOne);
  if (plan.taps > kMaxGatheredTaps) plan = PlanAxis(srcLen, dstLen, visFirst, visCount, kOne);
  return plan;
}

// The destination columns [from, to) of a plan, as planned for them all:
// the same taps, so a strip's pixels are those of the whole.
AxisPlan SliceColumns(const AxisPlan& plan, size_t from, size_t to) {
  AxisPlan slice;
  slice.taps = plan.taps;
  slice.shrinks = plan.shrinks;
  const auto at = [](const auto& v, size_t i) {
    return v.begin() + static_cast<std::ptrdiff_t>(i);
  };
  slice.start.assign(at(plan.start, from), at(plan.start, to));
  slice.first.assign(at(plan.first, from), at(plan.first, to));
  slice.last.assign(at(plan.last, from), at(plan.last, to));
  const auto taps = static_cast<size_t>(plan.taps);
  slice.weight.assign(at(plan.weight, from * taps), at(plan.weight, to * taps));
  return slice;
}

Visible ClipToCanvas(DestRect dest, int32_t canvasWidth, int32_t canvasHeight) {
  Visible v;
  if (dest.width <= 0 || dest.height <= 0 || canvasWidth <= 0 || canvasHeight <= 0) return v;
  v.x0 = std::max<int64_t>(dest.x, 0);
  v.x1 = std::min<int64_t>(int64_t{dest.x} + dest.width, canvasWidth);
  v.y0 = std::max<int64_t>(dest.y, 0);
  v.y1 = std::min<int64_t>(int64_t{dest.y} + dest.height, canvasHeight);
  return v;
}

}  // namespace quillobe::halftone
