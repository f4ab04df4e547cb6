// KDE Plasma: a desktop script handed to plasmashell's evaluateScript over
// the session bus (through dbus-send), which sets the image wallpaper of
// every desktop (each screen and activity); with a layout of several
// monitors, each screen's desktops get the part of the monitor whose
// rectangle is that screen's geometry (others the primary's). Plasma keeps one setting only:
// what is shown is what is recorded.
//
// Written per desktop, in the group Wallpaper/org.kde.image/General: Image
// (a file URI) and FillMode (6 centred, 3 tiled, 0 stretched). Read: Color,
// the colour around a centred picture.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/desktops/WallpaperSetter.h"

namespace quillobe {

class PlasmaSetter final : public WallpaperSetter {
 public:
  std::string_view Name() const override { return "KDE Plasma (plasmashell over D-Bus)"; }
  bool WantsOwnFile() const override { return true; }
  bool UsesDesktopColor() const override { return false; }
  MonitorShowing ShowsMonitors() const override { return MonitorShowing::EachMonitor; }
  bool Show(const WallpaperRequest& request, std::string& why) override;
  std::optional<uint32_t> DesktopColor() override;
};

// Plasma's fill modes (Qt's Image.FillMode) for each style.
inline constexpr int kPlasmaStretch = 0;
inline constexpr int kPlasmaTile = 3;
inline constexpr int kPlasmaPad = 6;

// The script that sets `file` with the fill mode of `style` on every desktop;
// with `monitors`, each screen's desktops the file of the monitor at that
// screen's geometry (else the one that holds its top-left corner), and
// `file` any desktop on no screen or one no monitor matches.
std::string PlasmaWallpaperScript(const std::string& file, DisplayStyle style,
                                  const std::vector<MonitorFile>& monitors = {});
// The script that prints the first desktop's background colour.
std::string PlasmaColorScript();

// A JavaScript string literal of `text`: double quotes, with every
// character that could end it or break a line escaped.
std::string JavaScriptStringLiteral(std::string_view text);

}  // namespace quillobe
