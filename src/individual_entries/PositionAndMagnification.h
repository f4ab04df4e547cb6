// Placing and magnifying the picture on the canvas: the position bars
// Scr_Hor and Scr_Ver, "中心へ", the magnification bar Scr_Mag (in percent,
// 1 to 1000) with its label Lbl_mag, and the two automatic fits.
#pragma once

#include <string>

#include "individual_entries/EditorState.h"
#include "ui/Form.h"

namespace quillobe {

inline constexpr int32_t kMinMagnification = 1;
inline constexpr int32_t kMaxMagnification = 1000;

// The factor as Lbl_mag shows it: the shortest decimal text ("1", "1.5",
// "0.05"); a single-precision factor with up to seven significant digits
// ("0.4553333").
std::string MagnificationText(double factor);
std::string MagnificationText(float factor);

// After a change of the shown size: the position bars range from the
// picture wholly off the canvas on the left (top) to wholly off it on the
// right (bottom); a bar outside its new range moves the picture with it.
void ApplyPositionRange(Editor& editor);
// Pic_Main's control place from the editor's unrounded place and size.
void PlacePicture(Editor& editor);

void BindPositionAndMagnification(Editor& editor, ui::Form& crl);

}  // namespace quillobe
