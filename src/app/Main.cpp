// Start-up: settings, the main window, the menu sources, the command line,
// and the single-instance rule, in that order.
#include "app/Main.h"

#include <string>
#include <vector>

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
#include "wallpaper/MonitorChanges.h"

namespace quillobe {
namespace {

constexpr std::string_view kNotAppliedText =
    "壁紙にできるのは一度に1つの画像だけです。次のファイルは壁紙にしませんでした:";
constexpr size_t kNotAppliedListed = 10;
// The one option: the resident rotation's next picture, for a desktop's
// keyboard shortcut.
constexpr std::string_view kNextOption = "--next";
constexpr std::string_view kNoResidentText =
    "クイロブが常駐していないため、次の壁紙に切り替えられませんでした。";

// Paths past the one a start applies: the user chose several files and
// learns which were left.
void TellNotApplied(Host& host, const std::vector<std::string>& paths) {
  std::string text(kNotAppliedText);
  for (size_t i = 0; i < paths.size() && i < kNotAppliedListed; ++i) text += "\n" + paths[i];
  if (paths.size() > kNotAppliedListed) {
    text += "\nほか " + std::to_string(paths.size() - kNotAppliedListed) + " 個";
  }
  host.Ui().MessageBox(text, std::string(kDisplayName), kMbOk | kMbIconExclamation);
}

// The start that only passes "next" on to the resident. 1 when none heard it.
int AskResidentForNext(Host& host) {
  if (host.AnotherInstanceRunning() && host.TellResidentNextWallpaper()) return 0;
  host.Ui().ShowMessage(std::string(kNoResidentText), std::string(kDisplayName));
  return 1;
}

}  // namespace

int Main(Host& host, bool* pictureApplied) {
  if (host.CommandLine() == kNextOption) return AskResidentForNext(host);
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
  const std::string commandLine = host.CommandLine();
  if (!commandLine.empty()) {
    const std::string path = host.Files().FullPath(StripQuotes(commandLine));
    TraceStep("settings loaded");
    applied = ApplyWallpaper(app, "0", path);
    if (pictureApplied != nullptr) *pictureApplied = applied;
    TraceStep("applied");
    // A picture or a store that failed has had its message box (on Linux,
    // before the program is resident, a line on stderr), and a desktop that
    // refused says why itself; a path that named nothing to apply has not.
    if (!applied && app.ApplyFailure.empty()) host.TellStartFailure(WhyNotAccepted(app, path));
    if (const std::vector<std::string> left = host.ArgumentsLeftOver(); !left.empty()) {
      TellNotApplied(host, left);
    }
  }
  // Checked only after the apply, so a second start with a path sets the
  // image and then quits; its caller learns from the exit code whether it
  // worked.
  if (host.AnotherInstanceRunning()) {
    // Any other apply stops the rotation, so this one does too, in the
    // resident, where it runs. A resident that cannot be told keeps it.
    if (applied && !commandLine.empty()) host.TellResidentToStopRotation();
    UnloadMainForm(app);
    return applied ? 0 : 1;
  }
  // A second start that has set its picture asks for this; "--next" for the
  // other.
  host.OnNextWallpaperAsked([&app] { NextWallpaper(app); });
  host.ListenForLaterStarts([&app] { TimerCommand(app, "terminate"); });
  // Only the resident rotates: a second start would rotate over it.
  ResumeRotation(app);
  WatchMonitorChanges(app);
  host.Ui().RunMessageLoop();
  StopWatchingMonitorChanges(app);
  // The rotation goes with the App.
  host.ListenForLaterStarts({});
  host.OnNextWallpaperAsked({});
  return 0;
}

}  // namespace quillobe
