// The recent history. Its store section "Recent" and submenu come with the
// history feature; until then RecentList stays as loaded: empty.
#include "sources/RecentHistory.h"

#include "app/App.h"

namespace quillobe {

void UpdateRecent(App& /*app*/, int /*mode*/, const std::string& /*path*/) {}

}  // namespace quillobe
