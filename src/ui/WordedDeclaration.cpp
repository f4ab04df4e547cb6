/*
 * Keeps each spec made, found again by the address of its words and its maker function.
 */
#include "ui/WordedDeclaration.h"

#include <list>
#include <mutex>

namespace quillobe {

const ui::FormSpec& WordedDeclaration(const PlatformWords& words,
                                      ui::FormSpec (*make)(const PlatformWords&)) {
  struct Made {
    const PlatformWords* words;
    ui::FormSpec (*make)(const PlatformWords&);
    ui::FormSpec spec;
  };
  // A list: a spec handed out never moves.
  static std::mutex lock;
  static std::list<Made> made;
  // Held while `make` runs too, so `make` must not call WordedDeclaration: the mutex is not
  // recursive.
  const std::lock_guard<std::mutex> held(lock);
  for (const Made& m : made) {
    if (m.words == &words && m.make == make) return m.spec;
  }
  return made.emplace_back(Made{&words, make, make(words)}).spec;
}

}  // namespace quillobe
