// Start-up: settings, the main window, the menu sources, the command line,
// and the single-instance rule, in that order.
#include "app/Main.h"

#include <cstdio>

#include "app/App.h"
#include "app/MainForm.h"
#include "app/PathRoutines.h"
#include "base/Trace.h"
#include "individual_entries/IndividualStore.h"
#include "sources/Favorites.h"
#include "sources/FolderMenus.h"
#include "sources/RecentHistory.h"
#include "sources/TimedRotation.h"
#include "wallpaper/ApplyWallpaper.h"

namespace quillobe {

int Main(Host& host) {
  App app(host);
  // What a killed apply left half done is finished before anything reads
  // CurrentFile.
  HoldApplyLock(app);
  LoadSettings(app);
  LoadMainForm(app);
  UpdateFavorites(app, 1);
  UpdateRecent(app, 1);
  // A second start only applies: its folder menus, a listing of every
  // picture folder, would never be shown.
  if (!host.AnotherInstanceRunning()) {
    BuildUserFolderMenu(app, app.settings.foldername);
    BuildStandardMenus(app);
  }
  LoadIndividuals(app, 1);
  bool applied = true;
  if (std::string commandLine = host.CommandLine(); !commandLine.empty()) {
    const std::string path = host.Files().FullPath(StripQuotes(commandLine));
    TraceStep("settings loaded");
    applied = ApplyWallpaper(app, "0", path);
    TraceStep("applied");
    // A picture or a store that failed has had its message box (on Linux,
    // before the program is resident, a line on stderr), and a desktop that
    // refused says why itself; a path that named nothing to apply has not.
    if (!applied && app.ApplyFailure.empty()) {
      (void)std::fprintf(stderr, "quillobe: %s\n", WhyNotAccepted(app, path).c_str());
    }
  }
  // Checked only after the apply, so a second start with a path sets the
  // image and then quits; its caller learns from the exit code whether it
  // worked.
  if (host.AnotherInstanceRunning()) {
    UnloadMainForm(app);
    return applied ? 0 : 1;
  }
  // Only the resident rotates: a second start would rotate over it.
  ResumeRotation(app);
  host.Ui().RunMessageLoop();
  return 0;
}

}  // namespace quillobe
