// sway: `output * bg FILE MODE COLOUR` through swaymsg on sway's IPC socket,
// after which sway starts swaybg with the picture on every output; with a
// layout of several outputs, `output NAME bg PART fill COLOUR` for each. This is a
// change of the running session only: sway's own lasting setting is the
// user's config file, which is not ours to edit.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/desktops/WallpaperSetter.h"

namespace quillobe {

class SwaySetter final : public WallpaperSetter {
 public:
  // `socket`: SWAYSOCK (swaymsg's own default when empty).
  explicit SwaySetter(std::string socket) : socket_(std::move(socket)) {}

  std::string_view Name() const override { return "sway (swaymsg)"; }
  // sway starts swaybg on the path again whenever an output comes.
  bool WantsOwnFile() const override { return true; }
  bool UsesDesktopColor() const override { return true; }
  MonitorShowing ShowsMonitors() const override { return MonitorShowing::EachMonitor; }
  // The active outputs, from swaymsg -t get_outputs, where there are two
  // or more; nothing for one, or where sway does not answer.
  std::optional<std::vector<Monitor>> Monitors() override;
  bool Show(const WallpaperRequest& request, std::string& why) override;
  // sway has no background colour of its own.
  std::optional<uint32_t> DesktopColor() override { return std::nullopt; }

 private:
  // swaymsg on our socket with `arguments`.
  std::vector<std::string> Swaymsg(std::vector<std::string> arguments) const;

  std::string socket_;
};

// Whether sway can be handed `path` as a literal: its command parser and the
// word expansion it applies to background paths take every character inside
// single quotes in double quotes, except quotes, backslashes, control
// characters and runs of blanks, which they would change or act on.
bool SwayCanTakePath(std::string_view path);

// The command for `path` (which SwayCanTakePath took); the colour fills
// what a centred picture leaves free.
std::string SwayBackgroundCommand(const std::string& path, DisplayStyle style, uint32_t color);

// The commands that give each output of a layout its part, at its own size,
// joined into one; empty when an output's name or a path is one that
// SwayCanTakePath refuses.
std::string SwayMonitorsCommand(const std::vector<MonitorFile>& monitors, uint32_t color);

}  // namespace quillobe
