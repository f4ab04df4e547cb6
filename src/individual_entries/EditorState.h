// The editor's shared state: what the preview window PreFrm and the control
// window CrlFrm hold while an individual wallpaper is being composed, and
// the three numbers that outlive a closing. The picture being composed is
// held whole in memory (the source, or the result of the last turn or flip,
// which is also written to rotate.bmp); the preview shows a copy of it no
// larger than the canvas, and only the save stretches from the whole one.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "image/Picture.h"
#include "ui/Declaration.h"
#include "ui/Form.h"

namespace quillobe {

struct App;

// Tex_file's text once the picture is the working copy rotate.bmp.
inline constexpr std::string_view kChangedSource = "変更済み";

struct Editor {
  // Kept from one opening to the next until a source is chosen.
  float BaseWidth = 0, BaseHeight = 0;
  float MagFactor = 0;

  // One opening's windows. A closed editor keeps its closed forms until the
  // next opening, so that a handler that closes them returns into a live
  // object. PreFrm's declaration is made on opening from the work area.
  ui::FormSpec preSpec;
  std::unique_ptr<ui::Form> pre, crl;

  // The canvas: the work area's size, in the desktop colour.
  int32_t canvasWidth = 0, canvasHeight = 0;
  Bgr background;

  // Pic_Main's left and top edges and shown size on the canvas, unrounded;
  // its control place is these rounded.
  double left = 0, top = 0, shownWidth = 100, shownHeight = 100;

  // The picture being composed, and what the preview shows of it.
  Picture picture;
  std::shared_ptr<const Picture> preview;
  // Memory of the picture's size that a quarter turn writes into, made
  // while the source is read; after a turn the old picture's memory takes
  // its place. A turn of a large picture then neither waits for new memory
  // nor gives any back.
  Picture spare;

  bool IsOpen() const { return pre && pre->IsOpen(); }
};

// The editor's state, made on first use.
Editor& EditorOf(App& app);

}  // namespace quillobe
