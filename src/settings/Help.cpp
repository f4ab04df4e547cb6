// Opening the help page comes with the shortcuts and help feature; until
// then the menu's "ヘルプ" does nothing.
#include "settings/Help.h"

namespace quillobe {

void ShowHelp(App& /*app*/) {}

}  // namespace quillobe
