// The path is wrapped twice: double quotes keep it one argument for sway's
// parser, which removes them; the single quotes inside keep the word
// expansion sway then runs on it ($VAR, $(command), ~, globs) from touching it.
#include "platform/linux/desktops/SwaySetter.h"

#include <vector>

#include "platform/linux/desktops/ColorText.h"
#include "platform/linux/desktops/ProcessRunner.h"
#include "platform/linux/desktops/SwayOutputs.h"

namespace quillobe {

namespace {

const char* ModeFor(DisplayStyle style) {
  switch (style) {
    case DisplayStyle::Tiled:
      return "tile";
    case DisplayStyle::Stretched:
      return "stretch";
    case DisplayStyle::Centred:
      break;
  }
  return "center";
}

}  // namespace

bool SwayCanTakePath(std::string_view path) {
  if (path.empty() || path.find("  ") != std::string_view::npos) return false;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\'' || c == '"' || c == '\\' || byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

std::string SwayBackgroundCommand(const std::string& path, DisplayStyle style, uint32_t color) {
  return "output * bg \"'" + path + "'\" " + ModeFor(style) + " " + HexColorText(color);
}

std::string SwayMonitorsCommand(const std::vector<MonitorFile>& monitors, uint32_t color) {
  std::string command;
  for (const MonitorFile& m : monitors) {
    // A name with a blank would be two words even in quotes for sway's
    // output matching; sway gives none such.
    if (!SwayCanTakePath(m.monitor.name) || m.monitor.name.find(' ') != std::string::npos ||
        !SwayCanTakePath(m.file)) {
      return {};
    }
    if (!command.empty()) command += "; ";
    // fill: the part is the output's own size, so it is shown pixel for pixel.
    command +=
        "output \"" + m.monitor.name + "\" bg \"'" + m.file + "'\" fill " + HexColorText(color);
  }
  return command;
}

std::vector<std::string> SwaySetter::Swaymsg(std::vector<std::string> arguments) const {
  std::vector<std::string> argv = {"swaymsg"};
  if (!socket_.empty()) argv.insert(argv.end(), {"-s", socket_});
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

std::optional<std::vector<Monitor>> SwaySetter::Monitors() {
  const ProcessResult result = RunProcess(Swaymsg({"-r", "-t", "get_outputs"}));
  if (!result.Succeeded()) return std::nullopt;
  std::vector<Monitor> monitors = ParseSwayOutputs(result.out);
  // One output keeps the session's own work area, in the output's pixels
  // (a rect is in the layout's, scaled).
  if (monitors.size() < 2) return std::nullopt;
  return monitors;
}

bool SwaySetter::Show(const WallpaperRequest& request, std::string& why) {
  std::string command;
  if (!request.monitors.empty()) {
    command = SwayMonitorsCommand(request.monitors, request.desktopColor);
    if (command.empty()) {
      why =
          "an output's name or a path holds quotes, backslashes, control characters or "
          "blanks, which sway's command parser would change";
      return false;
    }
  } else if (SwayCanTakePath(request.file)) {
    command = SwayBackgroundCommand(request.file, request.style, request.desktopColor);
  } else {
    why = "the path " + request.file +
          " holds quotes, backslashes, control characters or runs of blanks, which " +
          "sway's command parser would change";
    return false;
  }
  const std::vector<std::string> argv = Swaymsg({"--", command});
  const ProcessResult result = RunProcess(argv);
  if (result.Succeeded()) return true;
  why = DescribeFailure(argv, result);
  return false;
}

}  // namespace quillobe
