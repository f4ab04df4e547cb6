// Desktop style values and the wallpaper call, over the host's registry.
#include "wallpaper/DesktopSetter.h"

#include "app/App.h"

namespace quillobe {

// Puts both style values in place before the wallpaper call, so the desktop finds them when it
// takes the new picture. The registry helpers each open the key, use it and close it within one
// call. A style value that could not be written is passed over: the result is that of the
// wallpaper call alone.
bool SetDesktopWallpaper(App& app, const std::string& path) {
  DesktopRegistry& registry = app.host.Registry();
  RegWriteString(registry, kHkeyCurrentUser, kDesktopKey, "TileWallpaper", app.settings.Pos);
  RegWriteString(registry, kHkeyCurrentUser, kDesktopKey, "WallpaperStyle", app.settings.Style);
  return app.host.Screen().SetWallpaper(path, app.settings.Save);
}

void RegWriteString(DesktopRegistry& registry, uint32_t root, std::string_view subkey,
                    std::string_view valueName, std::string_view text) {
  DesktopRegistry::Key key = 0;
  if (registry.Open(root, subkey, kKeySetValue, key) != kErrorSuccess) return;
  registry.SetValue(key, valueName, kRegSz, text);
  registry.Close(key);
}

std::string RegReadString(DesktopRegistry& registry, uint32_t root, std::string_view subkey,
                          std::string_view valueName) {
  DesktopRegistry::Key key = 0;
  if (registry.Open(root, subkey, kKeyRead, key) != kErrorSuccess) return {};
  uint32_t type = 0;
  std::string data;
  std::string result;
  if (registry.Query(key, valueName, kRegReadCapacity, type, data) == kErrorSuccess) {
    // With a NUL at position 1 the text keeps one character; with none, find gives npos and substr
    // keeps it all.
    result = data.substr(0, data.find('\0'));
  }
  registry.Close(key);
  return result;
}

}  // namespace quillobe
