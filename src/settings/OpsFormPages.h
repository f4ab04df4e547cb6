// What the settings dialog's pages share: the shorthand they declare their
// controls with, and the dialog's own names the pages' code needs.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Declaration.h"

namespace quillobe {

inline constexpr std::string_view kOpsFormName = "OpsForm";
inline constexpr std::string_view kOpsFormCaption = "クイロブ　設定";

// The control (a frame or a page) that holds another.
struct In {
  const char* name = "";
  int16_t index = -1;
};

inline ui::ControlSpec Declare(ui::ControlKind kind, const char* name, int16_t index,
                               std::string caption, ui::Twips place, In container,
                               uint32_t flags = 0) {
  ui::ControlSpec spec;
  spec.kind = kind;
  spec.name = name;
  spec.index = index;
  spec.caption = std::move(caption);
  spec.place = place;
  spec.flags = flags;
  spec.container = container.name;
  spec.containerIndex = container.index;
  return spec;
}

// The list pages' buttons, one under the other right of their list.
struct ColumnButton {
  const char* name;
  const char* caption;
  uint32_t flags = 0;
};

inline void DeclareButtonColumn(std::vector<ui::ControlSpec>& controls, In frame,
                                std::initializer_list<ColumnButton> buttons) {
  constexpr int32_t kLeft = 3000, kTop = 720, kStep = 420, kWidth = 1095, kHeight = 315;
  int32_t top = kTop;
  for (const ColumnButton& b : buttons) {
    controls.push_back(Declare(ui::ControlKind::Button, b.name, -1, b.caption,
                               ui::Twips{kLeft, top, kWidth, kHeight}, frame, b.flags));
    top += kStep;
  }
}

}  // namespace quillobe
