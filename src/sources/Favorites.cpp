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
  app.FavoriteKept.assign(static_cast<size_t>(count) + 1, MenuEntry{});
  // Both keys of every slot in one read: the registry would otherwise be
  // asked 65,534 times for the longest list.
  std::vector<std::string> keys;
  keys.reserve(static_cast<size_t>(count) * 2);
  for (int32_t n = 1; n <= count; ++n) {
    keys.push_back(FileKey(n));
    keys.push_back(NameKey(n));
  }
  std::vector<std::string> texts = app.host.Store().GetMany(kAppName, kFavoriteSection, keys);
  for (int32_t n = 1; n <= count; ++n) {
    MenuEntry& slot = app.FavoriteList[static_cast<size_t>(n)];
    std::string& file = texts[static_cast<size_t>(n - 1) * 2];
    std::string& name = texts[static_cast<size_t>(n - 1) * 2 + 1];
    if (file.empty()) {
      slot = {std::string(kFavoriteErrorCaption), {}};
    } else if (FileExists(app.host.Files(), file)) {
      slot = {std::move(name), std::move(file)};
    } else {
      app.FavoriteKept[static_cast<size_t>(n)] = {std::move(name), std::move(file)};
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

// What slot n is stored as: a slot shown as missing keeps the stored file,
// and the stored name unless the user gave it another.
MenuEntry StoredTexts(const App& app, int32_t n) {
  const MenuEntry& slot = app.FavoriteList[static_cast<size_t>(n)];
  const auto k = static_cast<size_t>(n);
  if (!slot.file.empty() || k >= app.FavoriteKept.size() || app.FavoriteKept[k].file.empty()) {
    return slot;
  }
  const MenuEntry& kept = app.FavoriteKept[k];
  return {slot.name == kMissingFileCaption ? kept.name : slot.name, kept.file};
}

// Every key in one save: the store writes its file once, not twice a slot.
bool Save(App& app) {
  const int32_t count = ShownCount(app);
  std::vector<std::pair<std::string, std::string>> values;
  values.reserve(static_cast<size_t>(count) * 2);
  for (int32_t n = 1; n <= count; ++n) {
    MenuEntry texts = StoredTexts(app, n);
    values.emplace_back(FileKey(n), std::move(texts.file));
    values.emplace_back(NameKey(n), std::move(texts.name));
  }
  return values.empty() || app.host.Store().SaveMany(kAppName, kFavoriteSection, values);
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
