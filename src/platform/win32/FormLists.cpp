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
  Native& native = natives_[i];
  const ui::Control& c = *native.model;
  const HWND window = native.window;
  if (!window) return;
  const Updating updating(updating_);
  HoldLines(native);
  const auto line = static_cast<WPARAM>(change.line);
  bool inStep = change.Fits(native.lineCount, c.ListCount());
  switch (c.Kind()) {
    case ControlKind::ListBox:
    case ControlKind::ComboList: {
      // The two controls take the same steps under their own messages; a
      // line's new text is the line made again.
      const bool list = c.Kind() == ControlKind::ListBox;
      if (inStep && change.kind != Kind::Insert) {
        const LRESULT left = LineMessage(native, list ? LB_DELETESTRING : CB_DELETESTRING, line, 0);
        inStep = left == native.lineCount - 1;
        if (inStep) --native.lineCount;
      }
      if (inStep && change.kind != Kind::Remove) {
        const std::wstring text = Widen(c.Line(change.line).text);
        const LRESULT at = LineMessage(native, list ? LB_INSERTSTRING : CB_INSERTSTRING, line,
                                       reinterpret_cast<LPARAM>(text.c_str()));
        inStep = at == static_cast<LRESULT>(line);
        if (inStep) ++native.lineCount;
      }
      break;
    }
    case ControlKind::TabStrip: {
      if (!inStep) break;
      std::wstring caption;
      TCITEMW item = {};
      item.mask = TCIF_TEXT;
      if (change.kind != Kind::Remove) {
        caption = Widen(c.Line(change.line).text);
        item.pszText = caption.data();
      }
      if (change.kind == Kind::Insert) {
        inStep = LineMessage(native, TCM_INSERTITEMW, line, reinterpret_cast<LPARAM>(&item)) ==
                 static_cast<LRESULT>(line);
      } else if (change.kind == Kind::Remove) {
        inStep = LineMessage(native, TCM_DELETEITEM, line, 0) != FALSE;
      } else {
        inStep = LineMessage(native, TCM_SETITEMW, line, reinterpret_cast<LPARAM>(&item)) != FALSE;
      }
      if (inStep) native.lineCount = c.ListCount();
      break;
    }
    default:
      return;
  }
  if (!inStep) {
    RebuildLines(i);
    return;
  }
  // A line added moves the choice with its line, in the control as in the
  // model; with no choice there is nothing to move.
  if (change.kind != Kind::Insert || c.ListIndex() >= 0) SetNativeSelection(i);
}

// A list drawn again at each line, with its scroll bar, costs more than
// the line itself: lines changed one by one (a page filled with thousands)
// are drawn once, when the program goes back to its messages.
void Win32FormView::HoldLines(Native& native) {
  // A hidden control stays hidden: only a shown one is held.
  if (native.linesHeld || (GetWindowLongPtrW(native.window, GWL_STYLE) & WS_VISIBLE) == 0) return;
  if (!drawLinesPosted_) {
    if (!window_ || !PostMessageW(window_, kDrawLinesMessage, 0, 0)) return;
    drawLinesPosted_ = true;
  }
  LineMessage(native, WM_SETREDRAW, FALSE, 0);
  native.linesHeld = true;
}

void Win32FormView::DrawHeldLines() {
  drawLinesPosted_ = false;
  for (Native& native : natives_) {
    if (!native.linesHeld) continue;
    native.linesHeld = false;
    if (!native.window) continue;
    LineMessage(native, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(native.window, nullptr, TRUE);
  }
}

LRESULT Win32FormView::LineMessage(const Native& native, UINT message, WPARAM wParam,
                                   LPARAM lParam) {
  if (native.classProc)
    return CallWindowProcW(native.classProc, native.window, message, wParam, lParam);
  return SendMessageW(native.window, message, wParam, lParam);
}

void Win32FormView::RebuildLines(size_t i) {
  const Native& native = natives_[i];
  const ui::Control& c = *native.model;
  const HWND window = native.window;
  LineMessage(native, WM_SETREDRAW, FALSE, 0);
  switch (c.Kind()) {
    case ControlKind::ListBox:
    case ControlKind::ComboList: {
      // The two controls take the same steps under their own messages.
      const bool list = c.Kind() == ControlKind::ListBox;
      LineMessage(native, list ? LB_RESETCONTENT : CB_RESETCONTENT, 0, 0);
      for (int32_t n = 0; n < c.ListCount(); ++n) {
        LineMessage(native, list ? LB_ADDSTRING : CB_ADDSTRING, 0,
                    reinterpret_cast<LPARAM>(Widen(c.Line(n).text).c_str()));
      }
      break;
    }
    case ControlKind::TabStrip:
      LineMessage(native, TCM_DELETEALLITEMS, 0, 0);
      for (int32_t n = 0; n < c.ListCount(); ++n) {
        std::wstring caption = Widen(c.Line(n).text);
        TCITEMW item = {};
        item.mask = TCIF_TEXT;
        item.pszText = caption.data();
        LineMessage(native, TCM_INSERTITEMW, static_cast<WPARAM>(n),
                    reinterpret_cast<LPARAM>(&item));
      }
      break;
    default:
      break;
  }
  natives_[i].lineCount = c.ListCount();
  SetNativeSelection(i);
  // Held lines are drawn with the others.
  if (natives_[i].linesHeld) return;
  LineMessage(native, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(window, nullptr, TRUE);
}

void Win32FormView::SetNativeSelection(size_t i) {
  const Native& native = natives_[i];
  const ui::Control& c = *native.model;
  const auto line = static_cast<WPARAM>(c.ListIndex());  // -1: none
  switch (c.Kind()) {
    case ControlKind::ListBox:
      LineMessage(native, LB_SETCURSEL, line, 0);
      break;
    case ControlKind::ComboList:
      LineMessage(native, CB_SETCURSEL, line, 0);
      break;
    case ControlKind::TabStrip:
      LineMessage(native, TCM_SETCURSEL, line, 0);
      break;
    default:
      break;
  }
}

void DrawElidedLine(const DRAWITEMSTRUCT& item) {
  RECT box = item.rcItem;
  if (item.itemID != static_cast<UINT>(-1)) {
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    FillRect(item.hDC, &box, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    const LRESULT length = SendMessageW(item.hwndItem, LB_GETTEXTLEN, item.itemID, 0);
    if (length > 0) {
      std::wstring text(static_cast<size_t>(length) + 1, L'\0');
      const LRESULT got = SendMessageW(item.hwndItem, LB_GETTEXT, item.itemID,
                                       reinterpret_cast<LPARAM>(text.data()));
      text.resize(got > 0 ? static_cast<size_t>(got) : 0);
      SetTextColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
      SetBkMode(item.hDC, TRANSPARENT);
      RECT inside = box;
      inside.left += 2;
      inside.right -= 2;
      DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &inside,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_PATH_ELLIPSIS);
    }
  }
  if (item.itemState & ODS_FOCUS) DrawFocusRect(item.hDC, &box);
}

}  // namespace quillobe::win32
