// The registry routines' limits and the desktop setter's order.
#include <gtest/gtest.h>

#include "app/App.h"
#include "platform/memory/MemoryHost.h"
#include "wallpaper/DesktopSetter.h"

namespace quillobe {
namespace {

// Checks the length limits of registry string reads, that writes need an existing, writable key,
// and that the desktop setter stores both style values before it calls the desktop. The tests run
// against in-memory fakes: they store or block values, call the routine, then look at the fake's
// values, open-key count and recorded calls. Registries and hosts are built afresh for each case,
// so no state carries over.
TEST(DesktopSetterTest, RegReadStringLimits) {
  struct Case {
    const char* rule;
    std::string stored;  // bytes as stored, terminating NUL included where there is one
    std::string expected;
  } cases[] = {
      {"254 bytes and a NUL fit", std::string(254, 'a') + '\0', std::string(254, 'a')},
      {"255 bytes and a NUL do not", std::string(255, 'a') + '\0', ""},
      {"255 bytes without a NUL are taken whole", std::string(255, 'b'), std::string(255, 'b')},
      {"empty value", std::string(1, '\0'), ""},
      {"cut before the first NUL", std::string("C:\\a.bmp\0junk\0", 14), "C:\\a.bmp"},
  };
  for (const Case& c : cases) {
    MemoryRegistry registry;
    // Stored under "Desktop" but read back under "desktop", so the lookup has to ignore case.
    registry.SetRaw("Control Panel\\Desktop", "Wallpaper", kRegSz, c.stored);
    EXPECT_EQ(RegReadString(registry, kHkeyCurrentUser, "Control Panel\\desktop", "Wallpaper"),
              c.expected)
        << c.rule;
    // Opens and closes must balance, also when the value is too long and the read gives an empty
    // string.
    EXPECT_EQ(registry.openKeys, 0) << c.rule;
  }
  MemoryRegistry registry;
  EXPECT_EQ(RegReadString(registry, kHkeyCurrentUser, "Control Panel\\desktop", "Wallpaper"), "");
  EXPECT_EQ(RegReadString(registry, kHkeyCurrentUser, "No\\Such\\Key", "Wallpaper"), "");
  EXPECT_EQ(registry.openKeys, 0);
}

TEST(DesktopSetterTest, RegWriteStringNeverCreatesAKey) {
  MemoryRegistry registry;
  RegWriteString(registry, kHkeyCurrentUser, "Missing\\Key", "v", "x");
  EXPECT_EQ(registry.Value("Missing\\Key", "v"), std::nullopt);
  // A read-only key refuses the write: the value stays absent and the key count still returns to
  // zero.
  registry.SetReadOnly("Control Panel\\Desktop");
  RegWriteString(registry, kHkeyCurrentUser, kDesktopKey, "TileWallpaper", "1");
  EXPECT_EQ(registry.Value(kDesktopKey, "TileWallpaper"), std::nullopt);
  EXPECT_EQ(registry.openKeys, 0);
}

TEST(DesktopSetterTest, StyleValuesComeFirstWhateverSaveHolds) {
  struct Case {
    const char* display;
    const char* pos;
    const char* style;
  } cases[] = {{"中央に表示", "0", "0"}, {"並べて表示", "1", "0"}, {"拡大して表示", "0", "2"}};
  for (const Case& c : cases) {
    MemoryHost host;
    App app(host);
    LoadSettings(app);
    app.settings.Pos = c.pos;
    app.settings.Style = c.style;
    SetDesktopWallpaper(app, "C:\\w\\temp.bmp");
    ASSERT_EQ(host.desktop.calls.size(), 1u);
    // The recorded call carries the style values, so they must be in the registry by the time the
    // desktop is called.
    EXPECT_EQ(host.desktop.calls[0].tileWallpaper, c.pos) << c.display;
    EXPECT_EQ(host.desktop.calls[0].wallpaperStyle, c.style) << c.display;
    EXPECT_EQ(host.desktop.calls[0].flags, 0);
    EXPECT_EQ(host.registry.Value(kDesktopKey, "Wallpaper"), std::nullopt);
  }
}

TEST(DesktopSetterTest, AMissingDesktopKeyStillCallsTheDesktop) {
  MemoryHost host;
  App app(host);
  LoadSettings(app);
  // Refused style writes do not stop the setter; the desktop is still called once, with no tile
  // value to record.
  host.registry.SetReadOnly(kDesktopKey);
  SetDesktopWallpaper(app, "C:\\w\\temp.bmp");
  EXPECT_EQ(host.desktop.calls.size(), 1u);
  EXPECT_EQ(host.desktop.calls[0].tileWallpaper, std::nullopt);
}

}  // namespace
}  // namespace quillobe
