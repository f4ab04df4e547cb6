// "保存して終了": the picture drawn on a canvas of the work area's size at
// the chosen place and magnification, with the halftone stretch, saved as
// individual/noN.bmp (24-bit), then recorded as the next entry, which also
// closes the editor.
#pragma once

#include <string>
#include <string_view>

#include "app/App.h"
#include "individual_entries/EditorState.h"
#include "ui/Form.h"

namespace quillobe {

// Does nothing before a source is chosen. A name the store reserves, or a
// bitmap that cannot be written, is refused with a message; the editor then
// stays open and nothing is recorded or left behind.
void SaveIndividual(App& app, Editor& editor);

void BindSaveIndividual(App& app, Editor& editor, ui::Form& crl);

}  // namespace quillobe
