// XFCE: xfdesktop's settings in the xfconf channel xfce4-desktop, through
// xfconf-query. xfdesktop keeps one property per monitor and workspace,
// /backdrop/screenN/monitorNAME/workspaceN/..., and shows a change at once;
// what is shown is what is recorded.
//
// Written for every such prefix that has a last-image: last-image (the path)
// and image-style (1 centred, 2 tiled, 3 stretched). With a layout of
// several monitors each monitorNAME of every workspace gets its own part
// (made for a monitor that has none yet), and any other the primary's. Read: rgba1 (or the
// older color1) of the first prefix, the colour around a centred picture.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/desktops/WallpaperSetter.h"

namespace quillobe {

class XfceSetter final : public WallpaperSetter {
 public:
  std::string_view Name() const override { return "XFCE (xfconf-query)"; }
  bool WantsOwnFile() const override { return true; }
  bool UsesDesktopColor() const override { return false; }
  MonitorShowing ShowsMonitors() const override { return MonitorShowing::EachMonitor; }
  bool Show(const WallpaperRequest& request, std::string& why) override;
  std::optional<uint32_t> DesktopColor() override;
};

inline constexpr int kXfceCentred = 1;
inline constexpr int kXfceTiled = 2;
inline constexpr int kXfceStretched = 3;

// The monitor-and-workspace prefixes ("/backdrop/screen0/monitorHDMI-1/
// workspace0") that have a last-image among the channel's `properties`, in
// name order.
std::vector<std::string> XfceBackdropPrefixes(const std::vector<std::string>& properties);

// For a layout: each prefix to set and its file. The prefixes of a monitor
// of the layout (by its RandR name) get its part; a monitor without a
// prefix of a screen and workspace that others have gets one; any other
// prefix gets `others`.
std::vector<std::pair<std::string, std::string>> XfceMonitorFiles(
    const std::vector<std::string>& prefixes, const std::vector<MonitorFile>& monitors,
    const std::string& others);

}  // namespace quillobe
