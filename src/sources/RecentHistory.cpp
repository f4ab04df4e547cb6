// The recent history. Item n of mnu_15 always shows slot n: its caption is
// the slot's name, and it is enabled exactly when the slot has a file. A
// file missing at start-up keeps its slot, disabled, and is dropped from
// the store by the next save.
#include "sources/RecentHistory.h"

#include <algorithm>

#include "app/App.h"
#include "app/PathRoutines.h"

namespace quillobe {
namespace {

std::string KeyOf(int slot) { return "file " + std::to_string(slot); }

MenuEntry EmptySlot() { return {std::string(kNoHistoryCaption), {}}; }

void ShowSlot(App& app, int slot) {
  ui::MenuArray menu = app.mainForm->Array("mnu_15");
  const auto n = static_cast<int16_t>(slot);
  if (!menu.Exists(n)) return;  // the history was never loaded into the menu
  const MenuEntry& entry = app.RecentList[static_cast<size_t>(slot)];
  ui::MenuItem& item = menu.Item(n);
  item.SetCaption(entry.name);
  item.SetEnabled(!entry.file.empty());
}

void ShowAllSlots(App& app) {
  for (int n = 1; n <= kRecentSlots; ++n) ShowSlot(app, n);
}

void Load(App& app) {
  ui::MenuArray menu = app.mainForm->Array("mnu_15");
  for (int n = 1; n <= kRecentSlots; ++n) {
    std::string file = app.host.Store().Get(kAppName, kRecentSection, KeyOf(n));
    MenuEntry& slot = app.RecentList[static_cast<size_t>(n)];
    if (file.empty()) {
      slot = EmptySlot();
    } else if (FileExists(app.host.Files(), file)) {
      slot = {file, file};
    } else {
      slot = {std::string(kMissingFileCaption), {}};
    }
    if (!menu.Exists(static_cast<int16_t>(n))) menu.Create(static_cast<int16_t>(n));
    ShowSlot(app, n);
  }
  menu.Item(0).SetVisible(false);
}

// The whole list in one batch.
bool Save(App& app) {
  std::vector<std::pair<std::string, std::string>> values;
  for (int n = 1; n <= kRecentSlots; ++n) {
    values.emplace_back(KeyOf(n), app.RecentList[static_cast<size_t>(n)].file);
  }
  return app.host.Store().SaveMany(kAppName, kRecentSection, values);
}

void ApplyShowRecent(App& app) {
  std::string flag = app.settings.ShowRecent;
  std::transform(flag.begin(), flag.end(), flag.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  app.mainForm->Menu("menu_recent").SetVisible(flag == "true");
}

}  // namespace

bool UpdateRecent(App& app, int mode, const std::string& path) {
  switch (mode) {
    case 1:
      Load(app);
      // The saved choice holds from the start, not only after the next save.
      ApplyShowRecent(app);
      break;
    case 2:
      ApplyShowRecent(app);
      break;
    case 3:
      // No duplicate check: the same image applied twice takes two slots.
      std::move_backward(app.RecentList.begin() + 1, app.RecentList.end() - 1,
                         app.RecentList.end());
      app.RecentList[1] = {path, path};
      ShowAllSlots(app);
      return Save(app);
    case 4:
      return Save(app);
    case 6:
      std::fill(app.RecentList.begin() + 1, app.RecentList.end(), EmptySlot());
      ShowAllSlots(app);
      return Save(app);
    default:
      break;
  }
  return true;
}

}  // namespace quillobe
