// Start-up: settings, the main window, the menu sources, the command line,
// and the single-instance rule, in that order.
#include "app/Main.h"

#include "app/App.h"
#include "app/MainForm.h"
#include "app/PathRoutines.h"
#include "individual_entries/IndividualStore.h"
#include "sources/Favorites.h"
#include "sources/FolderMenus.h"
#include "sources/RecentHistory.h"
#include "wallpaper/ApplyWallpaper.h"

namespace quillobe {

int Main(Host& host) {
  App app(host);
  LoadSettings(app);
  LoadMainForm(app);
  UpdateFavorites(app, 1);
  UpdateRecent(app, 1);
  BuildUserFolderMenu(app, app.settings.foldername);
  BuildStandardMenus(app);
  LoadIndividuals(app, 1);
  bool applied = true;
  if (std::string commandLine = host.CommandLine(); !commandLine.empty()) {
    const std::string path = StripQuotes(commandLine);
    applied = ApplyWallpaper(app, "0", path);
    // A picture that would not load has had its message already.
    if (std::string why = WhyNotAccepted(app, path); !applied && !why.empty()) {
      host.ReportCommandLine(why);
    }
  }
  // Checked only after the apply, so a second start with a path sets the
  // image and then quits; its status tells a script whether it did.
  if (host.AnotherInstanceRunning()) {
    UnloadMainForm(app);
    return applied ? 0 : 1;
  }
  host.Ui().RunMessageLoop();
  return 0;
}

}  // namespace quillobe
