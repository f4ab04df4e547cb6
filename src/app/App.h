// The main module's state for the whole run: the host, the settings record
// and the lists behind the popup menu.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Settings.h"
#include "platform/Host.h"
#include "sources/TimedRotation.h"
#include "ui/Form.h"

namespace quillobe {

struct MenuEntry {
  std::string name;
  std::string file;
};

struct Editor;

struct IndividualEntry {
  std::string DisplayName;
  std::string FileName;
  std::string SourceFile;
};

// The recent history's slots: the ten images applied last.
inline constexpr int kRecentSlots = 10;

struct App {
  // Makes the main window's form (not yet shown).
  explicit App(Host& h);
  Host& host;
  // The hidden main window with the popup menu; its menu item arrays are
  // the submenus the sources fill. It exists for the whole run, opened by
  // LoadMainForm.
  std::unique_ptr<ui::Form> mainForm;
  // The settings dialog while it is open or since it was last open; made
  // anew by each opening.
  std::unique_ptr<ui::Form> opsForm;
  Settings settings;
  std::string TimerEnabled = "false";
  // The rotation's files and its running timer (0: none); never stored.
  TimerFiles TimerFileList;
  uint32_t TimerId = 0;
  // Slots are numbered from 1, as the menu items that show them; slot 0 of
  // each list is unused.
  std::vector<MenuEntry> RecentList = std::vector<MenuEntry>(kRecentSlots + 1);
  std::vector<MenuEntry> FavoriteList = std::vector<MenuEntry>(1);
  // For each slot of FavoriteList that the load showed as missing, the
  // name and file the store holds for it (empty for every other slot): a
  // drive or share away at start-up must not erase the favorite when the
  // page stores it again unchanged.
  std::vector<MenuEntry> FavoriteKept;
  std::vector<IndividualEntry> IndividualList = std::vector<IndividualEntry>(1);
  // The individual wallpaper editor, made when it is first opened.
  std::shared_ptr<Editor> editor;

  // Set by an apply while it writes temp.bmp: called once the new file is
  // complete, just before it replaces the old one; false keeps the old one.
  std::function<bool()> BeforeWorkingBitmapReplaced;
  // The monitors as the wallpaper was last fitted to them, and the timer
  // that gathers a burst of changes to them (0: none waiting).
  std::vector<Monitor> FittedMonitors;
  uint32_t MonitorsSettleId = 0;
  // What each monitor shows, in GetMonitors' order, while each shows a
  // picture of its own; empty while one picture is shown on all.
  std::vector<std::string> MonitorPictures;
  // Why the last apply failed (its message), or empty.
  std::string ApplyFailure;
  // The last apply failed because of its file (gone, unreadable, not a
  // picture), not the desktop or the store: the rotation tries the next.
  bool ApplyFailedOnFile = false;

  char Sep() const { return host.Files().Separator(); }
  // AddBackslash(program's folder)
  std::string ProgramFolderWithSep() const;
  std::string WorkingBitmapPath() const;
};

// Reads every key of section "Settings" in table order, taking a default for
// an empty value; sets TimerEnabled to "false".
void LoadSettings(App& app);
// Stores the user folder and most of the record (all or, where the store
// can, none), then shows or hides the history submenu. False when the
// values could not be stored.
bool SaveSettings(App& app, const std::string& folder, const std::string& displayName);

}  // namespace quillobe
