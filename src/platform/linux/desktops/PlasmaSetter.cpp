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

// Centred leaves the switch by break and not by a return, so a value outside the enumerators also
// ends in the padding mode, while the compiler can still warn of an enumerator without a case.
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

// 4000 ms against the 5000 ms of kToolDeadline leaves dbus-send a second to start and to write its
// own error, which DescribeFailure can then quote.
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
  // For a line `   string "#000000"`, open is 3, the opening quote is at open + 7 = 10, the text
  // starts at 11 and close is 18, so the length is 18 - 3 - 8 = 7.
  const size_t open = out.find("string \"");
  const size_t close = out.rfind('"');
  // When close equals open + 7, the last quote is the opening one and the string has no end. An
  // empty string passes, with a length of 0.
  if (open == std::string::npos || close <= open + 7) return {};
  return out.substr(open + 8, close - open - 8);
}

}  // namespace

std::string JavaScriptStringLiteral(std::string_view text) {
  std::string literal = QuotedLiteral(text, '"');
  // U+2028 and U+2029 end a line inside a literal in older engines.
  for (const std::string_view separator : {"\xE2\x80\xA8", "\xE2\x80\xA9"}) {
    // The search goes on from the same place: the replacement is plain ASCII and cannot contain
    // the separator, so each pass removes one and the loop ends.
    for (size_t at = literal.find(separator); at != std::string::npos;
         at = literal.find(separator, at)) {
      literal.replace(at, separator.size(), separator == "\xE2\x80\xA8" ? "\\u2028" : "\\u2029");
    }
  }
  return literal;
}

// currentConfigGroup comes before the writeConfig calls, which write into the group that is
// current. The path goes through FileUri first and the literal second, so the script's syntax sees
// the finished URI.
std::string PlasmaWallpaperScript(const std::string& file, DisplayStyle style) {
  return "var all = desktops();\n"
         "for (var i = 0; i < all.length; ++i) {\n"
         "  var d = all[i];\n"
         "  d.wallpaperPlugin = \"org.kde.image\";\n"
         "  d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];\n"
         "  d.writeConfig(\"Image\", " +
         JavaScriptStringLiteral(FileUri(file)) +
         ");\n"
         "  d.writeConfig(\"FillMode\", " +
         std::to_string(FillModeFor(style)) +
         ");\n"
         "}\n";
}

std::string PlasmaColorScript() {
  return "var d = desktops()[0];\n"
         "d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];\n"
         "print(d.readConfig(\"Color\"));\n";
}

bool PlasmaSetter::Show(const WallpaperRequest& request, std::string& why) {
  const std::vector<std::string> argv =
      EvaluateScriptCall(PlasmaWallpaperScript(request.file, request.style));
  const ProcessResult result = RunProcess(argv);
  if (result.Succeeded()) return true;
  why = DescribeFailure(argv, result);
  return false;
}

// The script's print output comes back as the string of the D-Bus reply, which is why the colour
// is cut out of dbus-send's standard output.
std::optional<uint32_t> PlasmaSetter::DesktopColor() {
  const ProcessResult result = RunProcess(EvaluateScriptCall(PlasmaColorScript()));
  if (!result.Succeeded()) return std::nullopt;
  return ParseColorText(ReplyString(result.out));
}

}  // namespace quillobe
