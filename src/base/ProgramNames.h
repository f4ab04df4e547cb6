// The names the whole program shows, read on every floor: the windows'
// captions and message boxes take them as the notification icon does.
#pragma once

#include <string_view>

namespace quillobe {

// The notification icon's tip and the program's display name.
inline constexpr std::string_view kDisplayName = "クイロブ";

}  // namespace quillobe
