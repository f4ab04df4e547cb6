// The path is wrapped twice: double quotes keep it one argument for sway's
// parser, which removes them; the single quotes inside keep the word
// expansion sway then runs on it ($VAR, $(command), ~, globs) from touching it.
#include "platform/linux/desktops/SwaySetter.h"

#include <vector>

#include "platform/linux/desktops/ColorText.h"
#include "platform/linux/desktops/ProcessRunner.h"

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

bool SwaySetter::Show(const WallpaperRequest& request, std::string& why) {
  if (!SwayCanTakePath(request.file)) {
    why = "the path " + request.file +
          " holds quotes, backslashes, control characters or runs of blanks, which " +
          "sway's command parser would change";
    return false;
  }
  std::vector<std::string> argv = {"swaymsg"};
  if (!socket_.empty()) argv.insert(argv.end(), {"-s", socket_});
  argv.insert(argv.end(),
              {"--", SwayBackgroundCommand(request.file, request.style, request.desktopColor)});
  const ProcessResult result = RunProcess(argv);
  if (result.Succeeded()) return true;
  why = DescribeFailure(argv, result);
  return false;
}

}  // namespace quillobe
