// The bodies of the stretch's inner loops, written once as plain loops over
// whole blocks and compiled for each instruction set by the target
// attribute (GCC's vectoriser does the rest), plus a shuffled mirror of a
// row for processors with SSSE3.
#include "image/StretchKernels.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace quillobe::halftone {

namespace {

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

}  // namespace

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

}  // namespace quillobe::halftone

namespace quillobe {

bool UseStretchKernels(StretchKernels which) {
  const halftone::Kernels* k = halftone::KernelsFor(which);
  if (k != nullptr) halftone::activeKernels.store(k, std::memory_order_relaxed);
  return k != nullptr;
}

}  // namespace quillobe
