// What the Qt renderer's files share: colours and fonts as the declarations give them.
#pragma once

#include <QColor>
#include <QFont>
#include <cstdint>

#include "ui/Declaration.h"
#include "ui/FormView.h"

namespace quillobe {

using ui::Updating;

inline QColor ColorOf(uint32_t colorRef) {
  return {static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
          static_cast<int>((colorRef >> 16) & 0xFF)};
}

// The form's font with a control's own over it, in a face of the system's
// that has the captions' glyphs.
QFont FontFor(const ui::Font& formFont, const ui::Font& font);

}  // namespace quillobe
