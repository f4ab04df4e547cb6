// The halftone stretch. Destination pixel i of a rectangle DW wide covers the
// source interval [i*W2/DW, (i+1)*W2/DW); each direction on its own either
// averages the source pixels by their overlap with that interval (shrinking)
// or interpolates bilinearly between pixel centres (enlarging, and the exact
// copy when the sizes are equal).
//
// Every source row is resampled horizontally once, for the visible columns
// only, into 16-bit values with 8 fractional bits; the vertical pass then
// accumulates those rows. Weights are fixed point and sum exactly to one unit
// per destination pixel, so a uniform colour stays that colour, and the
// integer arithmetic gives the same pixels on every host. Large streamed
// stretches run on a worker thread beside the decoding of their rows.
#include "image/Resample.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/Trace.h"
#include "image/Parts.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace quillobe {
namespace {

// Vertical weights sum to kOne; horizontal ones to kRowOne, small enough
// that a weighted byte sum fits a 16-bit lane exactly, which is what lets
// the horizontal sums vectorise. A resampled row thus holds the colour with
// kRowBits fractional bits.
constexpr uint32_t kWeightBits = 12;
constexpr uint32_t kOne = 1u << kWeightBits;
constexpr uint32_t kRowBits = 8;
constexpr uint32_t kRowOne = 1u << kRowBits;
constexpr uint32_t kFinalShift = kRowBits + kWeightBits;
static_assert(255u * kRowOne <= 0xFFFFu, "resampled rows are uint16");
static_assert(uint64_t{0xFFFF} * kOne + (1u << kFinalShift) < (uint64_t{1} << 32),
              "vertical sums fit uint32");

// The gathered sums handle up to this many taps (see PlanColumns).
constexpr size_t kMaxGatheredTapsForKernels = 4;

// Inner loops run over whole blocks so that GCC's -O2 vectoriser (which
// wants trip counts that are a known multiple of the vector width) takes them.
constexpr size_t kBlock = 32;

size_t RoundUpToBlock(size_t n) { return (n + kBlock - 1) / kBlock * kBlock; }

// The inner loops, written once and compiled for each instruction set the
// stretch may run on (the widest the processor has is chosen at start);
// they are integer arithmetic, so every set gives the same pixels.

// out = sum over the taps of gathered[k] * weights[k], n values (n a
// multiple of kBlock); gathered rows lie `stride` bytes apart.
template <size_t kTaps>
[[gnu::always_inline]] inline void SumBody(const uint8_t* __restrict g0, size_t stride,
                                           const uint16_t* __restrict w0, size_t n,
                                           uint16_t* __restrict out) {
  const uint8_t* __restrict g1 = g0 + stride;
  const uint8_t* __restrict g2 = g1 + stride;
  const uint8_t* __restrict g3 = g2 + stride;
  const uint16_t* __restrict w1 = w0 + n;
  const uint16_t* __restrict w2 = w1 + n;
  const uint16_t* __restrict w3 = w2 + n;
  for (size_t base = 0; base < n; base += kBlock) {
    for (size_t k = 0; k < kBlock; ++k) {
      const size_t e = base + k;
      unsigned sum = g0[e] * w0[e];
      if constexpr (kTaps > 1) sum += g1[e] * w1[e];
      if constexpr (kTaps > 2) sum += g2[e] * w2[e];
      if constexpr (kTaps > 3) sum += g3[e] * w3[e];
      out[e] = static_cast<uint16_t>(sum);
    }
  }
}

// acc += row * w over n values (n a multiple of kBlock).
[[gnu::always_inline]] inline void AccumulateBody(uint32_t* __restrict acc,
                                                  const uint16_t* __restrict row, uint32_t w,
                                                  size_t n) {
  for (size_t base = 0; base < n; base += kBlock) {
    for (size_t k = 0; k < kBlock; ++k) acc[base + k] += uint32_t{row[base + k]} * w;
  }
}

[[gnu::always_inline]] inline void FinishBody(uint32_t* __restrict acc, uint8_t* __restrict out,
                                              size_t n) {
  constexpr uint32_t kHalf = 1u << (kFinalShift - 1);
  for (size_t base = 0; base < n; base += kBlock) {
    for (size_t k = 0; k < kBlock; ++k) {
      out[base + k] = static_cast<uint8_t>((acc[base + k] + kHalf) >> kFinalShift);
      acc[base + k] = 0;
    }
  }
}

[[gnu::always_inline]] inline void BlendBody(const uint16_t* __restrict a, uint32_t wa,
                                             const uint16_t* __restrict b, uint32_t wb,
                                             uint8_t* __restrict out, size_t n) {
  constexpr uint32_t kHalf = 1u << (kFinalShift - 1);
  for (size_t base = 0; base < n; base += kBlock) {
    for (size_t k = 0; k < kBlock; ++k) {
      const uint32_t sum = uint32_t{a[base + k]} * wa + uint32_t{b[base + k]} * wb;
      out[base + k] = static_cast<uint8_t>((sum + kHalf) >> kFinalShift);
    }
  }
}

// sum[e] = column[e] * w (kAdd: sum[e] += column[e] * w) over n values:
// whole blocks, then the rest. 16-bit sums stay exact where the weights of
// a sum add up to at most kRowOne.
template <class Sum, bool kAdd>
[[gnu::always_inline]] inline void ColumnBody(Sum* __restrict sum, const uint8_t* __restrict column,
                                              uint32_t w, size_t n) {
  const auto weight = static_cast<Sum>(w);
  size_t e = 0;
  for (; e + kBlock <= n; e += kBlock) {
    for (size_t k = 0; k < kBlock; ++k) {
      const auto v = static_cast<Sum>(column[e + k] * weight);
      if constexpr (kAdd) {
        sum[e + k] = static_cast<Sum>(sum[e + k] + v);
      } else {
        sum[e + k] = v;
      }
    }
  }
  for (; e < n; ++e) {
    const auto v = static_cast<Sum>(column[e] * weight);
    sum[e] = kAdd ? static_cast<Sum>(sum[e] + v) : v;
  }
}

// Lanes of a turned stretch's group of destination columns (16 columns).
constexpr size_t kGroupLanes = 48;

// The vertical pass of a group of columns: destination row i of `count` is
// the taps of weight[i * taps...] over the window rows from start[i] - base
// (rows `stride` values apart), rounded once; its first `bytes` bytes go to
// out + i * outStride.
[[gnu::always_inline]] inline void GroupRowsBody(const uint16_t* __restrict window, size_t stride,
                                                 const int32_t* start, int32_t base,
                                                 const uint16_t* weight, size_t taps, size_t count,
                                                 uint8_t* __restrict out, size_t outStride,
                                                 size_t bytes) {
  constexpr uint32_t kHalf = 1u << (kFinalShift - 1);
  for (size_t i = 0; i < count; ++i) {
    const uint16_t* row = window + static_cast<size_t>(start[i] - base) * stride;
    const uint16_t* w = weight + i * taps;
    uint32_t acc[kGroupLanes];
    const uint32_t w0 = w[0];
    for (size_t e = 0; e < kGroupLanes; ++e) acc[e] = uint32_t{row[e]} * w0;
    for (size_t k = 1; k < taps; ++k) {
      row += stride;
      const uint32_t wk = w[k];
      if (wk == 0) continue;
      for (size_t e = 0; e < kGroupLanes; ++e) acc[e] += uint32_t{row[e]} * wk;
    }
    uint8_t done[kGroupLanes];
    for (size_t e = 0; e < kGroupLanes; ++e) {
      done[e] = static_cast<uint8_t>((acc[e] + kHalf) >> kFinalShift);
    }
    if (bytes == kGroupLanes) {
      std::memcpy(out + i * outStride, done, kGroupLanes);  // a whole group: no call
    } else {
      std::memcpy(out + i * outStride, done, bytes);
    }
  }
}

// Reverses the order of the pixels of a row.
void MirrorRowPlain(const uint8_t* src, uint8_t* out, size_t pixels) {
  const uint8_t* p = src + pixels * 3;
  for (size_t x = 0; x < pixels; ++x, out += 3) {
    p -= 3;
    std::memcpy(out, p, 3);
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Five pixels a step: the 16 bytes ending with the last of five source
// pixels, shuffled into reverse order; the 16th byte stored is the next
// step's first, so the loads and stores stay inside the rows.
__attribute__((target("ssse3"))) void MirrorRowShuffled(const uint8_t* src, uint8_t* out,
                                                        size_t pixels) {
  const __m128i reverse = _mm_setr_epi8(13, 14, 15, 10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2, 3, 0);
  size_t x = 0;
  for (; x + 6 <= pixels; x += 5) {
    const uint8_t* from = src + (pixels - x - 5) * 3 - 1;
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 3), _mm_shuffle_epi8(in, reverse));
  }
  MirrorRowPlain(src, out + x * 3, pixels - x);
}
#endif

struct Kernels {
  using SumFn = void (*)(const uint8_t*, size_t, const uint16_t*, size_t, uint16_t*);
  SumFn sum[kMaxGatheredTapsForKernels];
  void (*accumulate)(uint32_t*, const uint16_t*, uint32_t, size_t);
  void (*finish)(uint32_t*, uint8_t*, size_t);
  void (*blend)(const uint16_t*, uint32_t, const uint16_t*, uint32_t, uint8_t*, size_t);
  void (*setColumn16)(uint16_t*, const uint8_t*, uint32_t, size_t);
  void (*addColumn16)(uint16_t*, const uint8_t*, uint32_t, size_t);
  void (*setColumn32)(uint32_t*, const uint8_t*, uint32_t, size_t);
  void (*addColumn32)(uint32_t*, const uint8_t*, uint32_t, size_t);
  void (*groupRows)(const uint16_t*, size_t, const int32_t*, int32_t, const uint16_t*, size_t,
                    size_t, uint8_t*, size_t, size_t);
  void (*mirror)(const uint8_t*, uint8_t*, size_t);
};

// NOLINTBEGIN(cppcoreguidelines-macro-usage,bugprone-macro-parentheses): one body, one set
// per target (TARGET is an attribute, not an expression)
#define QUILLOBE_KERNEL_SET(NAME, TARGET, MIRROR)                                                  \
  namespace NAME {                                                                                 \
  template <size_t kTaps>                                                                          \
  TARGET void Sum(const uint8_t* g, size_t stride, const uint16_t* w, size_t n, uint16_t* out) {   \
    SumBody<kTaps>(g, stride, w, n, out);                                                          \
  }                                                                                                \
  TARGET void Accumulate(uint32_t* acc, const uint16_t* row, uint32_t w, size_t n) {               \
    AccumulateBody(acc, row, w, n);                                                                \
  }                                                                                                \
  TARGET void Finish(uint32_t* acc, uint8_t* out, size_t n) { FinishBody(acc, out, n); }           \
  TARGET void Blend(const uint16_t* a, uint32_t wa, const uint16_t* b, uint32_t wb, uint8_t* out,  \
                    size_t n) {                                                                    \
    BlendBody(a, wa, b, wb, out, n);                                                               \
  }                                                                                                \
  template <class Sum, bool kAdd>                                                                  \
  TARGET void Column(Sum* sum, const uint8_t* column, uint32_t w, size_t n) {                      \
    ColumnBody<Sum, kAdd>(sum, column, w, n);                                                      \
  }                                                                                                \
  TARGET void GroupRows(const uint16_t* window, size_t stride, const int32_t* start, int32_t base, \
                        const uint16_t* weight, size_t taps, size_t count, uint8_t* out,           \
                        size_t outStride, size_t bytes) {                                          \
    GroupRowsBody(window, stride, start, base, weight, taps, count, out, outStride, bytes);        \
  }                                                                                                \
  constexpr Kernels kSet{{Sum<1>, Sum<2>, Sum<3>, Sum<4>},                                         \
                         Accumulate,                                                               \
                         Finish,                                                                   \
                         Blend,                                                                    \
                         Column<uint16_t, false>,                                                  \
                         Column<uint16_t, true>,                                                   \
                         Column<uint32_t, false>,                                                  \
                         Column<uint32_t, true>,                                                   \
                         GroupRows,                                                                \
                         MIRROR};                                                                  \
  }
QUILLOBE_KERNEL_SET(plain, , MirrorRowPlain)
#if defined(__x86_64__) || defined(__i386__)
#define QUILLOBE_X86_KERNELS 1
QUILLOBE_KERNEL_SET(sse41, __attribute__((target("sse4.1"))), MirrorRowShuffled)
QUILLOBE_KERNEL_SET(avx2, __attribute__((target("avx2"))), MirrorRowShuffled)
#endif
#undef QUILLOBE_KERNEL_SET
// NOLINTEND(cppcoreguidelines-macro-usage,bugprone-macro-parentheses)

const Kernels* KernelsFor(StretchKernels which) {
  switch (which) {
    case StretchKernels::Plain:
      return &plain::kSet;
#ifdef QUILLOBE_X86_KERNELS
    case StretchKernels::Sse41:
      return __builtin_cpu_supports("sse4.1") ? &sse41::kSet : nullptr;
    case StretchKernels::Avx2:
      return __builtin_cpu_supports("avx2") ? &avx2::kSet : nullptr;
#endif
    case StretchKernels::Best:
      for (StretchKernels set : {StretchKernels::Avx2, StretchKernels::Sse41}) {
        if (const Kernels* k = KernelsFor(set)) return k;
      }
      return &plain::kSet;
    default:
      return nullptr;
  }
}

std::atomic<const Kernels*> activeKernels{nullptr};

const Kernels& Active() {
  const Kernels* k = activeKernels.load(std::memory_order_relaxed);
  if (k == nullptr) {
    k = KernelsFor(StretchKernels::Best);
    activeKernels.store(k, std::memory_order_relaxed);
  }
  return *k;
}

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

int64_t RoundDiv(int64_t num, int64_t den) { return (num + den / 2) / den; }

// srcLen source pixels onto dstLen destination pixels, of which the
// destination indices [visFirst, visFirst + visCount) are computed, with
// weights summing to `one`.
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

// The horizontal plan: in kRowOne units for the vectorised sums of a few
// taps, in kOne units where there are more taps than those handle.
constexpr auto kMaxGatheredTaps = static_cast<int32_t>(kMaxGatheredTapsForKernels);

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

// The part of the destination rectangle that lies on the canvas.
struct Visible {
  int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // canvas coordinates, half open
  bool Empty() const { return x0 >= x1 || y0 >= y1; }
};

Visible ClipToCanvas(DestRect dest, int32_t canvasWidth, int32_t canvasHeight) {
  Visible v;
  if (dest.width <= 0 || dest.height <= 0 || canvasWidth <= 0 || canvasHeight <= 0) return v;
  v.x0 = std::max<int64_t>(dest.x, 0);
  v.x1 = std::min<int64_t>(int64_t{dest.x} + dest.width, canvasWidth);
  v.y0 = std::max<int64_t>(dest.y, 0);
  v.y1 = std::min<int64_t>(int64_t{dest.y} + dest.height, canvasHeight);
  return v;
}

// Reverses the order of the pixels of a row.
void MirrorRow(const uint8_t* src, uint8_t* out, size_t pixels) {
  Active().mirror(src, out, pixels);
}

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

// Large stretches run on worker threads, beside the decoding of the rows,
// which otherwise waits for them. The caller's thread only reads the source;
// the workers get copies of the rows, stretch them and hand the finished
// rows to the sink themselves, so that writing them (the file, the desktop's
// upload) is off the decoder's way too. Where the destination is large,
// several workers share it by columns (strips), each taking every source
// row; a row goes to the sink once every strip has made its part. The sink
// is never called from two threads at once.
constexpr int64_t kPipelineMinPixels = int64_t{1} << 20;
constexpr int64_t kStripsMinPixels = int64_t{1} << 20;
constexpr size_t kRingRows = 256;
// Each side is woken for batches of rows, not for each one.
constexpr int32_t kWakeBatch = 48;
static_assert(kWakeBatch < static_cast<int32_t>(kRingRows));
// Finished rows waiting for the other strips' parts.
constexpr size_t kAssembledRows = 64;

std::atomic<int> forcedStrips{0};

template <class Stretch>
class Pipeline {
 public:
  // Strip k makes the visible columns [columns[k], columns[k + 1]) of each
  // visible row; y0 is the first visible row's canvas row. The ring holds
  // `ringRows` source rows (more than kWakeBatch).
  Pipeline(const Visible& vis, std::vector<size_t> columns, int32_t srcWidth, int32_t srcHeight,
           size_t ringRows = kRingRows)
      : vis_(vis),
        columns_(std::move(columns)),
        strips_(columns_.size() - 1),
        segmentBytes_(static_cast<size_t>(vis.x1 - vis.x0) * 3),
        srcHeight_(srcHeight),
        srcBytes_(static_cast<size_t>(srcWidth) * 3),
        ringRows_(ringRows),
        // Not cleared: every row is written before it is read.
        srcRing_(new uint8_t[ringRows_ * srcBytes_]),
        workers_(strips_) {
    if (strips_ > 1) {
      assembled_.reset(new uint8_t[kAssembledRows * segmentBytes_]);
      parts_.assign(kAssembledRows, 0);
    }
  }

