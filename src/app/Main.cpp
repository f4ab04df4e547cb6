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
  const std::string commandLine = host.CommandLine();
  const bool openEditor = commandLine == kOpenEditorSwitch;
  if (!commandLine.empty() && !openEditor) ApplyWallpaper(app, "0", StripQuotes(commandLine));
  // Checked only after the apply, so a second start with a path sets the
  // image and then quits.
  if (host.AnotherInstanceRunning()) {
    UnloadMainForm(app);
    return 0;
  }
  if (openEditor) EditIndividual(app, 1, 0);
  host.Ui().RunMessageLoop();
  return 0;
}

}  // namespace quillobe
