// Folder submenus. The user folder, the Pictures folder and the wallpaper
// folder list their first-level subfolders' images before their own (the
// wallpaper folder of current Windows keeps its images only in
// subfolders); the Windows folder lists only its own.
#include "sources/FolderMenus.h"

#include <limits>
#include <vector>

#include "app/App.h"
#include "app/PathRoutines.h"
#include "image/PictureFormats.h"

namespace quillobe {
namespace {

int16_t FillWithEntries(ui::MenuArray& menu, int16_t last, std::vector<FolderEntry> entries) {
  int16_t filled = last;
  for (FolderEntry& entry : entries) {
    // The pattern also matches folders named like pictures; only files count.
    if ((entry.attributes & kFileAttributeDirectory) != 0) continue;
    const int32_t next = filled + 1;
    const bool added = next == 0 || (next <= std::numeric_limits<int16_t>::max() &&
                                     menu.Create(static_cast<int16_t>(next)));
    if (!added) {
      if (filled >= 0 && menu.Exists(filled)) {
        menu.Item(filled).SetCaption(std::string(kNoMoreCaption));
      }
      return filled;
    }
    filled = static_cast<int16_t>(next);
    menu.Item(filled).SetCaption(std::move(entry.name));
  }
  return filled;
}

int16_t FillOwnImages(FileSystem& files, ui::MenuArray& menu, const std::string& folderIn,
                      int16_t last) {
  const std::string folder = AddBackslash(folderIn, files.Separator());
  return FillWithEntries(menu, last, ListPictureFiles(files, folder));
}

int16_t FillWithSubfolders(FileSystem& files, ui::MenuArray& menu, const std::string& folderIn) {
  const std::string folder = AddBackslash(folderIn, files.Separator());
  // The folder's own pictures and its subfolders from one listing; the
  // subfolders' pictures still come first.
  std::vector<FolderEntry> subfolders;
  std::vector<FolderEntry> own = ListPictureFiles(files, folder, &subfolders);
  int16_t last = -1;
  for (const FolderEntry& subfolder : subfolders) {
    if (subfolder.name == "." || subfolder.name == "..") continue;
    last = FillOwnImages(files, menu, folder + subfolder.name, last);
  }
  return FillWithEntries(menu, last, std::move(own));
}

// An index still at -1 means no fill touched item 0, so its caption is free for the notice.
void MarkIfEmpty(const ui::MenuArray& menu, int16_t last) {
  if (last == -1) menu.Item(0).SetCaption(std::string(kNoFilesCaption));
}

}  // namespace

int16_t FillFolderMenu(FileSystem& files, ui::MenuArray& menu, const std::string& folderIn,
                       int16_t last, std::string_view pattern) {
  const std::string folder = AddBackslash(folderIn, files.Separator());
  return FillWithEntries(menu, last, files.ListFolderEntries(folder, pattern));
}

// Clearing must come first: Create refuses an index that already exists, so leftover items would
// stop the fill early.
void BuildUserFolderMenu(App& app, const std::string& folder) {
  ui::MenuArray menu = app.mainForm->Array("mnu_11");
  ClearMenuArray(menu);
  MarkIfEmpty(menu, FillWithSubfolders(app.host.Files(), menu, folder));
}

// Does not clear the menus, so it must run only once. On a second run item 1 could already exist,
// Create would refuse it, and item 0 would read kNoMoreCaption.
void BuildStandardMenus(App& app) {
  FileSystem& files = app.host.Files();
  ui::MenuArray pictures = app.mainForm->Array("mnu_12");
  MarkIfEmpty(pictures, FillWithSubfolders(files, pictures, files.PicturesFolder()));
  ui::MenuArray windows = app.mainForm->Array("mnu_13");
  MarkIfEmpty(windows, FillOwnImages(files, windows, GetWindowsFolder(files), -1));
  ui::MenuArray wallpapers = app.mainForm->Array("mnu_14");
  MarkIfEmpty(wallpapers, FillWithSubfolders(files, wallpapers, files.SystemWallpaperFolder()));
}

}  // namespace quillobe