  // fetch(row) fills a source row; make(vis, from, to) makes a strip's
  // stretcher, on its worker (beside the first rows' decoding); emit(canvasY,
  // bytes) takes a finished row, on a worker. Returns false when the
  // threads could not be started (nothing was read).
  template <class Fetch, class Make, class Emit>
  bool Run(Fetch&& fetch, Make& make, Emit&& emit, PictureError& result) {
    size_t started = 0;
    try {
      for (; started < workers_.size(); ++started) {
        workers_[started].thread =
            std::thread([this, started, &make, &emit] { Work(started, make, emit); });
      }
    } catch (const std::system_error&) {
      Stop();
      for (size_t k = 0; k < started; ++k) workers_[k].thread.join();
      return false;
    }
    result = Feed(fetch);
    if (result != PictureError::None) Stop();
    for (Worker& worker : workers_) worker.thread.join();
    if (result == PictureError::None) result = workerError_;
    return true;
  }

 private:
  struct Worker {
    std::thread thread;
    std::condition_variable cv;
    // Guarded by mutex_.
    int32_t consumed = 0;  // source rows this worker is done with
    int32_t wanted = 0;    // it sleeps until this many rows are fetched
    bool waits = false;
  };

  void Stop() {
    std::lock_guard lock(mutex_);
    StopLocked();
  }
  void StopLocked() {
    stop_ = true;
    for (Worker& worker : workers_) worker.cv.notify_one();
    partsCv_.notify_all();
  }

