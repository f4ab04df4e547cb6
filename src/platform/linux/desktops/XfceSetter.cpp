// xfconf-query prints arrays as a header line, a blank line and one value a
// line; that is all that is parsed here.
#include "platform/linux/desktops/XfceSetter.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <set>
#include <sstream>

#include "platform/linux/desktops/ColorText.h"
#include "platform/linux/desktops/ProcessRunner.h"

namespace quillobe {

namespace {

// Works Xfce's desktop settings through runs of xfconf-query, starting with a listing of the
// channel's properties. The backdrop prefixes found in that listing tell Show where to write and
// DesktopColor where to read. Show pairs each prefix with a file and sets two properties for it,
// one run of the tool each; DesktopColor asks only about the first prefix. Both list the
// properties afresh on each call, and the text of a failed listing or write travels up through
// why.
constexpr std::string_view kChannel = "xfce4-desktop";
constexpr std::string_view kLastImage = "/last-image";

int ImageStyleFor(DisplayStyle style) {
  switch (style) {
    case DisplayStyle::Tiled:
      return kXfceTiled;
    case DisplayStyle::Stretched:
      return kXfceStretched;
    case DisplayStyle::Centred:
      break;
  }
  return kXfceCentred;
}

// Trailing blanks and carriage returns go, and lines left empty are dropped; an array's header
// line stays in the result, for the caller to sort out.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Leaves properties untouched on failure and fills why instead.
bool ListProperties(std::vector<std::string>& properties, std::string& why) {
  const std::vector<std::string> argv = {"xfconf-query", "-c", std::string(kChannel), "-l"};
  const ProcessResult result = RunProcess(argv);
  if (!result.Succeeded()) {
    why = DescribeFailure(argv, result);
    return false;
  }
  properties = Lines(result.out);
  return true;
}

// The value is an argument of its own and no shell is involved, so a path with spaces needs no
// quoting.
bool SetProperty(const std::string& property, const char* type, const std::string& value,
                 std::string& why) {
  // -n creates it where xfdesktop has not written it yet.
  const std::vector<std::string> argv = {
      "xfconf-query", "-c", std::string(kChannel), "-p", property, "-n", "-t", type, "-s", value};
  const ProcessResult result = RunProcess(argv);
  if (result.Succeeded()) return true;
  why = DescribeFailure(argv, result);
  return false;
}

// The numbers of an array property, or nothing when it cannot be read.
std::vector<double> ReadNumbers(const std::string& property) {
  const ProcessResult result =
      RunProcess({"xfconf-query", "-c", std::string(kChannel), "-p", property});
  std::vector<double> numbers;
  if (!result.Succeeded()) return numbers;
  for (std::string line : Lines(result.out)) {
    // Printed in the tool's locale, which may write a decimal comma.
    std::replace(line.begin(), line.end(), ',', '.');
    char* end = nullptr;
    const double value = std::strtod(line.c_str(), &end);
    // The whole line must be a number, which drops the header line: strtod stops at its first
    // letter. "0,5" has become "0.5" by now and is kept.
    if (end != line.c_str() && *end == '\0') numbers.push_back(value);
  }
  return numbers;
}

}  // namespace

// From "/backdrop/screen0/monitorDP-1/workspace0/last-image" comes
// "/backdrop/screen0/monitorDP-1/workspace0". A path without the workspace level has three parts
// and is passed over. Sorting makes the front prefix, which DesktopColor reads, independent of the
// order the tool lists them in.
std::vector<std::string> XfceBackdropPrefixes(const std::vector<std::string>& properties) {
  std::vector<std::string> prefixes;
  for (const std::string& property : properties) {
    if (!property.starts_with("/backdrop/screen") || !property.ends_with(kLastImage)) continue;
    const std::string prefix = property.substr(0, property.size() - kLastImage.size());
    // /backdrop/screenN/monitorNAME/workspaceN: four parts, in that order.
    std::vector<std::string> parts;
    // Without the leading slash, which would otherwise yield an empty first part and make the
    // count five.
    std::istringstream in(prefix.substr(1));
    for (std::string part; std::getline(in, part, '/');) parts.push_back(part);
    if (parts.size() == 4 && parts[1].starts_with("screen") && parts[2].starts_with("monitor") &&
        parts[3].starts_with("workspace")) {
      prefixes.push_back(prefix);
    }
  }
  std::sort(prefixes.begin(), prefixes.end());
  return prefixes;
}

// Existing prefixes come first, each with its monitor's file or else `others`; then the places
// that a monitor of the layout still lacks. With no monitors, every prefix gets `others`.
std::vector<std::pair<std::string, std::string>> XfceMonitorFiles(
    const std::vector<std::string>& prefixes, const std::vector<MonitorFile>& monitors,
    const std::string& others) {
  // /backdrop/screenN/monitorNAME/workspaceN, split at its monitor part.
  struct Parts {
    std::string screen, monitor, workspace;
  };
  // Relies on prefixes that XfceBackdropPrefixes let through, so both searches succeed; 8 is the
  // length of "/monitor". The parts of "/backdrop/screen0/monitorDP-1/workspace0" are
  // "/backdrop/screen0", "DP-1" and "/workspace0".
  const auto split = [](const std::string& prefix) {
    const size_t at = prefix.find("/monitor");
    const size_t end = prefix.rfind("/workspace");
    return Parts{prefix.substr(0, at), prefix.substr(at + 8, end - at - 8), prefix.substr(end)};
  };
  std::vector<std::pair<std::string, std::string>> files;
  std::set<std::pair<std::string, std::string>> places;  // screen, workspace
  std::set<std::string> prefixSet(prefixes.begin(), prefixes.end());
  for (const std::string& prefix : prefixes) {
    const Parts parts = split(prefix);
    places.emplace(parts.screen, parts.workspace);
    std::string file = others;
    for (const MonitorFile& m : monitors) {
      if (m.monitor.name == parts.monitor) file = m.file;
    }
    files.emplace_back(prefix, file);
  }
  for (const MonitorFile& m : monitors) {
    for (const auto& [screen, workspace] : places) {
      std::string prefix = screen;
      prefix.append("/monitor").append(m.monitor.name).append(workspace);
      // The insert fails for a prefix already present, so none is added twice. If HDMI-1 has
      // workspaces 0 and 1 but DP-1 only 0, just DP-1's workspace 1 is added here.
      if (prefixSet.insert(prefix).second) files.emplace_back(prefix, m.file);
    }
  }
  return files;
}

bool XfceSetter::Show(const WallpaperRequest& request, std::string& why) {
  // Checked before the tool runs at all, so a refusal here changes no setting. A slash in a name
  // would add a level to the property's path.
  for (const MonitorFile& m : request.monitors) {
    // xfdesktop keys its monitors by their RandR output names alone.
    if (m.monitor.name.empty() || m.monitor.name.find('/') != std::string::npos) {
      why = "a monitor has no output name that xfdesktop would know it by";
      return false;
    }
  }
  std::vector<std::string> properties;
  if (!ListProperties(properties, why)) return false;
  const std::vector<std::string> prefixes = XfceBackdropPrefixes(properties);
  if (prefixes.empty()) {
    why = "xfce4-desktop has no backdrop of a monitor yet (xfdesktop has not run)";
    return false;
  }
  const std::string style = std::to_string(ImageStyleFor(request.style));
  // Stops at the first failed write; prefixes handled before it keep their new values.
  for (const auto& [prefix, file] : XfceMonitorFiles(prefixes, request.monitors, request.file)) {
    // The style first: xfdesktop redraws on each change.
    if (!SetProperty(prefix + "/image-style", "int", style, why) ||
        !SetProperty(prefix + "/last-image", "string", file, why)) {
      return false;
    }
  }
  return true;
}

std::optional<uint32_t> XfceSetter::DesktopColor() {
  std::vector<std::string> properties;
  std::string why;
  if (!ListProperties(properties, why)) return std::nullopt;
  const std::vector<std::string> prefixes = XfceBackdropPrefixes(properties);
  if (prefixes.empty()) return std::nullopt;
  // Looking in the listing first saves a run of the tool for a property that is not there.
  const auto has = [&](const std::string& property) {
    return std::find(properties.begin(), properties.end(), property) != properties.end();
  };
  // rgba1 goes before color1, which is tried when rgba1 is absent or does not give four numbers.
  // The fourth channel is counted but not passed on.
  if (const std::string rgba = prefixes.front() + "/rgba1"; has(rgba)) {
    const std::vector<double> channels = ReadNumbers(rgba);
    if (channels.size() == 4) return ColorFromUnitChannels(channels[0], channels[1], channels[2]);
  }
  if (const std::string color = prefixes.front() + "/color1"; has(color)) {
    const std::vector<double> channels = ReadNumbers(color);
    if (channels.size() == 4) {
      const auto channel = [&](size_t i) {
        // Clamped while still a double, because converting a negative or too large double to an
        // unsigned integer is undefined; 70000 becomes 65535.
        return static_cast<uint32_t>(std::clamp(channels[i], 0.0, 65535.0));
      };
      return ColorFrom16BitChannels(channel(0), channel(1), channel(2));
    }
  }
  return std::nullopt;
}

}  // namespace quillobe
