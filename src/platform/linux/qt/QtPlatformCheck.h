// Whether Qt can start on the platform it would choose. Qt ends the process
// (SIGABRT, with an English line) when no platform it tries can start: a
// plugin that is not there, a Wayland socket with no compositor behind it,
// no X server. This looks first, as Qt will, so the program can say why in
// its own words and end normally.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillobe {

// The platforms Qt tries, in order, from QT_QPA_PLATFORM (its arguments
// after ':' dropped) or, without it, from the session.
std::vector<std::string> QtPlatformsToTry(std::string_view requested, bool waylandSession);

// Empty when one of the platforms Qt would try has its plugin and its
// display; else one line that says why none can start. `chosen` is the
// program's own choice of platforms (as ChooseQtPlatform gives it), empty
// for Qt's: the user's QT_QPA_PLATFORM, or Qt's default.
std::string WhyQtCannotStart(const std::string& chosen);

}  // namespace quillobe
