// The Win32 renderer's lines: list boxes, drop-down lists and tab strips
// follow the model one line at a time (a list of thousands filled line by
// line is never made again at each one), and its choice.
#include "platform/win32/FormWindow.h"

// After windows.h:
#include <commctrl.h>

#include <string>

#include "platform/win32/FormViewParts.h"
#include "platform/win32/WideText.h"

namespace quillobe::win32 {
namespace {

using ui::ControlKind;

}  // namespace

void Win32FormView::LinesChanged(const ui::Control& control, const ui::LinesChange& change) {
  if (const std::optional<size_t> at = IndexOf(control)) ChangeLine(*at, change);
}

// The one line changed, as the model now holds it; lines out of step with
// the model, or all cleared, are made again whole.
void Win32FormView::ChangeLine(size_t i, const ui::LinesChange& change) {
  using Kind = ui::LinesChange::Kind;
  const ui::Control& c = *natives_[i].model;
  const HWND window = natives_[i].window;
  if (!window) return;
  const Updating updating(updating_);
  const auto line = static_cast<WPARAM>(change.line);
  const auto fits = [&](UINT countMessage) {
    const LRESULT shown = SendMessageW(window, countMessage, 0, 0);
    return shown >= 0 && change.Fits(static_cast<int32_t>(shown), c.ListCount());
  };
  switch (c.Kind()) {
    case ControlKind::ListBox:
    case ControlKind::ComboList: {
      // The two controls take the same steps under their own messages; a
      // line's new text is the line made again.
      const bool list = c.Kind() == ControlKind::ListBox;
      if (!fits(list ? LB_GETCOUNT : CB_GETCOUNT)) break;
      if (change.kind != Kind::Insert) {
        SendMessageW(window, list ? LB_DELETESTRING : CB_DELETESTRING, line, 0);
      }
      if (change.kind != Kind::Remove) {
        const std::wstring text = Widen(c.Line(change.line).text);
        SendMessageW(window, list ? LB_INSERTSTRING : CB_INSERTSTRING, line,
                     reinterpret_cast<LPARAM>(text.c_str()));
      }
      SetNativeSelection(i);
      return;
    }
    case ControlKind::TabStrip: {
      if (!fits(TCM_GETITEMCOUNT)) break;
      std::wstring caption;
      TCITEMW item = {};
      item.mask = TCIF_TEXT;
      if (change.kind != Kind::Remove) {
        caption = Widen(c.Line(change.line).text);
        item.pszText = caption.data();
      }
      if (change.kind == Kind::Insert) {
        SendMessageW(window, TCM_INSERTITEMW, line, reinterpret_cast<LPARAM>(&item));
      } else if (change.kind == Kind::Remove) {
        SendMessageW(window, TCM_DELETEITEM, line, 0);
      } else {
        SendMessageW(window, TCM_SETITEMW, line, reinterpret_cast<LPARAM>(&item));
      }
      SetNativeSelection(i);
      return;
    }
    default:
      return;
  }
  RebuildLines(i);
}

void Win32FormView::RebuildLines(size_t i) {
  const ui::Control& c = *natives_[i].model;
  const HWND window = natives_[i].window;
  SendMessageW(window, WM_SETREDRAW, FALSE, 0);
  switch (c.Kind()) {
    case ControlKind::ListBox:
    case ControlKind::ComboList: {
      // The two controls take the same steps under their own messages.
      const bool list = c.Kind() == ControlKind::ListBox;
      SendMessageW(window, list ? LB_RESETCONTENT : CB_RESETCONTENT, 0, 0);
      for (int32_t n = 0; n < c.ListCount(); ++n) {
        SendMessageW(window, list ? LB_ADDSTRING : CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(Widen(c.Line(n).text).c_str()));
      }
      break;
    }
    case ControlKind::TabStrip:
      SendMessageW(window, TCM_DELETEALLITEMS, 0, 0);
      for (int32_t n = 0; n < c.ListCount(); ++n) {
        std::wstring caption = Widen(c.Line(n).text);
        TCITEMW item = {};
        item.mask = TCIF_TEXT;
        item.pszText = caption.data();
        SendMessageW(window, TCM_INSERTITEMW, static_cast<WPARAM>(n),
                     reinterpret_cast<LPARAM>(&item));
      }
      break;
    default:
      break;
  }
  SetNativeSelection(i);
  SendMessageW(window, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(window, nullptr, TRUE);
}

void Win32FormView::SetNativeSelection(size_t i) {
  const ui::Control& c = *natives_[i].model;
  const HWND window = natives_[i].window;
  const auto line = static_cast<WPARAM>(c.ListIndex());  // -1: none
  switch (c.Kind()) {
    case ControlKind::ListBox:
      SendMessageW(window, LB_SETCURSEL, line, 0);
      break;
    case ControlKind::ComboList:
      SendMessageW(window, CB_SETCURSEL, line, 0);
      break;
    case ControlKind::TabStrip:
      SendMessageW(window, TCM_SETCURSEL, line, 0);
      break;
    default:
      break;
  }
}

}  // namespace quillobe::win32