  int32_t Ring() const { return static_cast<int32_t>(ringRows_); }
  int32_t Consumed() const {
    int32_t least = srcHeight_;
    for (const Worker& worker : workers_) least = std::min(least, worker.consumed);
    return least;
  }

  // The conditions each side sleeps on; the other side wakes it only when
  // one holds, so a wake-up (a system call) comes once per batch of rows.
  bool CallerMayGo() const { return stop_ || produced_ - Consumed() <= Ring() - kWakeBatch; }

  template <class Fetch>
  PictureError Feed(Fetch& fetch) {
    std::unique_lock lock(mutex_);
    for (int32_t j = 0; j < srcHeight_; ++j) {
      if (produced_ - Consumed() >= Ring()) {
        callerWaits_ = true;
        callerCv_.wait(lock, [&] { return CallerMayGo(); });
        callerWaits_ = false;
      }
      if (stop_) return PictureError::None;  // a worker failed; Run reports why
      uint8_t* row = srcRing_.get() + static_cast<size_t>(j) % ringRows_ * srcBytes_;
      lock.unlock();
      PictureError e = fetch(row);
      lock.lock();
      if (e != PictureError::None) return e;
      ++produced_;
      for (Worker& worker : workers_) {
        if (worker.waits && produced_ >= worker.wanted) worker.cv.notify_one();
      }
    }
    return PictureError::None;
  }

