// The individual wallpaper entries (IndividualList) and their submenu.
#pragma once

namespace quillobe {

struct App;

// mode 1: load the entries from individual/individuals.ini and fill the submenu.
void LoadIndividuals(App& app, int mode);

}  // namespace quillobe
