// The favorites (FavoriteList) and their submenu mnu_16 under menu_fav. The
// store holds them in section "Favorite" as "file N" and "name N" for N = 1
// to the count, which is Favrite_count of section "Settings"; keys beyond
// the count are left alone and ignored.
#pragma once

#include <string_view>

namespace quillobe {

struct App;

inline constexpr std::string_view kFavoriteSection = "Favorite";
inline constexpr std::string_view kNoFavoritesCaption = "お気に入りはありません。";
inline constexpr std::string_view kFavoriteErrorCaption = "エラー";

// mode 1: load the favorites and fill their submenu; 2: save FavoriteList,
// then rebuild the submenu; 3: rebuild the submenu from FavoriteList and
// Favrite_count. Neither writes Favrite_count. Any other mode does nothing.
// False when the store refused a value.
bool UpdateFavorites(App& app, int mode);

}  // namespace quillobe
