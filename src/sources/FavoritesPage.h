// The favorites page of the settings dialog: its own copy of the
// favorites in two parallel list boxes, ListFav (the names) and the hidden
// ListFile (the paths), edited freely and handed to FavoriteList, the
// store and the menu only when the dialog's Apply or OK commits it.
#pragma once

#include <vector>

#include "ui/Declaration.h"
#include "ui/Form.h"

namespace quillobe {

struct App;

// Appends the page's controls, inside picOptions(2).
void DeclareFavoritesPage(std::vector<ui::ControlSpec>& controls);
void BindFavoritesPage(App& app, ui::Form& form);
// Fills both lists from the committed favorites; no row is selected.
void LoadFavoritesPage(App& app, ui::Form& form);
// Makes the page's rows the favorites: Favrite_count, FavoriteList, the
// store and the menu. False when the store refused a value.
bool CommitFavoritesPage(App& app, ui::Form& form);

}  // namespace quillobe
