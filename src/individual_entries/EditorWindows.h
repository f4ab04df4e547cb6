// The editor's two windows: the borderless preview window PreFrm over the
// work area, whose whole client area is the canvas, and the control window
// CrlFrm with the four steps. Opening, closing, choosing the source and
// discarding the work; the other steps have their own files.
#pragma once

#include <string>

#include "app/App.h"
#include "individual_entries/EditorState.h"
#include "platform/Host.h"
#include "ui/Declaration.h"

namespace quillobe {

inline constexpr std::string_view kControlWindowCaption = "コントロールウィンドウ";
inline constexpr std::string_view kEditorOpenTitle = "壁紙にする画像を選択";
// The step labels' colour, RGB(255, 128, 255) as 0x00BBGGRR.
inline constexpr uint32_t kStepLabelColor = 0x00FF80FFu;

const ui::FormSpec& CrlFrmSpec();
// The preview window laid over the work area `rc`, the canvas in the
// desktop colour `desktopColor` (red in the low byte).
ui::FormSpec MakePreFrmSpec(const WorkArea& rc, uint32_t desktopColor);

// Opens the editor with the new entry's name and bitmap file name; when it
// is open already, only those two fields change.
void OpenEditor(App& app, const IndividualEntry& entry);
// Discards both windows with everything in them; the picture sizes and the
// magnification stay for the next opening.
void CloseEditor(App& app);

// Empties the preview: Pic_Main at (0, 0), 100 by 100, no picture.
void ResetPreview(Editor& editor);

// Whether the buttons have a picture to work on: the source file is still
// there, or the picture is the working copy.
bool HasComposedPicture(App& app, const Editor& editor);
// Makes `picture` the one being composed and shows its preview copy; the
// place and the magnification stay as they are.
void TakePicture(Editor& editor, Picture picture);

}  // namespace quillobe