  template <class Make, class Emit>
  void Work(size_t k, Make& make, Emit& emit) {
    Worker& self = workers_[k];
    std::unique_ptr<Stretch> made;
    try {
      made.reset(new Stretch(make(vis_, columns_[k], columns_[k + 1])));
    } catch (const std::bad_alloc&) {
      std::lock_guard lock(mutex_);
      if (!stop_) workerError_ = PictureError::TooLarge;
      StopLocked();
      self.consumed = srcHeight_;
      if (callerWaits_) callerCv_.notify_one();
      return;
    }
    Stretch& stretcher = *made;
    const size_t offset = columns_[k] * 3;
    // A strip's part of a row goes into the row being assembled; the strip
    // that completes the oldest rows emits them, one strip at a time.
    auto emitPart = [&](int64_t y, const uint8_t* bytes) {
      const auto i = static_cast<size_t>(y - vis_.y0);
      std::unique_lock lock(mutex_);
      partsCv_.wait(lock, [&] { return stop_ || i - emitted_ < kAssembledRows; });
      if (stop_) return PictureError::WriteFailed;  // not reported: stopped for another reason
      const size_t slot = i % kAssembledRows;
      lock.unlock();
      std::memcpy(assembled_.get() + slot * segmentBytes_ + offset, bytes,
                  stretcher.SegmentBytes());
      lock.lock();
      ++parts_[slot];
      if (emitting_) return PictureError::None;
      emitting_ = true;
      PictureError e = PictureError::None;
      while (e == PictureError::None && !stop_ && parts_[emitted_ % kAssembledRows] == strips_) {
        const size_t ready = emitted_ % kAssembledRows;
        lock.unlock();
        e = emit(vis_.y0 + static_cast<int64_t>(emitted_),
                 assembled_.get() + ready * segmentBytes_);
        lock.lock();
        parts_[ready] = 0;
        ++emitted_;
        partsCv_.notify_all();
      }
      emitting_ = false;
      return e;
    };
    std::unique_lock lock(mutex_);
    for (int32_t j = 0; j < srcHeight_ && !stop_; ++j) {
      if (produced_ <= j) {
        self.wanted = std::min(j + kWakeBatch, srcHeight_);
        self.waits = true;
        self.cv.wait(lock, [&] { return stop_ || produced_ >= self.wanted; });
        self.waits = false;
        if (stop_) break;
      }
      const uint8_t* row = srcRing_.get() + static_cast<size_t>(j) % ringRows_ * srcBytes_;
      lock.unlock();
      PictureError e =
          strips_ == 1 ? stretcher.Take(j, row, emit) : stretcher.Take(j, row, emitPart);
      lock.lock();
      if (e != PictureError::None) {
        if (!stop_) workerError_ = e;
        StopLocked();
        break;
      }
      ++self.consumed;
      if (callerWaits_ && CallerMayGo()) callerCv_.notify_one();
    }
    // Done (or stopped): the caller is not kept waiting for this one.
    self.consumed = srcHeight_;
    if (callerWaits_) callerCv_.notify_one();
  }

