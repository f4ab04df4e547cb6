// The popup menu as the user sees it: the items of a menu item array that
// are shown, with their captions and whether they can be chosen, and a
// choice made through the real popup (right button on the icon).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/MainForm.h"
#include "platform/memory/MemoryHost.h"
#include "ui/Form.h"

namespace quillobe::testing {

struct ShownItem {
  int16_t index = 0;
  std::string caption;
  bool enabled = true;
  bool operator==(const ShownItem&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ShownItem& item) {
  return out << item.index << ":\"" << item.caption << "\"" << (item.enabled ? "" : " (disabled)");
}

// The visible items of `array`, in display order.
inline std::vector<ShownItem> Shown(ui::Form& form, const std::string& array) {
  std::vector<ShownItem> shown;
  for (const auto& item : form.Menu(array, 0).Parent()->Children()) {
    if (item->Name() == array && item->Visible()) {
      shown.push_back({item->Index(), item->Caption(), item->Enabled()});
    }
  }
  return shown;
}

// Only the captions of the visible items.
inline std::vector<std::string> ShownCaptions(ui::Form& form, const std::string& array) {
  std::vector<std::string> captions;
  for (const ShownItem& item : Shown(form, array)) captions.push_back(item.caption);
  return captions;
}

// Right button on the icon, then item `index` of `array` chosen.
inline void Choose(MemoryHost& host, App& app, const std::string& array, int16_t index) {
  host.ui.popupAnswers.push_back(ui::MenuChoice{array, index});
  app.mainForm->UserMouseMove(kWmRButtonDown);
}

}  // namespace quillobe::testing
