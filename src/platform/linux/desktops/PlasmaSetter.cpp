// The script goes as one D-Bus string argument: dbus-send takes everything
// after "string:" as it is, so the script needs no quoting for the tool.
#include "platform/linux/desktops/PlasmaSetter.h"

#include <cstdio>
#include <vector>

#include "platform/linux/desktops/ColorText.h"
#include "platform/linux/desktops/Literals.h"
#include "platform/linux/desktops/ProcessRunner.h"

namespace quillobe {

namespace {

// Shows a wallpaper by writing a small JavaScript program and having Plasma's shell run it through
// dbus-send. Show builds the program with PlasmaWallpaperScript, which for a layout puts the
// output of PartsOfScreens, a table and a lookup function, ahead of its loop over the desktops.
// DesktopColor sends a script that prints instead, and ReplyString cuts the printed text out of
// the tool's output. File paths go through FileUri first and JavaScriptStringLiteral second.
int FillModeFor(DisplayStyle style) {
  switch (style) {
    case DisplayStyle::Tiled:
      return kPlasmaTile;
    case DisplayStyle::Stretched:
      return kPlasmaStretch;
    case DisplayStyle::Centred:
      break;
  }
  return kPlasmaPad;
}

constexpr int kReplyTimeoutMs = 4000;
static_assert(std::chrono::milliseconds(kReplyTimeoutMs) < kToolDeadline,
              "dbus-send reports the timeout itself before it is killed");

std::vector<std::string> EvaluateScriptCall(const std::string& script) {
  return {"dbus-send",
          "--session",
          "--print-reply",
          "--reply-timeout=" + std::to_string(kReplyTimeoutMs),
          "--dest=org.kde.plasmashell",
          "/PlasmaShell",
          "org.kde.PlasmaShell.evaluateScript",
          "string:" + script};
}

// The text of the reply's string (dbus-send prints it between the first
// and the last double quote of its second line).
std::string ReplyString(const std::string& out) {
  const size_t open = out.find("string \"");
  const size_t close = out.rfind('"');
  // The opening quote is at open + 7 and the text starts at open + 8. For `string "1,2,3"` open is
  // 0 and close 13, which leaves 5 characters; if the last quote is the opening one, nothing was
  // closed and the result is empty.
  if (open == std::string::npos || close <= open + 7) return {};
  return out.substr(open + 8, close - open - 8);
}

}  // namespace

std::string JavaScriptStringLiteral(std::string_view text) {
  std::string literal = QuotedLiteral(text, '"');
  // U+2028 and U+2029 end a line inside a literal in older engines.
  for (const std::string_view separator : {"\xE2\x80\xA8", "\xE2\x80\xA9"}) {
    for (size_t at = literal.find(separator); at != std::string::npos;
         at = literal.find(separator, at)) {
      // The six characters put in hold no separator themselves, so searching on from the same
      // place always ends.
      literal.replace(at, separator.size(), separator == "\xE2\x80\xA8" ? "\\u2028" : "\\u2029");
    }
  }
  return literal;
}

namespace {

// The layout's parts, and imageOf(d, image): the part for desktop d.
std::string PartsOfScreens(const std::vector<MonitorFile>& monitors) {
  std::string parts;
  for (const MonitorFile& m : monitors) {
    const WorkArea& b = m.monitor.bounds;
    if (!parts.empty()) parts += ",\n  ";
    // The script compares sizes, while the bounds hold edges: left 1920 and right 3840 become x
    // 1920 and w 1920.
    parts += "{x: " + std::to_string(b.left) + ", y: " + std::to_string(b.top) +
             ", w: " + std::to_string(b.right - b.left) +
             ", h: " + std::to_string(b.bottom - b.top) +
             ", image: " + JavaScriptStringLiteral(FileUri(m.file)) + "}";
  }
  // An exact match of position and size wins at once. Otherwise the part holding the screen's top
  // left corner is used: a screen of 1536x864 at 0,0 still gets the part of 1920x1080 at 0,0.
  // Right and bottom edges are exclusive, so a corner at x 1920 belongs to the neighbour. A
  // desktop on no screen, or one outside all parts, gets `image`.
  return "var parts = [" + parts +
         "];\n"
         "function imageOf(d, image) {\n"
         "  if (d.screen < 0) return image;\n"
         "  var g = screenGeometry(d.screen);\n"
         "  var held = image;\n"
         "  for (var j = 0; j < parts.length; ++j) {\n"
         "    var p = parts[j];\n"
         "    if (p.x == g.x && p.y == g.y && p.w == g.width && p.h == g.height) return p.image;\n"
         "    if (g.x >= p.x && g.x < p.x + p.w && g.y >= p.y && g.y < p.y + p.h) held = p.image;\n"
         "  }\n"
         "  return held;\n"
         "}\n";
}

}  // namespace

std::string PlasmaWallpaperScript(const std::string& file, DisplayStyle style,
                                  const std::vector<MonitorFile>& monitors) {
  const std::string image = JavaScriptStringLiteral(FileUri(file));
  // imageOf is called only when PartsOfScreens has defined it. The config group has to be set
  // before writeConfig, which writes into the current group of each desktop.
  return (monitors.empty() ? std::string() : PartsOfScreens(monitors)) +
         "var all = desktops();\n"
         "for (var i = 0; i < all.length; ++i) {\n"
         "  var d = all[i];\n"
         "  d.wallpaperPlugin = \"org.kde.image\";\n"
         "  d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];\n"
         "  d.writeConfig(\"Image\", " +
         (monitors.empty() ? image : "imageOf(d, " + image + ")") +
         ");\n"
         "  d.writeConfig(\"FillMode\", " +
         std::to_string(FillModeFor(style)) +
         ");\n"
         "}\n";
}

std::string PlasmaColorScript() {
  // Only the first desktop is asked; what print writes comes back as the string of the D-Bus
  // reply.
  return "var d = desktops()[0];\n"
         "d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];\n"
         "print(d.readConfig(\"Color\"));\n";
}

bool PlasmaSetter::Show(const WallpaperRequest& request, std::string& why) {
  const std::vector<std::string> argv =
      EvaluateScriptCall(PlasmaWallpaperScript(request.file, request.style, request.monitors));
  const ProcessResult result = RunProcess(argv);
  if (result.Succeeded()) return true;
  why = DescribeFailure(argv, result);
  return false;
}

std::optional<uint32_t> PlasmaSetter::DesktopColor() {
  const ProcessResult result = RunProcess(EvaluateScriptCall(PlasmaColorScript()));
  // A failed call counts as no colour known, and LinuxDesktop::GetDesktopColor goes on to the next
  // setter.
  if (!result.Succeeded()) return std::nullopt;
  return ParseColorText(ReplyString(result.out));
}

}  // namespace quillobe
