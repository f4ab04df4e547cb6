// One gsettings call per key: picture-options first, so the desktop's
// reload on the picture change already has the new style.
#include "platform/linux/desktops/GSettingsSetter.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "platform/linux/desktops/ColorText.h"
#include "platform/linux/desktops/Literals.h"
#include "platform/linux/desktops/ProcessRunner.h"

namespace quillobe {

namespace {

// Turns a wallpaper request into `gsettings` runs against the one schema the constructor picks for
// the family. Show first has LoadKeys fetch the schema's key list, gives up when a key it must
// write is not in it, and then writes the style and the picture through SetKey. The first run that
// fails ends the call, with its description in `why`. DesktopColor is a single read that does not
// use the key list.
const char* OptionFor(DisplayStyle style) {
  switch (style) {
    case DisplayStyle::Tiled:
      return "wallpaper";
    case DisplayStyle::Stretched:
      return "stretched";
    case DisplayStyle::Centred:
      break;
  }
  return "centered";
}

}  // namespace

std::string GVariantStringLiteral(std::string_view text) { return QuotedLiteral(text, '\''); }

GSettingsSetter::GSettingsSetter(GSettingsFamily family) : family_(family) {
  switch (family) {
    case GSettingsFamily::Gnome:
      name_ = "GNOME (gsettings)";
      schema_ = "org.gnome.desktop.background";
      break;
    case GSettingsFamily::Cinnamon:
      name_ = "Cinnamon (gsettings)";
      schema_ = "org.cinnamon.desktop.background";
      break;
    case GSettingsFamily::Mate:
      name_ = "MATE (gsettings)";
      schema_ = "org.mate.background";
      break;
  }
}

bool GSettingsSetter::LoadKeys(std::string& why) {
  if (keys_) return true;
  const std::vector<std::string> argv = {"gsettings", "list-keys", schema_};
  const ProcessResult result = RunProcess(argv);
  if (!result.Succeeded()) {
    why = DescribeFailure(argv, result);
    return false;
  }
  std::set<std::string> keys;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) keys.insert(line);
  }
  // Stored only after a successful listing, so a failed one is run again at the next Show, while a
  // good one serves for the life of the object.
  keys_ = std::move(keys);
  return true;
}

bool GSettingsSetter::SetKey(const std::string& key, const std::string& value, std::string& why) {
  const std::vector<std::string> argv = {"gsettings", "set", schema_, key, value};
  const ProcessResult result = RunProcess(argv);
  if (result.Succeeded()) return true;
  why = DescribeFailure(argv, result);
  return false;
}

bool GSettingsSetter::Show(const WallpaperRequest& request, std::string& why) {
  if (!LoadKeys(why)) return false;
  const bool byPath = family_ == GSettingsFamily::Mate;
  const std::string pictureKey = byPath ? "picture-filename" : "picture-uri";
  if (keys_->count("picture-options") == 0 || keys_->count(pictureKey) == 0) {
    why = "the schema " + schema_ + " has no " + pictureKey + " or picture-options";
    return false;
  }
  // A spanned layout overrides the user's style: a Tiled request with `spanned` set still writes
  // "spanned".
  const char* option = request.spanned ? "spanned" : OptionFor(request.style);
  if (!SetKey("picture-options", GVariantStringLiteral(option), why)) {
    return false;
  }
  const std::string picture = GVariantStringLiteral(byPath ? request.file : FileUri(request.file));
  if (!SetKey(pictureKey, picture, why)) return false;
  // GNOME 42 and later show this one while the dark style is on.
  if (keys_->count("picture-uri-dark") != 0 && !SetKey("picture-uri-dark", picture, why)) {
    return false;
  }
  return true;
}

std::optional<uint32_t> GSettingsSetter::DesktopColor() {
  const std::vector<std::string> argv = {"gsettings", "get", schema_, "primary-color"};
  const ProcessResult result = RunProcess(argv);
  // No value rather than an error: LinuxDesktop::GetDesktopColor then asks the next setter.
  if (!result.Succeeded()) return std::nullopt;
  return ParseColorText(result.out);
}

}  // namespace quillobe
