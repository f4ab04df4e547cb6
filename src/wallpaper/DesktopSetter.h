// The only place that touches the desktop's own settings: the display style
// values, the wallpaper call, and the registry routines that serve them.
#pragma once

#include <string>
#include <string_view>

#include "platform/Host.h"

namespace quillobe {

struct App;

inline constexpr std::string_view kDesktopKey = "Control Panel\\Desktop";
inline constexpr uint32_t kRegReadCapacity = 255;

// Writes TileWallpaper and WallpaperStyle from Pos and Style, then hands
// `path` to the desktop with the update flags Save.
bool SetDesktopWallpaper(App& app, const std::string& path);

// Writes one string value into an existing key; silently nothing when the
// key cannot be opened for writing.
void RegWriteString(DesktopRegistry& registry, uint32_t root, std::string_view subkey,
                    std::string_view valueName, std::string_view text);

// One string value, cut before its first NUL; the empty text when the key or
// value cannot be read or the data takes more than 255 bytes.
std::string RegReadString(DesktopRegistry& registry, uint32_t root, std::string_view subkey,
                          std::string_view valueName);

}  // namespace quillobe
