// The favorites (FavoriteList) and their submenu.
#pragma once

namespace quillobe {

struct App;

// mode 1: load the favorites and fill their submenu.
void UpdateFavorites(App& app, int mode);

}  // namespace quillobe
