// The tray's popup menu, in the standard idiom: the owner in the
// foreground before the menu opens (so a click elsewhere closes it) and a
// posted WM_NULL after it (so it closes on the first click, not the
// second). The menu's own modal loop keeps dispatching timer ticks.
//
// Each submenu is filled when it is about to open (WM_INITMENUPOPUP): a
// native menu item costs the system more the longer its menu is, and
// 32,767 favorites and as many individual entries built at every opening
// froze the program for seconds before the menu showed.
#include "platform/win32/PopupMenu.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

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

// The menu items as they were when the menu opened: a timer tick handled
// in the menu's loop may change the items themselves.
struct Entry {
  std::wstring caption;
  bool enabled = true;
  bool separator = false;
  bool submenu = false;
  ui::MenuChoice choice;
  std::vector<Entry> children;
};

std::vector<Entry> Snapshot(const ui::MenuItem& parent) {
  std::vector<Entry> entries;
  for (const auto& item : parent.Children()) {
    if (!item->Visible()) continue;
    Entry& entry = entries.emplace_back();
    if (item->IsSeparator()) {
      entry.separator = true;
      continue;
    }
    entry.caption = MenuText(item->Caption());
    entry.enabled = item->Enabled();
    entry.submenu = !item->Children().empty();
    if (entry.submenu) {
      entry.children = Snapshot(*item);
    } else {
      entry.choice = {item->Name(), item->Index()};
    }
  }
  return entries;
}

// The menu being shown: its commands so far and the submenus not filled yet.
struct ShownMenu {
  std::vector<ui::MenuChoice> commands;
  std::vector<std::pair<HMENU, const std::vector<Entry>*>> unfilled;
};

thread_local ShownMenu* shown = nullptr;

void AppendItems(HMENU menu, const std::vector<Entry>& entries, ShownMenu& into) {
  for (const Entry& entry : entries) {
    if (entry.separator) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    const UINT state = entry.enabled ? MF_ENABLED : MF_GRAYED;
    if (entry.submenu) {
      const HMENU submenu = CreatePopupMenu();
      if (!submenu) continue;
      into.unfilled.emplace_back(submenu, &entry.children);
      AppendMenuW(menu, MF_POPUP | MF_STRING | state, reinterpret_cast<UINT_PTR>(submenu),
                  entry.caption.c_str());
      continue;
    }
    into.commands.push_back(entry.choice);
    AppendMenuW(menu, MF_STRING | state, into.commands.size(), entry.caption.c_str());
  }
}

}  // namespace

void FillPopupMenu(HMENU submenu) {
  if (!shown) return;
  auto& unfilled = shown->unfilled;
  for (size_t i = 0; i < unfilled.size(); ++i) {
    if (unfilled[i].first != submenu) continue;
    const std::vector<Entry>* entries = unfilled[i].second;
    unfilled.erase(unfilled.begin() + static_cast<std::ptrdiff_t>(i));
    AppendItems(submenu, *entries, *shown);
    return;
  }
}

std::optional<ui::MenuChoice> ShowPopupMenu(HWND owner, const ui::MenuItem& root) {
  const std::vector<Entry> entries = Snapshot(root);
  const HMENU menu = CreatePopupMenu();
  if (!menu) return std::nullopt;
  ShownMenu state;
  AppendItems(menu, entries, state);
  POINT at = {};
  GetCursorPos(&at);
  // A menu opened from a handler inside this one's loop has its own.
  ShownMenu* const outer = std::exchange(shown, &state);
  // Left and top alignment; the command comes back instead of a WM_COMMAND.
  const auto command = static_cast<size_t>(TrackPopupMenu(
      menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, at.x, at.y, 0, owner, nullptr));
  shown = outer;
  PostMessageW(owner, WM_NULL, 0, 0);
  DestroyMenu(menu);
  if (command == 0 || command > state.commands.size()) return std::nullopt;
  return state.commands[command - 1];
}

}  // namespace quillobe::win32
