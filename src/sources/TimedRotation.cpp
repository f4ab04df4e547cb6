// The timed rotation: the host's timer calls back on the user-interface
// thread, and each tick applies the next file of TimerFileList.
#include "sources/TimedRotation.h"

#include <algorithm>
#include <cstdint>

#include "app/App.h"
#include "app/PathRoutines.h"
#include "wallpaper/ApplyWallpaper.h"

namespace quillobe {
namespace {

void StartTimer(App& app, int32_t periodMs) {
  // A period the timer cannot take counts as the shortest one.
  const uint32_t period = periodMs > 0 ? static_cast<uint32_t>(periodMs) : 1u;
  app.TimerId = app.host.Ui().SetTimer(period, [&app] { TimerCommand(app, ""); });
}

void Initialize(App& app) {
  StopTimer(app);
  app.TimerFileList.index = 0;
  app.TimerFileList.files.clear();
  const std::string folder = AddBackslash(app.settings.Timers_Folder, app.Sep());
  FileSystem& files = app.host.Files();
  // A folder that is gone or is a file lists nothing.
  for (std::string_view pattern : {"*.jpg", "*.bmp"}) {
    for (const FolderEntry& entry : files.ListFolderEntries(folder, pattern)) {
      if ((entry.attributes & kFileAttributeDirectory) != 0) continue;
      app.TimerFileList.files.push_back(entry.name);
    }
  }
  StartTimer(app, app.settings.Timers_Interval);
}

void Tick(App& app) {
  TimerFiles& list = app.TimerFileList;
  // A folder without images: nothing to apply, and the rotation stays on.
  if (list.files.empty()) return;
  const auto last = static_cast<int32_t>(std::min<size_t>(list.files.size() - 1, INT32_MAX));
  if (list.index < last && list.index >= 0) {
    ++list.index;
  } else {
    list.index = 0;
  }
  const std::string path = AddBackslash(app.settings.Timers_Folder, app.Sep()) +
                           list.files[static_cast<size_t>(list.index)];
  ApplyWallpaper(app, "50", path);
}

}  // namespace

bool SaveTimerSettings(App& app) {
  SettingsStore& store = app.host.Store();
  bool stored = store.Save(kAppName, kSettingsSection, "Timers_Folder", app.settings.Timers_Folder);
  stored =
      store.Save(kAppName, kSettingsSection, "Timers_FolderName", app.settings.Timers_FolderName) &&
      stored;
  stored = store.Save(kAppName, kSettingsSection, "Timers_Interval",
                      std::to_string(app.settings.Timers_Interval)) &&
           stored;
  stored = store.Save(kAppName, kSettingsSection, "ShowRecent", app.settings.ShowRecent) && stored;
  TimerCommand(app, app.TimerEnabled == "true" ? "initialize" : "terminate");
  return stored;
}

void TimerCommand(App& app, std::string_view command) {
  if (command == "initialize") {
    Initialize(app);
  } else if (command == "terminate") {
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
}

}  // namespace quillobe
