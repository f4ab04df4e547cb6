// Desktop style values and the wallpaper call, over the host's registry.
#include "wallpaper/DesktopSetter.h"

#include "app/App.h"
#include "wallpaper/FitToScreen.h"
#include "wallpaper/MonitorBitmaps.h"

namespace quillobe {

namespace {

// Puts off WriteMonitorBitmaps until Write is called with the target paths, and reduces its error
// to a bool.
class LayoutParts final : public MonitorBitmaps {
 public:
  LayoutParts(FileSystem& files, const std::string& layout, const std::vector<Monitor>& monitors)
      : files_(files), layout_(layout), monitors_(monitors) {}
  bool Write(const std::vector<std::string>& paths) override {
    return WriteMonitorBitmaps(files_, layout_, monitors_, paths) == PictureError::None;
  }

 private:
  FileSystem& files_;
  // The path and the monitors are referred to, not copied, so both must outlive this object.
  const std::string& layout_;
  const std::vector<Monitor>& monitors_;
};

}  // namespace

bool SetDesktopWallpaper(App& app, const std::string& path) {
  DesktopRegistry& registry = app.host.Registry();
  // Both values are stored before the wallpaper call, so the desktop finds the new style when it
  // takes the picture. After a fit they are "1" and "0".
  RegWriteString(registry, kHkeyCurrentUser, kDesktopKey, "TileWallpaper", app.settings.Pos);
  RegWriteString(registry, kHkeyCurrentUser, kDesktopKey, "WallpaperStyle", app.settings.Style);
  Desktop& screen = app.host.Screen();
  // A tiled bitmap of the whole virtual screen shows each monitor its own
  // part: a desktop may show those parts its own way. Anything else is
  // shown as it is.
  if (app.settings.Pos == "1") {
    const std::vector<Monitor> monitors = GetMonitors(app);
    if (monitors.size() > 1 && IsLayoutBitmap(app.host.Files(), path, monitors)) {
      // Lives on this stack frame: Write may be called only until SetLayoutWallpaper returns.
      LayoutParts parts(app.host.Files(), path, monitors);
      return screen.SetLayoutWallpaper(path, monitors, parts, app.settings.Save);
    }
  }
  return screen.SetWallpaper(path, app.settings.Save);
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
  // A failed query leaves `result` empty but still goes on to Close, so the opened key is released
  // either way.
  if (registry.Query(key, valueName, kRegReadCapacity, type, data) == kErrorSuccess) {
    // Registry text may carry its terminating NUL: "a.bmp" stored with one comes back as five
    // characters. Without a NUL, find gives npos and substr keeps the whole text.
    result = data.substr(0, data.find('\0'));
  }
  registry.Close(key);
  return result;
}

}  // namespace quillobe
