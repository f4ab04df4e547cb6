// The favorites. Item N of mnu_16 shows slot N, enabled exactly when the
// slot has a file; item 0 is the disabled placeholder when there are none.
// A slot whose file is missing keeps a placeholder name and an empty file,
// and travels so to the favorites page and back into the store.
#include "sources/Favorites.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/App.h"
#include "app/MainForm.h"
#include "app/PathRoutines.h"
#include "sources/RecentHistory.h"

namespace quillobe {
namespace {

std::string FileKey(int32_t n) { return "file " + std::to_string(n); }
std::string NameKey(int32_t n) { return "name " + std::to_string(n); }

// The slots the menu can show: no more than the list holds or an item
// number can reach.
int32_t ShownCount(const App& app) {
  const auto held = static_cast<int32_t>(app.FavoriteList.size()) - 1;
  return std::clamp(app.settings.Favrite_count, 0, std::min(held, ui::MenuArray::kMaxItems - 1));
}

void ShowSlots(App& app) {
  ui::MenuArray menu = app.mainForm->Array("mnu_16");
  const int32_t count = ShownCount(app);
  for (int32_t n = 1; n <= count; ++n) {
    ui::MenuItem* item = MenuArrayItem(menu, n);
    if (!item) break;
    const MenuEntry& slot = app.FavoriteList[static_cast<size_t>(n)];
    item->SetCaption(slot.name);
    item->SetEnabled(!slot.file.empty());
  }
  ShowPlaceholderUnless(menu, count > 0, kNoFavoritesCaption);
}

void Load(App& app) {
  const int32_t count = std::clamp(app.settings.Favrite_count, 0, ui::MenuArray::kMaxItems - 1);
  app.FavoriteList.assign(static_cast<size_t>(count) + 1, MenuEntry{});
  SettingsStore& store = app.host.Store();
  for (int32_t n = 1; n <= count; ++n) {
    MenuEntry& slot = app.FavoriteList[static_cast<size_t>(n)];
    std::string file = store.Get(kAppName, kFavoriteSection, FileKey(n));
    if (file.empty()) {
      slot = {std::string(kFavoriteErrorCaption), {}};
    } else if (FileExists(app.host.Files(), file)) {
      slot = {store.Get(kAppName, kFavoriteSection, NameKey(n)), std::move(file)};
    } else {
      slot = {std::string(kMissingFileCaption), {}};
    }
  }
  ShowSlots(app);
}

void Rebuild(App& app) {
  ui::MenuArray menu = app.mainForm->Array("mnu_16");
  ClearMenuArray(menu);
  ShowSlots(app);
}

// In one write: a store of one file written at each key would be written
// thousands of times over.
bool Save(App& app) {
  const int32_t count = ShownCount(app);
  std::vector<std::pair<std::string, std::string>> values;
  values.reserve(static_cast<size_t>(count) * 2);
  for (int32_t n = 1; n <= count; ++n) {
    const MenuEntry& slot = app.FavoriteList[static_cast<size_t>(n)];
    values.emplace_back(FileKey(n), slot.file);
    values.emplace_back(NameKey(n), slot.name);
  }
  return app.host.Store().SaveMany(kAppName, kFavoriteSection, values);
}

}  // namespace

bool UpdateFavorites(App& app, int mode) {
  switch (mode) {
    case 1:
      Load(app);
      return true;
    case 2: {
      const bool stored = Save(app);
      Rebuild(app);
      return stored;
    }
    case 3:
      Rebuild(app);
      return true;
    default:
      return true;
  }
}

}  // namespace quillobe
