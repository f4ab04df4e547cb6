// What the tests of several monitors share: a monitor of a layout and a
// picture whose halves show where it was cut or fitted.
#pragma once

#include "image/Picture.h"
#include "platform/Host.h"

namespace quillobe::testing {

constexpr Bgr kDesk{165, 110, 58};
constexpr Bgr kTop{0, 0, 255};
constexpr Bgr kBottom{255, 0, 0};

inline Monitor Screen(WorkArea bounds, bool primary = false, WorkArea workArea = {}) {
  return Monitor{bounds, workArea == WorkArea{} ? bounds : workArea, primary, 0, {}};
}

// A 2:1 picture, its top half one colour and its bottom half another.
inline Picture TwoHalves() {
  Picture p(40, 20, kTop);
  for (int32_t y = 10; y < 20; ++y) {
    for (int32_t x = 0; x < 40; ++x) p.Set(x, y, kBottom);
  }
  return p;
}

}  // namespace quillobe::testing
