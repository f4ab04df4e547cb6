// A window's declaration in the words of the host's system, made once for
// the whole run: forms keep a reference to their spec.
#pragma once

#include "base/PlatformWords.h"
#include "ui/Declaration.h"

namespace quillobe {

// The spec `make` makes with `words`, the same object at every call.
const ui::FormSpec& WordedDeclaration(const PlatformWords& words,
                                      ui::FormSpec (*make)(const PlatformWords&));

}  // namespace quillobe
