// The favorites. Their store section "Favorite" and submenu come with the
// favorites feature; until then FavoriteList stays empty.
#include "sources/Favorites.h"

#include "app/App.h"

namespace quillobe {

void UpdateFavorites(App& /*app*/, int /*mode*/) {}

}  // namespace quillobe
