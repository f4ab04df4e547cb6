// The tray's popup menu, in the standard idiom: the owner in the
// foreground before the menu opens (so a click elsewhere closes it) and a
// posted WM_NULL after it (so it closes on the first click, not the
// second). The menu's own modal loop keeps dispatching timer ticks.
#include "platform/win32/PopupMenu.h"

#include "platform/win32/WideText.h"

namespace quillobe::win32 {
namespace {

// No caption of ours marks a mnemonic, and file names may hold "&": double
// it so "a&b.jpg" shows as it is.
std::wstring MenuText(const std::string& caption) {
  std::wstring text;
  for (wchar_t c : Widen(caption)) {
    if (c == L'&') text += L'&';
    text += c;
  }
  return text;
}

void AppendItems(HMENU menu, const ui::MenuItem& parent, std::vector<ui::MenuChoice>& commands) {
  for (const auto& item : parent.Children()) {
    if (!item->Visible()) continue;
    if (item->IsSeparator()) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    const UINT state = item->Enabled() ? MF_ENABLED : MF_GRAYED;
    const std::wstring caption = MenuText(item->Caption());
    if (!item->Children().empty()) {
      const HMENU submenu = CreatePopupMenu();
      AppendItems(submenu, *item, commands);
      AppendMenuW(menu, MF_POPUP | MF_STRING | state, reinterpret_cast<UINT_PTR>(submenu),
                  caption.c_str());
      continue;
    }
    commands.push_back({item->Name(), item->Index()});
    AppendMenuW(menu, MF_STRING | state, commands.size(), caption.c_str());
  }
}

}  // namespace

HMENU BuildPopupMenu(const ui::MenuItem& root, std::vector<ui::MenuChoice>& commands) {
  commands.clear();
  const HMENU menu = CreatePopupMenu();
  if (menu) AppendItems(menu, root, commands);
  return menu;
}

std::optional<ui::MenuChoice> ShowPopupMenu(HWND owner, const ui::MenuItem& root) {
  std::vector<ui::MenuChoice> commands;
  const HMENU menu = BuildPopupMenu(root, commands);
  if (!menu) return std::nullopt;
  POINT at = {};
  GetCursorPos(&at);
  // Left and top alignment; the command comes back instead of a WM_COMMAND.
  const auto command = static_cast<size_t>(TrackPopupMenu(
      menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, at.x, at.y, 0, owner, nullptr));
  PostMessageW(owner, WM_NULL, 0, 0);
  DestroyMenu(menu);
  if (command == 0 || command > commands.size()) return std::nullopt;
  return commands[command - 1];
}

}  // namespace quillobe::win32
