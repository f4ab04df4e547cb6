// ShowHelp: the page's path, then the host's shell opens it.
#include "settings/Help.h"

#include <string_view>

#include "app/App.h"
#include "app/PathRoutines.h"

namespace quillobe {
namespace {

constexpr std::string_view kMessageCaption = "クイロブ";

std::string PageIn(App& app, const std::string& folder) {
  const char sep = app.Sep();
  return AddBackslash(folder, sep) + "helpweb" + sep + "index.htm";
}

}  // namespace

std::string HelpPagePath(App& app) {
  const std::string program = app.host.Shortcuts().ProgramFile();
  const size_t cut = program.rfind(app.Sep());
  if (cut != std::string::npos) {
    // A root keeps its separator: "C:\q.exe" lies in "C:\".
    std::string besideProgram = PageIn(app, program.substr(0, cut + 1));
    if (FileExists(app.host.Files(), besideProgram)) return besideProgram;
    // Installed by a package: <prefix>/bin/quillobe and its pages in
    // <prefix>/share/quillobe/helpweb.
    if (const size_t up = cut > 0 ? program.rfind(app.Sep(), cut - 1) : std::string::npos;
        up != std::string::npos) {
      std::string installed =
          PageIn(app, program.substr(0, up + 1) + "share" + app.Sep() + "quillobe");
      if (FileExists(app.host.Files(), installed)) return installed;
    }
  }
  return PageIn(app, app.host.ProgramFolder());
}

void ShowHelp(App& app) {
  const std::string page = HelpPagePath(app);
  // Not every opener tells that the file is missing (xdg-open ends quietly
  // later): a page that is not there is said here, on every host.
  if (!FileExists(app.host.Files(), page)) {
    app.host.Ui().ShowMessage("ヘルプを開けませんでした。\n" + page, std::string(kMessageCaption));
    return;
  }
  if (app.host.Shortcuts().OpenDocument(page)) return;
  const std::string why = app.host.Shortcuts().LastFailure();
  app.host.Ui().ShowMessage(
      "ヘルプを開けませんでした。\n" + page + (why.empty() ? "" : "\n" + why + "。"),
      std::string(kMessageCaption));
}

}  // namespace quillobe
