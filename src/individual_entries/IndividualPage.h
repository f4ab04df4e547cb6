// The individual page of the settings dialog: the list ListInd of the
// entries that are not deleted, each line's item data its entry number.
// Unlike the dialog's other pages it acts at once: every rename and delete
// reaches IndividualList, individuals.ini and the menu straight away.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/Declaration.h"
#include "ui/Form.h"

namespace quillobe {

struct App;

// Appends the page's controls, inside picOptions(4).
void DeclareIndividualPage(std::vector<ui::ControlSpec>& controls);
void BindIndividualPage(App& app, ui::Form& form);
// One line per entry that is not deleted, in entry-number order; none selected.
void LoadIndividualPage(App& app, ui::Form& form);
// An entry saved while the dialog is open: its line at the end of the list.
void AddIndividualPageLine(App& app, int32_t entry);

}  // namespace quillobe
