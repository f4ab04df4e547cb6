// The apply dispatcher and its table of source kinds.
#include "wallpaper/ApplyWallpaper.h"

#include <charconv>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/App.h"
#include "app/PathRoutines.h"
#include "base/Trace.h"
#include "image/PictureFormats.h"
#include "image/PictureLoader.h"
#include "individual_entries/IndividualStore.h"
#include "sources/RecentHistory.h"
#include "sources/TimedRotation.h"
#include "wallpaper/DesktopSetter.h"
#include "wallpaper/FitToScreen.h"
#include "wallpaper/WorkingBitmap.h"

namespace quillobe {
namespace {

constexpr std::string_view kMessageCaption = "クイロブ";

// The old rule (the last three letters) still holds beside the extensions.
bool EndsWithAcceptedExtension(std::string_view path) {
  if (HasPictureExtension(path)) return true;
  if (path.size() < 3) return false;
  std::string_view last = path.substr(path.size() - 3);
  return last == "jpg" || last == "bmp" || last == "JPG" || last == "BMP";
}

std::string Checked(FileSystem& files, const std::string& path) {
  return FileExists(files, path) ? path : std::string(kNoFile);
}

// A menu index as a 16-bit integer; -1 when the text is none.
int ParseSlot(std::string_view item) {
  int16_t n = 0;
  auto [ptr, ec] = std::from_chars(item.data(), item.data() + item.size(), n);
  return ec == std::errc() && ptr == item.data() + item.size() && !item.empty() ? n : -1;
}

// The slot's text, or the empty text for a slot that does not exist.
template <typename List, typename Field>
std::string SlotField(const List& list, std::string_view item, Field field) {
  int slot = ParseSlot(item);
  if (slot < 0 || static_cast<size_t>(slot) >= list.size()) return {};
  return list[static_cast<size_t>(slot)].*field;
}

bool AddsToHistory(std::string_view kind) {
  return kind == "11" || kind == "12" || kind == "13" || kind == "14" || kind == "15" ||
         kind == "30";
}

}  // namespace

std::string FindInSubfolders(FileSystem& files, const std::string& folderIn,
                             const std::string& name) {
  const char sep = files.Separator();
  const std::string folder = AddBackslash(folderIn, sep);
  std::string result;
  for (const FolderEntry& entry : files.ListFolderEntries(folder, "*")) {
    if (entry.name == "." || entry.name == "..") continue;
    if ((entry.attributes & kFileAttributeDirectory) == 0) continue;
    std::string candidate = AddBackslash(folder + entry.name, sep);
    candidate += name;
    if (FileExists(files, candidate)) result = std::move(candidate);
  }
  if (FileExists(files, folder + name)) result = folder + name;
  return result.empty() ? std::string(kNoFile) : result;
}

std::string ResolveWallpaperPath(App& app, std::string_view kind, std::string_view item) {
  FileSystem& files = app.host.Files();
  const std::string name(item);
  if (kind == "0") {
    return EndsWithAcceptedExtension(item) ? Checked(files, name) : std::string(kNoFile);
  }
  if (kind == "11") return FindInSubfolders(files, app.settings.foldername, name);
  if (kind == "12") return FindInSubfolders(files, files.PicturesFolder(), name);
  if (kind == "13") return Checked(files, GetWindowsFolder(files) + name);
  // Current Windows keeps its wallpapers in subfolders of this folder.
  if (kind == "14") return FindInSubfolders(files, files.SystemWallpaperFolder(), name);
  if (kind == "15" || kind == "50") return Checked(files, name);
  if (kind == "Recent") return SlotField(app.RecentList, item, &MenuEntry::file);
  if (kind == "Favorite") return SlotField(app.FavoriteList, item, &MenuEntry::file);
  if (kind == "Individual") {
    std::string fileName = SlotField(app.IndividualList, item, &IndividualEntry::FileName);
    if (fileName.empty()) return fileName;
    // A name from individuals.ini that leads out of the folder is never opened.
    if (!IsPlainFileName(fileName)) return std::string(kNoFile);
    return IndividualFolder(app) + app.Sep() + fileName;
  }
  if (kind == "30") {
    return RegReadString(app.host.Registry(), kHkeyCurrentUser, "Control Panel\\desktop",
                         "Wallpaper");
  }
  return std::string(kNoFile);
}

std::string PictureReadFailureReason(PictureError error) {
  std::string reason;
  switch (error) {
    case PictureError::NotFound:
      reason = "ファイルが見つからないか、開くことができません。";
      break;
    case PictureError::ReadFailed:
      reason = "ファイルを読み込む途中でエラーが起きました。";
      break;
    case PictureError::NotAPicture:
      reason = "画像ファイルではないか、読み込めない形式です。";
      break;
    case PictureError::Corrupt:
      reason = "画像ファイルが壊れているか、途中で切れています。";
      break;
    case PictureError::TooLarge:
      reason = "画像が大きすぎます（一辺 " + std::to_string(kMaxPictureSide) +
               " ピクセル、全体で " + std::to_string(kMaxPicturePixels) + " ピクセルまで）。";
      break;
    case PictureError::Unsupported:
      reason = "この種類の画像には対応していません。";
      break;
    case PictureError::WriteFailed:
    case PictureError::None:
      reason = "画像を読み込めませんでした。";
      break;
  }
  return reason;
}

std::string DescribeApplyFailure(const std::string& path, PictureError error) {
  // Nothing was looked for: that is the one reason.
  if (path.empty()) {
    return "壁紙にできませんでした。\n記録されている壁紙がありません。\n壁紙は変更されていません。";
  }
  const std::string reason = error == PictureError::WriteFailed || error == PictureError::None
                                 ? "壁紙ファイル temp.bmp を書き込めませんでした。"
                                 : PictureReadFailureReason(error);
  return "壁紙にできませんでした。\n" + path + "\n" + reason + "\n壁紙は変更されていません。";
}

std::string WhyNotAccepted(App& app, std::string_view path) {
  const std::string quoted = "\"" + std::string(path) + "\"";
  if (!EndsWithAcceptedExtension(path)) {
    std::string extensions;
    for (const PictureFormat& format : PictureFormats()) {
      extensions += extensions.empty() ? "" : ", ";
      extensions += format.extension;
    }
    return quoted + " は壁紙にしません。壁紙にするのは名前が " + extensions +
           " で終わるファイルだけです (大文字でも小文字でも)。";
  }
  if (!FileExists(app.host.Files(), std::string(path))) {
    return quoted + " は壁紙にしません。そのファイルはないか、読めません。";
  }
  return {};
}

std::unique_ptr<HeldLock> HoldApplyLock(App& app) {
  std::unique_ptr<HeldLock> lock =
      app.host.Files().HoldLock(app.ProgramFolderWithSep() + std::string(kApplyLockName));
  if (!lock) return lock;
  // An apply that ended between storing CurrentFile and replacing temp.bmp:
  // CurrentFile is made to name what temp.bmp holds.
  const std::string note = lock->Note();
  const size_t first = note.find('\n');
  const size_t second = first == std::string::npos ? first : note.find('\n', first + 1);
  if (second != std::string::npos) {
    const std::string stamp = note.substr(0, first);
    const bool replaced = app.host.Files().ChangeStamp(app.WorkingBitmapPath()) != stamp;
    const std::string current =
        replaced ? note.substr(second + 1) : note.substr(first + 1, second - first - 1);
    if (app.host.Store().Save(kAppName, kSettingsSection, "CurrentFile", current)) {
      lock->SetNote({});
    }
  } else if (!note.empty()) {
    lock->SetNote({});
  }
  return lock;
}

bool ApplyWallpaper(App& app, std::string_view kind, std::string_view item) {
  app.ApplyFailure.clear();
  app.ApplyFailedOnFile = false;
  const bool byRotation = kind == "50";
  if (!byRotation) TimerCommand(app, "terminate");
  auto fail = [&](std::string message) {
    // A rotation tick skips a bad file without a word; the user is told.
    if (!byRotation) app.host.Ui().ShowMessage(message, std::string(kMessageCaption));
    app.ApplyFailure = std::move(message);
    return false;
  };
  if (kind == "Individual") {
    const std::string fileName = SlotField(app.IndividualList, item, &IndividualEntry::FileName);
    if (!fileName.empty() && !IsPlainFileName(fileName)) {
      return fail("壁紙にできませんでした。\n" + DescribeUnsafeFileName(fileName) +
                  "\n壁紙は変更されていません。");
    }
  }
  const std::string path = ResolveWallpaperPath(app, kind, item);
  if (path == kNoFile) {
    app.ApplyFailedOnFile = true;
    return false;
  }
  // An INI value ends at the line break: such a path could not be recorded.
  if (path.find_first_of("\r\n") != std::string::npos) {
    return fail(
        "壁紙にできませんでした。\n" + path +
        "\nファイル名に改行が含まれているため、設定に記録できません。\n壁紙は変更されていません。");
  }

  return ApplyResolved(app, kind, path, byRotation, byRotation);
}

namespace {

// Whether the working bitmap is the picture fitted to the monitors: an
// individual wallpaper is made for one monitor's size and is copied as it
// is there, but with several it is fitted to each like any picture.
bool FitsWhenApplied(App& app, std::string_view kind) {
  if (app.settings.Magnify != "true") return false;
  return kind != "Individual" || GetMonitors(app).size() > 1;
}

// The apply from temp.bmp on: `write` makes temp.bmp and names the file it
// could not read; CurrentFile then names `path`. With `expected` it gives
// way when, the apply lock held, CurrentFile no longer names that: another
// start's apply came while it waited.
bool ApplyWritten(App& app, std::string_view kind, const std::string& path, bool quiet,
                  const std::string* expected,
                  const std::function<PictureError(std::string&)>& write) {
  auto fail = [&](std::string message) {
    if (!quiet) app.host.Ui().ShowMessage(message, std::string(kMessageCaption));
    app.ApplyFailure = std::move(message);
    return false;
  };
  // One apply at a time among all instances, from temp.bmp to the desktop
  // call, so temp.bmp, CurrentFile and the desktop name the same picture.
  SettingsStore& store = app.host.Store();
  const std::unique_ptr<HeldLock> lock = HoldApplyLock(app);
  TraceStep("apply lock held");
  // CurrentFile is stored once the new temp.bmp is complete and before it
  // replaces the old one: a failed save keeps the old picture everywhere.
  // Between the two, the lock's note says how to finish should the process
  // end there.
  const std::string previous = store.Get(kAppName, kSettingsSection, "CurrentFile");
  // A tick that waited while a second start applied its picture gives way:
  // that start is asking the rotation to stop.
  if (expected != nullptr && previous != *expected) return false;
  std::optional<bool> saved;
  app.BeforeWorkingBitmapReplaced = [&] {
    if (lock) {
      lock->SetNote(app.host.Files().ChangeStamp(app.WorkingBitmapPath()) + '\n' + previous + '\n' +
                    path);
    }
    saved = app.host.Store().Save(kAppName, kSettingsSection, "CurrentFile", path);
    return *saved;
  };
  std::string unread = path;
  PictureError e = path.empty() ? PictureError::NotFound : write(unread);
  app.BeforeWorkingBitmapReplaced = nullptr;
  if (saved == false) {
    if (lock) lock->SetNote({});
    return fail(DescribeSettingsNotSaved(path, app.host.Store().WhyNotSaved()));
  }
  if (e != PictureError::None) {
    app.ApplyFailedOnFile = e != PictureError::WriteFailed;
    // The new name was stored but the file could not replace the old one.
    if (saved == true &&
        app.host.Store().Save(kAppName, kSettingsSection, "CurrentFile", previous) && lock) {
      lock->SetNote({});
    }
    return fail(DescribeApplyFailure(unread, e));
  }
  if (lock) lock->SetNote({});
  TraceStep("temp.bmp in place");
  const bool recorded = !AddsToHistory(kind) || UpdateRecent(app, 3, path);
  TraceStep("history kept");
  const bool shown = SetDesktopWallpaper(app, app.WorkingBitmapPath());
  TraceStep("desktop set");
  if (!shown) {
    app.ApplyFailure = "the desktop did not take the wallpaper";
    return false;
  }
  // The wallpaper changed; only the history could not be kept.
  if (!recorded) return fail(DescribeHistoryNotSaved(path, app.host.Store().WhyNotSaved()));
  return true;
}

}  // namespace

namespace {

bool ApplyResolvedIf(App& app, std::string_view kind, const std::string& path, bool quiet,
                     const std::string* shown) {
  const bool fit = FitsWhenApplied(app, kind);
  const bool applied = ApplyWritten(app, kind, path, quiet, shown, [&](std::string&) {
    return fit ? FitToScreen(app, path) : CopyToWorkingBitmap(app, path);
  });
  // One picture for every monitor from now on, even where the last
  // failure left what each showed.
  if (applied || !app.ApplyFailedOnFile) app.MonitorPictures.clear();
  return applied;
}

std::string CurrentFile(App& app) {
  return app.host.Store().Get(kAppName, kSettingsSection, "CurrentFile");
}

}  // namespace

bool ApplyResolved(App& app, std::string_view kind, const std::string& path, bool quiet,
                   bool byRotation) {
  const std::string before = byRotation ? CurrentFile(app) : std::string();
  return ApplyResolvedIf(app, kind, path, quiet, byRotation ? &before : nullptr);
}

bool ApplyMonitorPictures(App& app, std::vector<std::string> paths, size_t* failed, bool refit) {
  if (failed != nullptr) *failed = paths.size();
  const std::vector<Monitor> monitors = GetMonitors(app);
  if (paths.empty()) return false;
  // A monitor more than there are pictures shows one again until the next.
  const size_t given = paths.size();
  for (size_t i = given; i < monitors.size(); ++i) paths.push_back(paths[i % given]);
  paths.resize(monitors.size());
  size_t primary = 0;
  while (primary + 1 < monitors.size() && !monitors[primary].primary) ++primary;
  // A tick gives way to another start's apply as any tick does; a refit
  // to anything but these pictures.
  const std::string before = refit ? paths[primary] : CurrentFile(app);
  const bool shown =
      ApplyWritten(app, "50", paths[primary], true, &before, [&](std::string& unread) {
        const PictureError e = FitToMonitors(app, monitors, paths);
        if (e == PictureError::None || e == PictureError::WriteFailed) return e;
        // The picture to blame: the first that cannot even be opened.
        for (size_t i = 0; i < paths.size(); ++i) {
          LoadedPicture picture;
          if (OpenPicture(app.host.Files(), app.host.Decoder(), paths[i], picture) !=
              PictureError::None) {
            unread = paths[i];
            if (failed != nullptr) *failed = i;
            break;
          }
        }
        return e;
      });
  if (shown) app.MonitorPictures = std::move(paths);
  return shown;
}

namespace {

// A setting as the store holds it now, its default when it holds none.
std::string StoredSetting(App& app, std::string_view key) {
  for (const SettingField& field : SettingFields()) {
    if (field.key != key) continue;
    std::string text = app.host.Store().Get(kAppName, kSettingsSection, key);
    return text.empty() ? SettingDefaultText(field, app.ProgramFolderWithSep()) : text;
  }
  return {};
}

bool RefitShown(App& app) {
  if (!app.MonitorPictures.empty()) {
    return ApplyMonitorPictures(app, app.MonitorPictures, nullptr, true);
  }
  const std::string current = CurrentFile(app);
  if (current.empty()) return false;
  const std::string individuals = IndividualFolder(app) + app.Sep();
  const std::string_view kind = current.starts_with(individuals) ? "Individual" : "50";
  // A copy as it is needs no new bitmap: the desktop lays the same one out
  // on the new screens, in the style it was given, whoever gave it.
  if (!FitsWhenApplied(app, kind) || !FileExists(app.host.Files(), current)) {
    return FileExists(app.host.Files(), app.WorkingBitmapPath()) &&
           app.host.Screen().SetWallpaper(app.WorkingBitmapPath(), app.settings.Save);
  }
  // What another start applies meanwhile is not fitted over.
  return ApplyResolvedIf(app, kind, current, true, &current);
}

}  // namespace

bool RefitWallpaper(App& app) {
  app.ApplyFailure.clear();
  app.ApplyFailedOnFile = false;
  // The picture shown may be a later start's, applied with the fit's
  // settings as stored, which this record may not know yet.
  Settings& s = app.settings;
  const std::string magnify = std::exchange(s.Magnify, StoredSetting(app, "Magnify"));
  const std::string noMargin = std::exchange(s.NoMargin, StoredSetting(app, "NoMargin"));
  const bool shown = RefitShown(app);
  s.Magnify = magnify;
  s.NoMargin = noMargin;
  return shown;
}

std::string StoreFailureReason(const std::string& why) {
  return why.empty()
             ? "設定ファイルが読み取り専用か、書き込めない場所にあるか、ディスクがいっぱいです"
             : why;
}

std::string DescribeHistoryNotSaved(const std::string& path, const std::string& why) {
  return "壁紙は変更しましたが、履歴を保存できませんでした。\n" + path + "\n（" +
         StoreFailureReason(why) + "）";
}

std::string DescribeSettingsNotSaved(const std::string& path, const std::string& why) {
  return "壁紙にできませんでした。\n" + path + "\n設定を保存できませんでした（" +
         StoreFailureReason(why) + "）。\n壁紙は変更されていません。";
}

}  // namespace quillobe
