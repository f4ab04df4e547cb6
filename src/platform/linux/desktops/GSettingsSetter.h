// GNOME and its relatives, Cinnamon and MATE: the background schema of each
// through the `gsettings` tool, which writes wherever the session keeps its
// settings (dconf, or the keyfile backend). These desktops keep one setting
// only: what is shown is what is recorded.
//
// Keys written: picture-options ("centered", "wallpaper" for tiled,
// "stretched", "spanned" for a layout of several monitors) and the picture (picture-uri and, where
// the schema has it, picture-uri-dark as file URIs; MATE's picture-filename as a path). Key read:
// primary-color, the colour around a centred picture.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "platform/linux/desktops/Literals.h"
#include "platform/linux/desktops/WallpaperSetter.h"

namespace quillobe {

enum class GSettingsFamily { Gnome, Cinnamon, Mate };

class GSettingsSetter final : public WallpaperSetter {
 public:
  explicit GSettingsSetter(GSettingsFamily family);

  std::string_view Name() const override { return name_; }
  bool WantsOwnFile() const override { return true; }
  bool UsesDesktopColor() const override { return false; }
  // Each desktop draws a spanned picture across the monitors' bounding box.
  MonitorShowing ShowsMonitors() const override { return MonitorShowing::Spanned; }
  bool Show(const WallpaperRequest& request, std::string& why) override;
  std::optional<uint32_t> DesktopColor() override;

  const std::string& Schema() const { return schema_; }

 private:
  // The schema's keys, read once; false when the schema is not there.
  bool LoadKeys(std::string& why);
  bool SetKey(const std::string& key, const std::string& value, std::string& why);

  GSettingsFamily family_;
  std::string name_, schema_;
  std::optional<std::set<std::string>> keys_;
};

// GVariant's text form of a string: in single quotes, with \\, \' and \uXXXX
// for the characters its parser would otherwise take.
std::string GVariantStringLiteral(std::string_view text);

}  // namespace quillobe
