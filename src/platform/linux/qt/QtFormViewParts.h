// What the Qt renderer's files share: the count of the program's own
// native changes, colours and fonts as the declarations give them.
#pragma once

#include <QColor>
#include <QFont>
#include <cstdint>

#include "ui/Declaration.h"

namespace quillobe {

inline QColor ColorOf(uint32_t colorRef) {
  return {static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
          static_cast<int>((colorRef >> 16) & 0xFF)};
}

// Counts the program's own native changes, during which signals are not the
// user's.
class Updating {
 public:
  explicit Updating(int& count) : count_(count) { ++count_; }
  ~Updating() { --count_; }
  Updating(const Updating&) = delete;
  Updating& operator=(const Updating&) = delete;

 private:
  int& count_;
};

// The form's font with a control's own over it, in a face of the system's
// that has the captions' glyphs.
QFont FontFor(const ui::Font& formFont, const ui::Font& font);

}  // namespace quillobe
