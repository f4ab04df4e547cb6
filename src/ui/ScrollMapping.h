// A scroll bar's model range may run either way (min above max); a native
// scroll bar runs from 0 to the span, and `sign` turns one into the other.
// Shared by the renderers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "ui/Form.h"

namespace quillobe::ui {

struct ScrollMapping {
  int32_t min, span, sign;
  explicit ScrollMapping(const Control& c)
      : min(c.Min()), span(std::abs(c.Max() - c.Min())), sign(c.Max() >= c.Min() ? 1 : -1) {}
  int32_t ToNative(int32_t value) const { return std::clamp(sign * (value - min), 0, span); }
  int32_t ToModel(int32_t position) const { return min + sign * std::clamp(position, 0, span); }
};

}  // namespace quillobe::ui
