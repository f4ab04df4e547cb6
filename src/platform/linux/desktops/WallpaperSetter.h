// One way of making a bitmap the wallpaper of the desktop the user runs: a
// desktop's own setting (GSettings, xfconf, Plasma's scripting, sway's IPC)
// or the plain X11 root window. LinuxDesktop tries them in the order the
// environment suggests and falls back to the next when one fails.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/Picture.h"
#include "platform/Host.h"

namespace quillobe {

// TileWallpaper "1": tiled from the top-left corner at the bitmap's own size;
// else WallpaperStyle "2": stretched over the screen; else centred.
enum class DisplayStyle { Centred, Tiled, Stretched };

// How a desktop shows a layout of several monitors: only one picture,
// fitted to the primary; one picture spanned across the virtual screen; or
// each monitor a picture of its own.
enum class MonitorShowing { PrimaryOnly, Spanned, EachMonitor };

// One monitor of a layout and the file of its own part.
struct MonitorFile {
  Monitor monitor;
  std::string file;
};

struct WallpaperRequest {
  std::string file;  // a BMP; a file of its own when the setter asked for one
  DisplayStyle style = DisplayStyle::Centred;
  // SPIF_UPDATEINIFILE: make it the desktop's recorded wallpaper too. A
  // setter whose desktop keeps only one setting sets that one either way.
  bool record = false;
  // For margins the setter draws itself (red in the low byte); read only for
  // a setter that uses it, since asking a desktop may run its tool.
  uint32_t desktopColor = 0;
  // A layout of several monitors, for a setter that spans: `file` is the
  // whole virtual screen's bitmap, to be shown across every monitor.
  bool spanned = false;
  // A layout, for a setter that shows each monitor its own: every monitor
  // with its part (`file` is then the primary's part, for any other).
  std::vector<MonitorFile> monitors;
};

// The rows of a bitmap taken while it is written, by a setter that can show
// them without reading the file back.
class WallpaperDraft : public RowSink {
 public:
  // True when every row came, in order, and was taken.
  virtual bool Complete() = 0;
};

class WallpaperSetter {
 public:
  virtual ~WallpaperSetter() = default;
  // For messages: the desktop and the tool, e.g. "GNOME (gsettings)".
  virtual std::string_view Name() const = 0;
  // The desktop reads the picture by its path, now and again later (at the
  // next log-in, when a monitor comes), and keeps what it has shown while
  // the path stays the same: it needs a file of its own for each wallpaper.
  virtual bool WantsOwnFile() const = 0;
  // Show draws the margins around the picture itself, in the request's
  // desktop colour; a desktop with a colour of its own draws them.
  virtual bool UsesDesktopColor() const = 0;
  // What it makes of a layout of several monitors.
  virtual MonitorShowing ShowsMonitors() const { return MonitorShowing::PrimaryOnly; }
  // The monitors as this desktop itself knows them (with the names it
  // gives them), or nothing where the X server's are the ones.
  virtual std::optional<std::vector<Monitor>> Monitors() { return std::nullopt; }
  // Shows the picture. False, with `why` saying what failed, when the desktop
  // or its tool did not take it.
  virtual bool Show(const WallpaperRequest& request, std::string& why) = 0;
  // The desktop's own background colour (red in the low byte), or nothing
  // when it has none or it cannot be read.
  virtual std::optional<uint32_t> DesktopColor() = 0;
  // A draft of a width x height bitmap, or null when this setter takes only
  // files or cannot show that size from its rows alone.
  virtual std::unique_ptr<WallpaperDraft> BeginDraft(int32_t /*width*/, int32_t /*height*/) {
    return nullptr;
  }
  // Shows a complete draft that this setter made, as Show shows the file
  // whose rows the draft took.
  virtual bool ShowDraft(WallpaperDraft& /*draft*/, const WallpaperRequest& /*request*/,
                         std::string& why) {
    why = "it shows files only";
    return false;
  }
};

}  // namespace quillobe
