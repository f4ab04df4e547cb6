// The main module's state for the whole run: the host, the settings record
// and the lists behind the popup menu.
#pragma once

#include <string>
#include <vector>

#include "app/Settings.h"
#include "platform/Host.h"

namespace quillobe {

struct MenuEntry {
  std::string name;
  std::string file;
};

struct IndividualEntry {
  std::string DisplayName;
  std::string FileName;
  std::string SourceFile;
};

struct App {
  explicit App(Host& h) : host(h) {}
  Host& host;
  Settings settings;
  std::string TimerEnabled = "false";
  std::vector<MenuEntry> RecentList = std::vector<MenuEntry>(10);
  std::vector<MenuEntry> FavoriteList;
  std::vector<IndividualEntry> IndividualList = std::vector<IndividualEntry>(1);

  char Sep() const { return host.Files().Separator(); }
  // AddBackslash(program's folder)
  std::string ProgramFolderWithSep() const;
  std::string WorkingBitmapPath() const;
};

// Reads every key of section "Settings" in table order, taking a default for
// an empty value; sets TimerEnabled to "false".
void LoadSettings(App& app);
// Stores the user folder and most of the record, then shows or hides the
// history submenu.
void SaveSettings(App& app, const std::string& folder, const std::string& displayName);

}  // namespace quillobe
