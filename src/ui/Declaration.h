// Windows declared as data: a form's controls and menu tree, with names,
// control-array indexes, captions, places in twips and initial states.
// Each window of the program is one FormSpec; the host's renderer turns it
// into native windows and the in-memory renderer lets tests drive it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillobe::ui {

enum class ControlKind : uint8_t {
  Label,
  Button,
  CheckBox,
  TextBox,
  ListBox,
  ComboList,  // a drop-down list: choice only, no typing
  HScrollBar,
  VScrollBar,
  Frame,
  PictureBox,
  Image,
  TabStrip,
};

inline bool IsScrollBar(ControlKind kind) {
  return kind == ControlKind::HScrollBar || kind == ControlKind::VScrollBar;
}

// The kinds that hold lines: list and drop-down lines, or tabs.
inline bool HasLines(ControlKind kind) {
  return kind == ControlKind::ListBox || kind == ControlKind::ComboList ||
         kind == ControlKind::TabStrip;
}

// Places in twips (1440 to the inch), relative to the container's client area.
struct Twips {
  int32_t left = 0, top = 0, width = 0, height = 0;
  bool operator==(const Twips&) const = default;
};

inline constexpr int32_t kTwipsPerInch = 1440;

// A colour as 0x00BBGGRR, or kSystemColor for the control's own default.
inline constexpr uint32_t kSystemColor = 0xFFFFFFFFu;

struct Font {
  std::string name;           // empty: the form's font
  int32_t tenthsOfPoint = 0;  // 0: the form's size
  bool bold = false;
  bool italic = false;
  bool operator==(const Font&) const = default;
};

// Initial states and styles of a control; the kinds each applies to are named.
enum ControlFlags : uint32_t {
  kHidden = 1u << 0,
  kDisabled = 1u << 1,
  kDefaultButton = 1u << 2,  // Button: Enter presses it
  kCancelButton = 1u << 3,   // Button: Esc presses it
  kBorder = 1u << 4,         // Label, PictureBox, Image: a single-line border
  kAlignRight = 1u << 5,     // Label, TextBox
  kAlignCenter = 1u << 6,    // Label, TextBox
  kMultiLine = 1u << 7,      // TextBox
  kStretch = 1u << 8,        // Image: the picture is stretched to the control's place
  // Takes no keyboard focus: neither Tab, nor a click, nor an arrow key
  // reaches it (a box kept out of sight that only the program fills).
  kNoFocus = 1u << 9,
  kChecked = 1u << 10,  // CheckBox ticked at the start
  // ListBox, and a Label of one line: a text too long for the box is cut in
  // its middle, so a path keeps its file name or last folder, the part that
  // tells it apart.
  kElideMiddle = 1u << 11,
};

// Whether a control of `kind` with `flags` can hold the keyboard focus
// (when shown and enabled); the others are passed over by Tab and clicks.
inline bool TakesFocus(ControlKind kind, uint32_t flags) {
  switch (kind) {
    case ControlKind::Label:
    case ControlKind::Frame:
    case ControlKind::PictureBox:
    case ControlKind::Image:
      return false;
    default:
      return (flags & kNoFocus) == 0;
  }
}

struct ControlSpec {
  ControlKind kind = ControlKind::Label;
  std::string name;
  int16_t index = -1;   // control-array index; -1 for a single control
  std::string caption;  // caption, or the text of a text box
  Twips place;
  uint32_t flags = 0;
  // The frame or picture box that holds the control; empty for the form.
  std::string container;
  int16_t containerIndex = -1;
  // List and drop-down lines, or the tab captions of a tab strip.
  std::vector<std::string> items;
  // Scroll bars: range, steps and value.
  int32_t min = 0, max = 32767, smallChange = 1, largeChange = 1, value = 0;
  Font font;
  uint32_t foreColor = kSystemColor, backColor = kSystemColor;
};

struct MenuSpec {
  std::string name;
  int16_t index = -1;   // item 0 of a menu item array is declared with index 0
  std::string caption;  // "-" is a separator line
  bool enabled = true;
  bool visible = true;
  std::vector<MenuSpec> children;
};

enum class BorderStyle : uint8_t {
  None,
  FixedSingle,
  Sizable,
  FixedDialog,
  FixedToolWindow,
};

enum class StartPosition : uint8_t { Manual, CenterOwner, CenterScreen };

struct FormSpec {
  std::string name;
  std::string caption;
  int32_t width = 0, height = 0;  // outer size in twips
  bool clientSize = false;        // width and height are the client area's
  int32_t left = 0, top = 0;      // with StartPosition::Manual
  BorderStyle border = BorderStyle::Sizable;
  bool controlBox = true;  // the close box
  bool minButton = false, maxButton = false;
  bool showInTaskbar = true;
  bool keyPreview = false;  // the form sees KeyDown before the focused control
  StartPosition startPosition = StartPosition::Manual;
  // Places and sizes of the form and of its controls (declared and moved)
  // are screen pixels, not twips: for a window laid over the screen's own
  // pixels, such as a canvas the size of the work area.
  bool pixelUnits = false;
  Font font{"MS UI Gothic", 90, false};
  uint32_t backColor = kSystemColor;
  std::vector<ControlSpec> controls;  // containers before what they hold
  std::vector<MenuSpec> menus;
};

}  // namespace quillobe::ui
