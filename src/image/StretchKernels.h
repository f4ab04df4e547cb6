// The stretch's inner loops: one set of function pointers for each
// instruction set the processor may have (plain, SSE4.1, AVX2), the widest
// it has chosen at the first stretch. They are integer arithmetic on fixed
// point weights, so every set gives the same pixels; the stretchers call
// them for every row and know nothing of the sets.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "image/Resample.h"

namespace quillobe::halftone {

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

inline size_t RoundUpToBlock(size_t n) { return (n + kBlock - 1) / kBlock * kBlock; }

// Lanes of a turned stretch's group of destination columns (16 columns).
constexpr size_t kGroupLanes = 48;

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

// The set `which`, or null where the processor lacks it.
const Kernels* KernelsFor(StretchKernels which);

extern std::atomic<const Kernels*> activeKernels;

inline const Kernels& Active() {
  const Kernels* k = activeKernels.load(std::memory_order_relaxed);
  if (k == nullptr) {
    k = KernelsFor(StretchKernels::Best);
    activeKernels.store(k, std::memory_order_relaxed);
  }
  return *k;
}

// Reverses the order of the pixels of a row.
inline void MirrorRow(const uint8_t* src, uint8_t* out, size_t pixels) {
  Active().mirror(src, out, pixels);
}

}  // namespace quillobe::halftone
