// Turning and mirroring the picture being composed: the four buttons of
// Frame2. Each works on the current picture (transformations add up),
// writes the result to the working copy rotate.bmp beside the program and
// makes it the picture; the top-left corner and the magnification stay.
#pragma once

#include <string>

#include "app/App.h"
#include "individual_entries/EditorState.h"
#include "ui/Form.h"

namespace quillobe {

// The buttons' codes.
inline constexpr int kFlipLeftRight = 1;
inline constexpr int kFlipTopBottom = 2;
inline constexpr int kTurnClockwise = 3;
inline constexpr int kTurnCounterClockwise = 4;

// rotate.bmp in the program's folder.
std::string RotateBitmapPath(const App& app);

// Does nothing before a source is chosen, or when the source file has gone.
// When rotate.bmp cannot be written the user is told and the picture stays
// as it was.
void TransformImage(App& app, Editor& editor, int code);

void BindRotationAndFlip(App& app, Editor& editor, ui::Form& crl);

}  // namespace quillobe
