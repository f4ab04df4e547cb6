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
      {"an X session is left to Qt", {"", "", ":0", true, false}, ""},
      {"Wayland alone", {"", "wayland-0", "", true, true}, "wayland"},
      {"Wayland with XWayland: native first, XWayland should the compositor refuse us",
       {"", "wayland-0", ":0", true, true},
       "wayland;xcb"},
      {"a compositor that does not answer: XWayland", {"", "wayland-0", ":0", true, false}, "xcb"},
      {"no Wayland plugin: XWayland, without Qt's complaint about the plugin",
       {"", "wayland-0", ":0", false, true},
       "xcb"},
      {"no Wayland plugin and no X: X, which then says it is not there",
       {"", "wayland-0", "", false, true},
       "xcb"},
      {"the user's own platform is theirs", {"xcb", "wayland-0", ":0", true, true}, ""},
      {"a request with no session behind it too: it is checked before Qt starts",
       {"wayland", "", "", true, false},
       ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(quillobe::ChooseQtPlatform(c.facts), c.platform) << c.rule;
  }
}

}  // namespace
