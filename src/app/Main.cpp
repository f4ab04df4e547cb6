// Start-up: settings, the main window, the menu sources, the command line,
// and the single-instance rule, in that order.
#include "app/Main.h"

#include <cstdio>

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
    applied = ApplyWallpaper(app, "0", host.Files().FullPath(StripQuotes(commandLine)));
  }
  // Checked only after the apply, so a second start with a path sets the
  // image and then quits; its caller learns from the exit code (and from
  // stderr, where there is one) whether it worked.
  if (host.AnotherInstanceRunning()) {
    UnloadMainForm(app);
    if (applied) return 0;
    std::string why = app.ApplyFailure.empty() ? "the file was not found" : app.ApplyFailure;
    for (char& c : why) {
      if (c == '\n') c = ' ';
    }
    (void)std::fprintf(stderr, "quillobe: %s\n", why.c_str());
    return 1;
  }
  host.Ui().RunMessageLoop();
  return 0;
}

}  // namespace quillobe