  const Visible vis_;
  const std::vector<size_t> columns_;
  const size_t strips_;
  const size_t segmentBytes_;
  const int32_t srcHeight_;
  const size_t srcBytes_;
  const size_t ringRows_;
  std::unique_ptr<uint8_t[]> srcRing_;
  std::unique_ptr<uint8_t[]> assembled_;  // kAssembledRows rows of segmentBytes_
  std::vector<Worker> workers_;
  std::mutex mutex_;
  std::condition_variable callerCv_;
  std::condition_variable partsCv_;  // strips wait for a row to assemble into
  // Guarded by mutex_.
  std::vector<size_t> parts_;  // strips done with each row being assembled
  size_t emitted_ = 0;         // visible rows emitted
  bool emitting_ = false;
  int32_t produced_ = 0;  // source rows fetched
  bool callerWaits_ = false;
  bool stop_ = false;
  PictureError workerError_ = PictureError::None;
};

// A turned band's thread also stretches every row it decodes, which costs
// about four fifths of decoding it: balanced for decoding alone, the top
// band (which skips nothing and so is given the most rows) would finish
// well after the others.
constexpr double kTurnedRowWork = 0.8;

// A turned picture's stored rows read in bands at once, where the source
// offers them: each band of stored rows is a band of the shown picture's
// columns. Each band's stretcher makes the destination columns whose taps
// begin in its rows, from a reader of its own that runs from the first
// stored row those columns take to the last (where bands meet, a row or
// two is read by both), on a thread of its own, into one held destination
// that goes to the sink once every band is done. The readers together
// cover every stored row, so a fault anywhere in the source is still found.
template <class Emit>
bool StretchTurnedInBands(RowSource& stored, int orientation, DestRect dest, const Visible& vis,
                          RowSink* blocks, HeldRowsSink* held, Emit& emit, PictureError& result) {
  const std::vector<int32_t> starts = stored.BandStarts(kTurnedRowWork);
  if (starts.size() < 2) return false;
  const int32_t storedWidth = stored.Width();
  const int32_t storedHeight = stored.Height();
  const bool ascending = orientation == 5 || orientation == 8;
  const AxisPlan cols = PlanColumns(storedHeight, dest.width, vis.x0 - dest.x, vis.x1 - vis.x0);
  const size_t count = cols.Count();
  const auto visibleRows = static_cast<size_t>(vis.y1 - vis.y0);
  // The destination columns in the order their stored rows come, and the
  // first and last stored row each takes (neither ever decreases).
  auto column = [&](size_t i) { return ascending ? i : count - 1 - i; };
  auto firstRow = [&](size_t c) {
    return ascending ? cols.first[c] : storedHeight - 1 - cols.last[c];
  };
  auto lastRow = [&](size_t c) {
    return ascending ? cols.last[c] : storedHeight - 1 - cols.first[c];
  };
  struct Band {
    size_t from = 0, to = 0;  // destination columns, in the order stored rows come
    RowBand rows;
  };
  std::vector<Band> bands;
  for (size_t i = 0, k = 0; i < count; ++i) {
    const int32_t first = firstRow(column(i));
    const bool opens = bands.empty() || (k + 1 < starts.size() && first >= starts[k + 1]);
    while (k + 1 < starts.size() && first >= starts[k + 1]) ++k;
    if (opens) bands.push_back(Band{i, i, RowBand{first, first}});
    bands.back().to = i + 1;
    bands.back().rows.end = std::max(bands.back().rows.end, lastRow(column(i)) + 1);
  }
  if (bands.size() < 2) return false;
  bands.front().rows.first = 0;
  bands.back().rows.end = storedHeight;
  for (size_t k = 0; k + 1 < bands.size(); ++k) {
    bands[k].rows.end = std::max(bands[k].rows.end, bands[k + 1].rows.first);
  }

  const size_t rowBytes = count * 3;
  PixelBuffer destination;
  try {
    // In huge pages: the bands, writing their columns of every row, would
    // otherwise take thousands of page faults, most in the band that starts
    // first; they give the memory back as quickly.
    destination = PixelBuffer::Held(rowBytes * visibleRows);
  } catch (const std::bad_alloc&) {
    return false;  // stretched in one band, then
  }
  std::mutex blockLock;
  std::vector<RowBand> wanted(bands.size());
  for (size_t k = 0; k < bands.size(); ++k) wanted[k] = bands[k].rows;
  std::vector<std::unique_ptr<RowSource>> readers;
  if (!stored.OpenBands(wanted, readers)) return false;
  TraceStep("turned bands opened");
  if (readers.size() != bands.size()) {
    result = PictureError::Corrupt;
    return true;
  }

  std::vector<PictureError> errors(bands.size(), PictureError::None);
  std::atomic<bool> stop{false};
  // Each band's stretcher is made on its thread, beside the others'.
  auto run = [&](size_t k) {
    PictureError e = PictureError::None;
    try {
      const size_t from = ascending ? bands[k].from : count - bands[k].to;
      const size_t to = ascending ? bands[k].to : count - bands[k].from;
      const TurnedStretcher::Shared shared{destination.data() + from * 3, rowBytes, &blockLock};
      TurnedStretcher stretcher(
          storedWidth, storedHeight, orientation, SliceColumns(cols, from, to),
          PlanAxis(storedWidth, dest.height, vis.y0 - dest.y, vis.y1 - vis.y0, kOne),
          vis.x0 + static_cast<int64_t>(from), vis.y0, shared, blocks, held);
      std::vector<uint8_t> line(static_cast<size_t>(storedWidth) * 3);
      const RowBand band = bands[k].rows;
      for (int32_t r = band.first; r < band.end && e == PictureError::None; ++r) {
        if (stop.load(std::memory_order_relaxed)) break;
        e = readers[k]->ReadRow(line.data());
        if (e == PictureError::None) stretcher.Add(r, line.data());
      }
    } catch (const std::bad_alloc&) {
      e = PictureError::TooLarge;
    }
    if (e != PictureError::None) stop = true;
    errors[k] = e;
    readers[k].reset();  // its decoder's memory goes as soon as it is done
    constexpr const char* kDone[] = {"turned band 1 done", "turned band 2 done",
                                     "turned band 3 done", "turned band 4 done"};
    if (k < std::size(kDone)) TraceStep(kDone[k]);
  };
  // Every band on a thread of its own: one read on the caller's thread
  // took the longest of them (by 5-15 ms), whatever its share of the rows.
  RunParts(bands.size(), false, run);
  TraceStep("turned bands done");
  for (const PictureError e : errors) {
    if (e != PictureError::None) {
      result = e;
      break;
    }
  }
  if (result == PictureError::None) {
    result = EmitHeld(emit, vis.y0, visibleRows, destination.data(), rowBytes);
  }
  // The sinks may still read blocks of the destination.
  if (held != nullptr && blocks != nullptr) held->EndHeld();
  return true;
}

// How many strips share a stretch of `vis` (see Pipeline). Rows a decoder
// makes come slower than one worker stretches them: more would only wait.
size_t StripsFor(const Visible& vis, const RowSource& source) {
  const int forced = forcedStrips.load(std::memory_order_relaxed);
  const auto columns = static_cast<size_t>(vis.x1 - vis.x0);
  if (forced > 0) return std::min(static_cast<size_t>(forced), columns);
  if (!source.QuickRows() || (vis.x1 - vis.x0) * (vis.y1 - vis.y0) < kStripsMinPixels ||
      columns < 256 || std::thread::hardware_concurrency() < 4) {
    return 1;
  }
  return 2;
}

// A plain stretch whose source can be read in several bands at once (a
// large JPEG: see RowSource::OpenBands) is split into bands of visible rows
// that match the source's, each stretched from a reader of its own on
// threads of its own. A band's reader starts at the first source row its
// first row needs and ends at the last its last row needs (a row or two
// are read by two bands); the top band starts at the top and the bottom one
// reads on to the end, so damage anywhere fails the stretch as it fails a
// single reading. Each band's rows are made exactly as the single reading
// makes them (the same plans, sliced) into memory of its own; the caller's
// thread alone hands them to the sink: the top band's as they are made,
// each lower band's once the bands above are done (a band's rows that wait
// are the memory the banding costs).
constexpr size_t kBandRingRows = 128;
static_assert(kWakeBatch < static_cast<int32_t>(kBandRingRows));
// Held rows go to the sink in batches of at least this many.
constexpr int32_t kHandBatch = 32;

// How a plain stretch reads its rows (see Stretcher).
struct PlainRows {
  bool upsideDown = false;
  bool mirrored = false;
};

// A stretcher fed the rows of a band of its source: row j of the band is
// source row first + j.
class BandStretcher {
 public:
  BandStretcher(int32_t first, int32_t srcWidth, int32_t srcHeight, AxisPlan cols, AxisPlan rows,
                int64_t y0, PlainRows how, uint8_t* into)
      : first_(first),
        stretcher_(srcWidth, srcHeight, std::move(cols), std::move(rows), y0, how.upsideDown,
                   how.mirrored, into) {}
  size_t SegmentBytes() const { return stretcher_.SegmentBytes(); }
  template <class Emit>
  PictureError Take(int32_t j, const uint8_t* src, Emit&& emit) {
    return stretcher_.Take(first_ + j, src, emit);
  }

