// Which of Qt's platforms the windows get, from the session: the native one
// in a Wayland session, XWayland only as its fallback, X where the Wayland
// plugin is missing, and whatever the user asked for left alone.
#include <gtest/gtest.h>

#include "platform/linux/qt/QtPlatformChoice.h"

namespace {

TEST(PlatformChoice, AWaylandSessionGetsWaylandUnlessTheUserChoseOrThePluginIsMissing) {
  const struct {
    const char* rule;
    quillobe::PlatformFacts facts;
    const char* platform;
  } kCases[] = {
      {"an X session is left to Qt", {"", "", ":0", true}, ""},
      {"Wayland alone", {"", "wayland-0", "", true}, "wayland"},
      {"Wayland with XWayland: native first, XWayland if the compositor refuses",
       {"", "wayland-0", ":0", true},
       "wayland;xcb"},
      {"no Wayland plugin: XWayland, without Qt's complaint about the plugin",
       {"", "wayland-0", ":0", false},
       "xcb"},
      {"the user's own platform is theirs", {"xcb", "wayland-0", ":0", true}, ""},
      {"also one Qt cannot start: Qt's own message then", {"offscreen", "wayland-0", "", true}, ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(quillobe::ChooseQtPlatform(c.facts), c.platform) << c.rule;
  }
}

}  // namespace
