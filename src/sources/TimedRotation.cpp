// The timed rotation: the host's timer calls back on the user-interface
// thread, and each tick applies the next file of TimerFileList. The timer
// is periodic and never catches up: after a sleep or a clock jump a tick is
// one change, and the next one comes a period later.
#include "sources/TimedRotation.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "app/App.h"
#include "app/PathRoutines.h"
#include "sources/RotationRound.h"
#include "wallpaper/ApplyWallpaper.h"
#include "wallpaper/FitToScreen.h"

namespace quillobe {
namespace {

constexpr std::string_view kNextMenu = "mnu_next";
constexpr std::string_view kMessageCaption = "クイロブ";
// A resumed rotation whose change is overdue makes it this soon after the
// start, once the desktop is there to take it.
constexpr int64_t kSoonestMs = 1000;

bool Shuffled(const App& app) { return app.settings.Timers_Order == "1"; }
bool Resumes(const App& app) { return app.settings.Timers_Resume == "true"; }
bool WithSubfolders(const App& app) { return app.settings.Timers_Subfolders == "true"; }
std::string Folder(const App& app) { return AddBackslash(app.settings.Timers_Folder, app.Sep()); }

// A period the timer cannot take counts as the shortest one.
uint32_t IntervalMs(const App& app) {
  return app.settings.Timers_Interval > 0 ? static_cast<uint32_t>(app.settings.Timers_Interval)
                                          : 1u;
}

void ShowNextMenu(App& app, bool shown) {
  if (!app.mainForm) return;
  if (ui::MenuItem* item = app.mainForm->FindMenu(kNextMenu)) item->SetVisible(shown);
}

void StartTimer(App& app, uint32_t periodMs) {
  app.TimerFileList.periodMs = periodMs;
  app.TimerId = app.host.Ui().SetTimer(periodMs, [&app] { TimerCommand(app, ""); });
  ShowNextMenu(app, app.TimerId != 0);
}

void RestartTimer(App& app, uint32_t periodMs) {
  StopTimer(app);
  StartTimer(app, periodMs);
}

// The place, for a start that resumes; kept only while one is asked for.
void Remember(App& app) {
  if (!Resumes(app)) return;
  const TimerFiles& list = app.TimerFileList;
  const Settings& s = app.settings;
  (void)SaveRotationState(app, RotationState{s.Timers_Folder, s.Timers_Order, s.Timers_Subfolders,
                                             list.index, list.changedMs, list.files});
}

// The wallpaper now shown, as a name of the rotation's folder, so a new
// round does not begin with it.
std::string CurrentName(App& app) {
  const std::string current = app.host.Store().Get(kAppName, kSettingsSection, "CurrentFile");
  const std::string folder = Folder(app);
  return current.starts_with(folder) ? current.substr(folder.size()) : std::string();
}

void NewRound(App& app, std::string_view notFirst) {
  TimerFiles& list = app.TimerFileList;
  list.files = ListRotationFiles(app.host.Files(), Folder(app), WithSubfolders(app));
  ShuffleRound(list.files, list.random, notFirst);
  list.index = -1;
}

// The place in `state`, when it was kept for this folder and these choices.
std::optional<RotationState> KeptPlace(App& app) {
  std::optional<RotationState> kept = LoadRotationState(app);
  const Settings& s = app.settings;
  if (kept && (kept->folder != s.Timers_Folder || kept->order != s.Timers_Order ||
               kept->subfolders != s.Timers_Subfolders)) {
    kept.reset();
  }
  return kept;
}

void Initialize(App& app, bool resume) {
  StopTimer(app);
  TimerFiles& list = app.TimerFileList;
  list.index = 0;
  list.files.clear();
  list.reportedNothingShown = false;
  const int64_t now = app.host.Ui().WallClockMs();
  list.changedMs = now;
  std::optional<RotationState> kept = resume ? KeptPlace(app) : std::nullopt;
  if (Shuffled(app)) {
    if (kept) {
      list.files = std::move(kept->files);
      list.index = kept->index;
    } else {
      NewRound(app, CurrentName(app));
    }
  } else {
    list.files = ListRotationFiles(app.host.Files(), Folder(app), WithSubfolders(app));
    // Name order goes on after the picture shown last, wherever it now is.
    if (kept && kept->index >= 0) {
      const auto found = std::find(list.files.begin(), list.files.end(), kept->files[kept->index]);
      if (found != list.files.end()) list.index = static_cast<int32_t>(found - list.files.begin());
    }
  }
  const int64_t interval = IntervalMs(app);
  int64_t first = interval;
  if (kept) {
    // Due one interval after the last change; a clock set back since then
    // makes it no later than one interval from now.
    list.changedMs = kept->changedMs;
    first = std::min(std::max(kept->changedMs + interval - now, kSoonestMs), interval);
  }
  StartTimer(app, static_cast<uint32_t>(first));
  Remember(app);
}

// Moves the place on; false when there is nothing to show.
bool Advance(App& app) {
  TimerFiles& list = app.TimerFileList;
  if (Shuffled(app)) {
    if (list.index + 1 < static_cast<int64_t>(list.files.size())) {
      ++list.index;
      return true;
    }
    const std::string last =
        list.index >= 0 && !list.files.empty() ? list.files[list.index] : std::string();
    NewRound(app, last);
    if (list.files.empty()) return false;
    list.index = 0;
    return true;
  }
  if (list.files.empty()) return false;
  const auto last = static_cast<int32_t>(std::min<size_t>(list.files.size() - 1, INT32_MAX));
  if (list.index < last && list.index >= 0) {
    ++list.index;
  } else {
    list.index = 0;
  }
  return true;
}

// Each monitor its own picture, the next `monitors` of the round in the
// monitors' order: every tick changes them all, so each picture is read
// once while it is shown (changing one monitor a tick would read the
// others' pictures again to compose the one bitmap). A bad file gives its
// monitor the next one. The count of bad files goes to `badFiles`.
bool ShowEachMonitor(App& app, size_t monitors, size_t tries, size_t& badFiles) {
  TimerFiles& list = app.TimerFileList;
  std::vector<std::string> paths;
  while (paths.size() < monitors && Advance(app))
    paths.push_back(Folder(app) + list.files[list.index]);
  if (paths.size() < monitors) return false;
  while (true) {
    size_t failed = paths.size();
    if (ApplyMonitorPictures(app, paths, &failed)) return true;
    if (!app.ApplyFailedOnFile || failed >= paths.size()) return false;
    if (++badFiles >= tries || !Advance(app)) return false;
    paths[failed] = Folder(app) + list.files[list.index];
  }
}

void Tick(App& app) {
  TimerFiles& list = app.TimerFileList;
  // A message box of this tick lets further ticks in; they wait their turn.
  if (list.ticking) return;
  list.ticking = true;
  // After a resumed rotation's shorter first wait, one interval apart.
  if (app.TimerId != 0 && list.periodMs != IntervalMs(app)) RestartTimer(app, IntervalMs(app));
  // A folder without images: nothing to apply, and the rotation stays on.
  const size_t tries = list.files.size();
  size_t badFiles = 0;
  bool shown = false;
  const size_t monitors =
      app.settings.Timers_EachMonitor == "true" && tries > 0 ? GetMonitors(app).size() : 1;
  if (monitors > 1) shown = ShowEachMonitor(app, monitors, tries, badFiles);
  // A bad file is skipped within the same change, at most once around.
  while (monitors == 1 && !shown && badFiles < tries && Advance(app)) {
    shown = ApplyWallpaper(app, "50", Folder(app) + list.files[list.index]);
    if (!shown && !app.ApplyFailedOnFile) break;  // the desktop or the store: not the file's
    if (!shown) ++badFiles;
  }
  if (shown) {
    list.changedMs = app.host.Ui().WallClockMs();
    list.reportedNothingShown = false;
  }
  Remember(app);
  if (tries > 0 && badFiles == tries && !list.reportedNothingShown) {
    list.reportedNothingShown = true;
    app.host.Ui().ShowMessage("タイマーのフォルダには、壁紙にできる画像がありませんでした。\n" +
                                  Folder(app) + "\n壁紙は変更されていません。",
                              std::string(kMessageCaption));
  }
  list.ticking = false;
}

}  // namespace

bool SaveTimerSettings(App& app) {
  SettingsStore& store = app.host.Store();
  Settings& s = app.settings;
  bool stored = store.Save(kAppName, kSettingsSection, "Timers_Folder", s.Timers_Folder);
  stored =
      store.Save(kAppName, kSettingsSection, "Timers_FolderName", s.Timers_FolderName) && stored;
  stored = store.Save(kAppName, kSettingsSection, "Timers_Interval",
                      std::to_string(s.Timers_Interval)) &&
           stored;
  stored = store.Save(kAppName, kSettingsSection, "ShowRecent", s.ShowRecent) && stored;
  stored = store.Save(kAppName, kSettingsSection, "Timers_Order", s.Timers_Order) && stored;
  stored = store.Save(kAppName, kSettingsSection, "Timers_Resume", s.Timers_Resume) && stored;
  stored =
      store.Save(kAppName, kSettingsSection, "Timers_Subfolders", s.Timers_Subfolders) && stored;
  stored =
      store.Save(kAppName, kSettingsSection, "Timers_EachMonitor", s.Timers_EachMonitor) && stored;
  if (Resumes(app)) {
    s.Timers_Enabled = app.TimerEnabled;
    stored = store.Save(kAppName, kSettingsSection, "Timers_Enabled", s.Timers_Enabled) && stored;
  }
  TimerCommand(app, app.TimerEnabled == "true" ? "initialize" : "terminate");
  return stored;
}

void TimerCommand(App& app, std::string_view command) {
  if (command == "initialize") {
    Initialize(app, false);
  } else if (command == "terminate") {
    // Stopped by another source: that is what the next start resumes.
    if (app.TimerId != 0 && Resumes(app) && app.settings.Timers_Enabled != "false") {
      app.settings.Timers_Enabled = "false";
      (void)app.host.Store().Save(kAppName, kSettingsSection, "Timers_Enabled", "false");
    }
    app.TimerFileList.files.clear();
    StopTimer(app);
  } else {
    Tick(app);
  }
}

void StopTimer(App& app) {
  if (app.TimerId == 0) return;
  app.host.Ui().KillTimer(app.TimerId);
  app.TimerId = 0;
  ShowNextMenu(app, false);
}

bool ResumeRotation(App& app) {
  if (!Resumes(app) || app.settings.Timers_Enabled != "true") return false;
  app.TimerEnabled = "true";
  Initialize(app, true);
  return RotationRunning(app);
}

bool NextWallpaper(App& app) {
  if (!RotationRunning(app)) return false;
  RestartTimer(app, IntervalMs(app));
  Tick(app);
  return true;
}

bool RotationRunning(const App& app) { return app.TimerId != 0; }

}  // namespace quillobe