 private:
  int32_t first_;
  Stretcher stretcher_;
};

// The visible rows [firsts[k], firsts[k + 1]) of `rows` for each band the
// source proposes, read from the source rows of readers[k]; empty where
// the bands would not share the work. Upside down, the source's bands are
// the shown rows' bands from the bottom.
struct RowBands {
  std::vector<size_t> firsts;
  std::vector<RowBand> readers;
};

RowBands PlanRowBands(const AxisPlan& rows, int32_t srcHeight, std::vector<int32_t> starts,
                      bool upsideDown) {
  if (upsideDown) {
    for (int32_t& first : starts) first = srcHeight - first;
    starts.front() = 0;
    std::sort(starts.begin(), starts.end());
  }
  RowBands bands;
  const size_t count = rows.Count();
  bands.firsts.push_back(0);
  for (size_t k = 1; k < starts.size(); ++k) {
    // The first visible row made wholly below this band's first shown row.
    const auto from = static_cast<size_t>(
        std::lower_bound(rows.first.begin(), rows.first.end(), starts[k]) - rows.first.begin());
    if (from > bands.firsts.back() && from < count) bands.firsts.push_back(from);
  }
  if (bands.firsts.size() < 2) return {};
  bands.firsts.push_back(count);
  const size_t n = bands.firsts.size() - 1;
  for (size_t k = 0; k < n; ++k) {
    const int32_t first = k == 0 ? 0 : rows.first[bands.firsts[k]];
    const int32_t end = k + 1 == n ? srcHeight : rows.last[bands.firsts[k + 1] - 1] + 1;
    bands.readers.push_back({first, end});
  }
  // No source row is left unread between two bands.
  for (size_t k = 0; k + 1 < n; ++k) {
    bands.readers[k].end = std::max(bands.readers[k].end, bands.readers[k + 1].first);
  }
  if (upsideDown) {
    for (RowBand& band : bands.readers) band = {srcHeight - band.end, srcHeight - band.first};
  }
  return bands;
}

// The plain stretch of the visible part in bands; false, nothing read,
// where the source offers none that would share the work. A sink that takes
// blocks gets every band's rows as blocks as they are made, each before its
// rows.
template <class Emit>
bool StretchInBands(RowSource& source, PlainRows how, DestRect dest, const Visible& vis,
                    RowSink& sink, HeldRowsSink* held, Emit& emit, PictureError& result) {
  if (std::thread::hardware_concurrency() < 2) return false;
  const std::vector<int32_t> starts = source.BandStarts(0.0);
  if (starts.size() < 2) return false;
  const int32_t srcWidth = source.Width();
  const int32_t srcHeight = source.Height();
  const AxisPlan cols = PlanColumns(srcWidth, dest.width, vis.x0 - dest.x, vis.x1 - vis.x0);
  const AxisPlan rows = PlanAxis(srcHeight, dest.height, vis.y0 - dest.y, vis.y1 - vis.y0, kOne);
  const RowBands plan = PlanRowBands(rows, srcHeight, starts, how.upsideDown);
  std::vector<std::unique_ptr<RowSource>> readers;
  if (plan.readers.empty() || !source.OpenBands(plan.readers, readers)) return false;

  const size_t n = plan.readers.size();
  const size_t segmentBytes = cols.Count() * 3;
  const size_t rowBytes = Stretcher::RowBytes(cols.Count());
  const bool blocks = sink.TakesBlocks();
  // Every band's rows, in one buffer of huge pages where there are any
  // (upside down, the stretchers make them there).
  PixelBuffer heldRows;
  try {
    heldRows = PixelBuffer::Held(rows.Count() * rowBytes);
  } catch (const std::bad_alloc&) {
    result = PictureError::TooLarge;
    return true;
  }
  struct Band {
    std::thread thread;
    uint8_t* held = nullptr;  // its rows
    int64_t y0 = 0;           // its first row's canvas row
    int32_t count = 0;
    // Guarded by mutex.
    int32_t made = 0;
    bool done = false;
    PictureError error = PictureError::None;
    bool stopped = false;  // its error only says it was stopped
  };
  std::vector<Band> bands(n);
  std::mutex mutex;
  std::condition_variable madeCv;  // the caller waits for rows
  bool callerWaits = false;
  std::atomic<bool> stop{false};
  auto fail = [&](size_t k, PictureError e, bool stopped) {
    const std::lock_guard lock(mutex);
    if (bands[k].error == PictureError::None) {
      bands[k].error = e;
      bands[k].stopped = stopped;
    }
    if (!stopped) stop = true;
    madeCv.notify_one();
  };

  // Band k from its reader into its rows.
  auto run = [&](size_t k) {
    Band& band = bands[k];
    const size_t firstRow = plan.firsts[k], endRow = plan.firsts[k + 1];
    RowSource& reader = *readers[k];
    Visible bandVis = vis;
    bandVis.y0 = band.y0;
    bandVis.y1 = band.y0 + band.count;
    auto make = [&](const Visible&, size_t, size_t) {
      return BandStretcher(plan.readers[k].first, srcWidth, srcHeight, cols,
                           SliceColumns(rows, firstRow, endRow), band.y0, how,
                           how.upsideDown ? band.held : nullptr);
    };
    bool stopped = false;
    auto fetch = [&](uint8_t* row) {
      if (stop) {
        stopped = true;
        return PictureError::WriteFailed;
      }
      return reader.ReadRow(row);
    };
    // Rows made one by one, or (upside down) all at once in place.
    auto madeRows = [&](int32_t count) {
      const std::lock_guard lock(mutex);
      band.made += count;
      if (callerWaits && (band.made % kHandBatch == 0 || band.made == band.count)) {
        madeCv.notify_one();
      }
    };
    struct Hold {
      decltype(madeRows)& made;
      uint8_t* rows;
      int64_t y0;
      size_t segmentBytes, rowBytes;
      PictureError operator()(int64_t y, const uint8_t* bytes) const {
        std::memcpy(rows + static_cast<size_t>(y - y0) * rowBytes, bytes, segmentBytes);
        made(1);
        return PictureError::None;
      }
      PictureError Held(int64_t, size_t count, const uint8_t*, size_t) const {
        made(static_cast<int32_t>(count));
        return PictureError::None;
      }
    } hold{madeRows, band.held, band.y0, segmentBytes, rowBytes};
    PictureError e = PictureError::None;
    try {
      Pipeline<BandStretcher> pipeline(bandVis, {0, cols.Count()}, srcWidth, reader.Height(),
                                       kBandRingRows);
      if (!pipeline.Run(fetch, make, hold, e)) {
        BandStretcher stretcher = make(bandVis, 0, cols.Count());
        std::vector<uint8_t> srcRow(static_cast<size_t>(srcWidth) * 3);
        for (int32_t j = 0; j < reader.Height() && e == PictureError::None; ++j) {
          e = fetch(srcRow.data());
          if (e == PictureError::None) e = stretcher.Take(j, srcRow.data(), hold);
        }
      }
    } catch (const std::bad_alloc&) {
      e = PictureError::TooLarge;
    }
    readers[k].reset();  // its decoder's memory
    if (e != PictureError::None) fail(k, e, stopped);
    const std::lock_guard lock(mutex);
    band.done = true;
    madeCv.notify_one();
  };

  for (size_t k = 0; k < n; ++k) {
    bands[k].y0 = vis.y0 + static_cast<int64_t>(plan.firsts[k]);
    bands[k].count = static_cast<int32_t>(plan.firsts[k + 1] - plan.firsts[k]);
    bands[k].held = heldRows.data() + plan.firsts[k] * rowBytes;
  }
  for (size_t k = 0; k < n; ++k) {
    try {
      bands[k].thread = std::thread(run, k);
    } catch (const std::system_error&) {
      // Read on the caller's thread in its turn.
    }
  }

  // The rows go to the sink from here, in order, each band's once the bands
  // above are done; blocks of every band's as they are made.
  const auto ready = [](int32_t made, int32_t sent, int32_t count) {
    return made - sent >= kHandBatch || (made == count && sent < count);
  };
  std::vector<int32_t> blocked(n, 0);  // rows sent as blocks
  std::vector<int32_t> made(n, 0);
  size_t current = 0;
  int32_t handed = 0;  // rows of the current band handed
  auto workFor = [&] {
    const Band& band = bands[current];
    if (stop || ready(band.made, handed, band.count) || band.done) return true;
    for (size_t k = 0; blocks && k < n; ++k) {
      if (ready(bands[k].made, blocked[k], bands[k].count)) return true;
    }
    return false;
  };
  while (current < n) {
    Band& band = bands[current];
    if (!band.thread.joinable() && !band.done) run(current);
    bool done = false;
    {
      std::unique_lock lock(mutex);
      callerWaits = true;
      madeCv.wait(lock, workFor);
      callerWaits = false;
      if (stop) break;
      for (size_t k = 0; k < n; ++k) made[k] = bands[k].made;
      done = band.done;
    }
    for (size_t k = 0; blocks && k < n; ++k) {
      if (!ready(made[k], blocked[k], bands[k].count)) continue;
      const int32_t y = static_cast<int32_t>(bands[k].y0) + blocked[k];
      const uint8_t* bytes = bands[k].held + static_cast<size_t>(blocked[k]) * rowBytes;
      const auto x = static_cast<int32_t>(vis.x0), width = static_cast<int32_t>(cols.Count());
      if (held != nullptr) {
        held->WriteHeldBlock(x, y, width, made[k] - blocked[k], bytes, rowBytes);
      } else {
        sink.WriteBlock(x, y, width, made[k] - blocked[k], bytes, rowBytes);
      }
      blocked[k] = made[k];
    }
    if (made[current] > handed) {
      const PictureError e =
          EmitHeld(emit, band.y0 + handed, static_cast<size_t>(made[current] - handed),
                   band.held + static_cast<size_t>(handed) * rowBytes, rowBytes);
      if (e != PictureError::None) {
        fail(current, e, false);
        break;
      }
      handed = made[current];
    }
    if (handed == band.count) {
      ++current;
      handed = 0;
    } else if (done && made[current] == handed) {
      // Never a success with rows left out.
      if (!stop) fail(current, PictureError::Corrupt, false);
      break;
    }
  }
  for (Band& band : bands) {
    if (band.thread.joinable()) band.thread.join();
  }
  // The sink reads the blocks' bytes no more.
  if (blocks && held != nullptr) held->EndHeld();
  result = PictureError::None;
  for (const Band& band : bands) {
    if (band.error != PictureError::None && !band.stopped) {
      result = band.error;
      break;
    }
  }
  return true;
}

// The streamed stretch around any of the stretchers: the background rows
// above and below the rectangle, its visible part through
// `make(vis, from, to)` (the stretcher of its visible columns [from, to)),
// on worker threads when the source is large, in strips where `strips`,
// in bands where `inBands` (a plain stretch reading its rows so) is given
// and the source offers them.
// Held rows go to `held` (the sink itself, or null) at once.
template <class Make>
PictureError StretchStreamed(RowSource& source, int32_t shownWidth, int32_t shownHeight,
                             int32_t canvasWidth, int32_t canvasHeight, Bgr background,
                             DestRect dest, RowSink& sink, HeldRowsSink* held, bool strips,
                             Make&& make, const PlainRows* inBands = nullptr) {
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
  bool done =
      inBands != nullptr && StretchInBands(source, *inBands, dest, vis, sink, held, emit, e);
  if constexpr (requires { make.InBands(source, vis, emit, e); }) {
    if (!done) done = make.InBands(source, vis, emit, e);
  }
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

// The stretcher of the visible columns [from, to) of a stretch.
auto StripOf(int32_t srcWidth, int32_t srcHeight, DestRect dest, bool upsideDown, bool mirrored) {
  return [=](const Visible& vis, size_t from, size_t to) {
    AxisPlan cols = PlanColumns(srcWidth, dest.width, vis.x0 - dest.x, vis.x1 - vis.x0);
    if (from != 0 || to != cols.Count()) cols = SliceColumns(cols, from, to);
    return Stretcher(srcWidth, srcHeight, std::move(cols),
                     PlanAxis(srcHeight, dest.height, vis.y0 - dest.y, vis.y1 - vis.y0, kOne),
                     vis.y0, upsideDown, mirrored);
  };
}

// The stored rows mirrored, for the orientation that only mirrors them;
// read in bands where the stored rows are, each band's rows mirrored.
class MirroredRows final : public RowSource {
 public:
  explicit MirroredRows(RowSource& stored)
      : stored_(stored), row_(static_cast<size_t>(std::max(stored.Width(), 0)) * 3) {}
  explicit MirroredRows(std::unique_ptr<RowSource> owned) : MirroredRows(*owned) {
    owned_ = std::move(owned);
  }
  int32_t Width() const override { return stored_.Width(); }
  int32_t Height() const override { return stored_.Height(); }
  bool QuickRows() const override { return stored_.QuickRows(); }
  PictureError ReadRow(uint8_t* bgr) override {
    if (PictureError e = stored_.ReadRow(row_.data()); e != PictureError::None) return e;
    MirrorRow(row_.data(), bgr, static_cast<size_t>(stored_.Width()));
    return PictureError::None;
  }
  std::vector<int32_t> BandStarts(double rowWork) override { return stored_.BandStarts(rowWork); }
  bool OpenBands(std::span<const RowBand> bands,
                 std::vector<std::unique_ptr<RowSource>>& readers) override {
    std::vector<std::unique_ptr<RowSource>> stored;
    if (!stored_.OpenBands(bands, stored)) return false;
    readers.clear();
    for (std::unique_ptr<RowSource>& band : stored) {
      readers.push_back(std::make_unique<MirroredRows>(std::move(band)));
    }
    return true;
  }

 private:
  RowSource& stored_;
  std::unique_ptr<RowSource> owned_;  // a band's reader
  std::vector<uint8_t> row_;
};

}  // namespace

bool UseStretchKernels(StretchKernels which) {
  const Kernels* k = KernelsFor(which);
  if (k != nullptr) activeKernels.store(k, std::memory_order_relaxed);
  return k != nullptr;
}

void UseStretchStrips(int strips) { forcedStrips.store(strips, std::memory_order_relaxed); }

namespace {

PictureError StretchPlain(RowSource& source, int32_t canvasWidth, int32_t canvasHeight,
                          Bgr background, DestRect dest, RowSink& sink, HeldRowsSink* held) {
  const int32_t w = source.Width(), h = source.Height();
  const PlainRows plain;
  return StretchStreamed(source, w, h, canvasWidth, canvasHeight, background, dest, sink, held,
                         true, StripOf(w, h, dest, false, false), &plain);
}

}  // namespace

PictureError StretchHalftone(RowSource& source, int32_t canvasWidth, int32_t canvasHeight,
                             Bgr background, DestRect dest, RowSink& sink) {
  return StretchPlain(source, canvasWidth, canvasHeight, background, dest, sink, nullptr);
}

namespace {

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
  bool InBands(RowSource& source, const Visible& vis, Emit& emit, PictureError& e) const {
    return StretchTurnedInBands(source, orientation, dest, vis, blocks, held, emit, e);
  }
};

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
    const PlainRows upsideDown{true, orientation == 3};
    return StretchStreamed(stored, w, h, canvasWidth, canvasHeight, background, dest, sink, held,
                           true, StripOf(w, h, dest, true, orientation == 3), &upsideDown);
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
