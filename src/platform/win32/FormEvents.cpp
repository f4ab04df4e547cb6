// The Win32 renderer's native events: the form window's messages and each
// control's keys, focus and clicks decoded into the form's User* calls.
#include "platform/win32/FormWindow.h"

// After windows.h:
#include <commctrl.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/win32/FormViewParts.h"
#include "platform/win32/PopupMenu.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32Ui.h"

namespace quillobe::win32 {
namespace {

using ui::ControlKind;
using ui::Property;

int32_t ShiftState() {
  return (GetKeyState(VK_SHIFT) < 0 ? 1 : 0) | (GetKeyState(VK_CONTROL) < 0 ? 2 : 0) |
         (GetKeyState(VK_MENU) < 0 ? 4 : 0);
}

}  // namespace

bool Win32FormView::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message == ui_->TaskbarCreatedMessage() && message != 0) {
    notifyIcon_.Restore(window_);
    return false;
  }
  switch (message) {
    case kDrawLinesMessage:
      DrawHeldLines();
      result = 0;
      return true;
    case WM_INITMENUPOPUP:
      FillPopupMenu(reinterpret_cast<HMENU>(wParam));
      return false;
    case WM_CLOSE:
      // The form decides; its Close destroys this window.
      if (Live()) form_.UserClose();
      result = 0;
      return true;
    case WM_ENDSESSION:
      // The process ends after this returns: leave as Exit does.
      if (wParam && Live()) form_.UserClose();
      result = 0;
      return true;
    case WM_KEYDOWN:
      // No control has the focus: the form itself gets the key.
      if (Live())
        form_.UserKeyDown(form_.Spec().name, -1, static_cast<int32_t>(wParam), ShiftState());
      result = 0;
      return true;
    case WM_MOUSEMOVE:
      // The notification icon's messages carry the mouse message's number.
      if (Live()) form_.UserMouseMove(static_cast<int32_t>(lParam));
      result = 0;
      return true;
    case WM_COMMAND:
      result = 0;
      if (updating_ || !Live()) return true;
      if (lParam) {
        OnCommand(HIWORD(wParam), reinterpret_cast<HWND>(lParam));
      } else if (LOWORD(wParam) == IDOK) {
        // Enter through IsDialogMessageW.
        ClickButtonWithFlag(ui::kDefaultButton);
      } else if (LOWORD(wParam) == IDCANCEL) {
        ClickButtonWithFlag(ui::kCancelButton);
      }
      return true;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (!header || header->code != TCN_SELCHANGE) return false;
      result = 0;
      if (updating_ || !Live()) return true;
      if (const std::optional<size_t> at = IndexOf(header->hwndFrom)) {
        const ui::Control& c = *natives_[*at].model;
        const auto tab = static_cast<int32_t>(SendMessageW(header->hwndFrom, TCM_GETCURSEL, 0, 0));
        Deliver(*at, [&] { form_.UserChooseTab(c.Name(), tab + 1); });
      }
      return true;
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
      if (!lParam) return false;
      result = 0;
      if (!updating_ && Live()) {
        OnScroll(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
      }
      return true;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: {
      const auto dc = reinterpret_cast<HDC>(wParam);
      const auto control = reinterpret_cast<HWND>(lParam);
      const std::optional<size_t> at = IndexOf(control);
      if (!at) return false;
      const ui::Control& c = *natives_[*at].model;
      if (c.ForeColor() == ui::kSystemColor && c.BackColor() == ui::kSystemColor) return false;
      const bool window = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
      SetTextColor(dc, c.ForeColor() != ui::kSystemColor
                           ? c.ForeColor()
                           : GetSysColor(window ? COLOR_WINDOWTEXT : COLOR_BTNTEXT));
      if (natives_[*at].backBrush) {
        SetBkColor(dc, c.BackColor());
        result = reinterpret_cast<LRESULT>(natives_[*at].backBrush);
      } else {
        const int system = window ? COLOR_WINDOW : COLOR_BTNFACE;
        SetBkColor(dc, GetSysColor(system));
        result = reinterpret_cast<LRESULT>(GetSysColorBrush(system));
      }
      return true;
    }
    case WM_ERASEBKGND: {
      if (!formBrush_) return false;
      RECT client = {};
      GetClientRect(window_, &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, formBrush_);
      result = 1;
      return true;
    }
    case WM_ACTIVATE:
      if (natives_.empty()) return false;
      // Not a dialog: the focus is kept and given back by hand.
      if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = GetFocus();
        if (focus && IsChild(window_, focus)) lastFocus_ = focus;
      } else {
        HWND target = lastFocus_ && IsChild(window_, lastFocus_)
                          ? lastFocus_
                          : GetNextDlgTabItem(window_, nullptr, FALSE);
        if (target) {
          SetFocus(target);  // last: its GotFocus may close the form
        } else if (Live()) {
          // Nothing in it takes the focus: the form itself has it.
          form_.UserFocus(form_.Name());
        }
      }
      result = 0;
      return true;
    case WM_DPICHANGED: {
      dpi_ = HIWORD(wParam);
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      Relayout();
      result = 0;
      return true;
    }
    default:
      return false;
  }
}

void Win32FormView::OnCommand(UINT code, HWND control) {
  const std::optional<size_t> at = IndexOf(control);
  if (!at) return;
  const ui::Control& c = *natives_[*at].model;
  switch (c.Kind()) {
    case ControlKind::Button:
    case ControlKind::CheckBox:
    case ControlKind::Label:  // STN_CLICKED is BN_CLICKED
      if (code == BN_CLICKED) Deliver(*at, [&] { form_.UserClick(c.Name(), c.Index()); });
      break;
    case ControlKind::TextBox:
      if (code == EN_CHANGE) {
        std::string text = Narrow(WindowText(control));
        Deliver(*at, [&] { form_.UserType(c.Name(), c.Index(), std::move(text)); });
      }
      break;
    case ControlKind::ListBox:
      if (code == LBN_SELCHANGE) {
        const auto line = static_cast<int32_t>(SendMessageW(control, LB_GETCURSEL, 0, 0));
        Deliver(*at, [&] { form_.UserChooseLine(c.Name(), c.Index(), line); });
      }
      break;
    case ControlKind::ComboList:
      if (code == CBN_SELCHANGE) {
        const auto line = static_cast<int32_t>(SendMessageW(control, CB_GETCURSEL, 0, 0));
        Deliver(*at, [&] { form_.UserChooseLine(c.Name(), c.Index(), line); });
      }
      break;
    default:
      break;
  }
}

void Win32FormView::ClickButtonWithFlag(uint32_t flag) {
  for (size_t i = 0; i < natives_.size(); ++i) {
    const ui::Control& c = *natives_[i].model;
    if (c.Kind() == ControlKind::Button && (c.Flags() & flag) && c.Visible() && c.Enabled()) {
      Deliver(i, [&] { form_.UserClick(c.Name(), c.Index()); });
      return;
    }
  }
}

bool Win32FormView::OnControlKey(HWND control, WPARAM key) {
  const std::optional<size_t> at = IndexOf(control);
  if (!at || !Live()) return true;
  const ui::Control& c = *natives_[*at].model;
  const std::weak_ptr<bool> alive = alive_;
  form_.UserKeyDown(c.Name(), c.Index(), static_cast<int32_t>(key), ShiftState());
  return !alive.expired();
}

bool Win32FormView::Focusable(HWND control) const {
  const std::optional<size_t> at = IndexOf(control);
  return !at || (natives_[*at].model->Flags() & ui::kNoFocus) == 0;
}

void Win32FormView::OnControlFocus(HWND control) {
  const std::optional<size_t> at = IndexOf(control);
  if (!at || !Live()) return;
  const ui::Control& c = *natives_[*at].model;
  form_.UserFocus(c.Name(), c.Index());
}

LRESULT CALLBACK Win32FormView::ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                            UINT_PTR, DWORD_PTR data) {
  auto* view = reinterpret_cast<Win32FormView*>(data);
  switch (message) {
    case WM_KEYDOWN:
      if (!view->OnControlKey(window, wParam)) return 0;  // the form went
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_CONTEXTMENU:
      // A click would focus it, and its menu would paste into it.
      if (!view->Focusable(window)) return 0;
      break;
    case WM_SETFOCUS: {
      if (!view->Focusable(window)) {
        // Reached some other way (an arrow key in its group): the focus goes
        // back where it came from, or on to the next control that takes it.
        const auto from = reinterpret_cast<HWND>(wParam);
        HWND to = from && from != window && IsChild(view->window_, from)
                      ? from
                      : GetNextDlgTabItem(view->window_, window, FALSE);
        SetFocus(to && to != window ? to : view->window_);
        return 0;
      }
      const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
      view->OnControlFocus(window);
      return result;
    }
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: {
      // What a frame holds reports to the form; other controls' own
      // children (a drop-down's list) stay theirs.
      const std::optional<size_t> at = view->IndexOf(window);
      if (at && view->natives_[*at].model->Kind() == ControlKind::Frame) {
        return SendMessageW(GetAncestor(window, GA_ROOT), message, wParam, lParam);
      }
      break;
    }
    case WM_ERASEBKGND: {
      // A group box paints only its line and title, and the page beneath
      // clips it out: left alone, its inside keeps whatever was drawn there
      // last (another page's controls).
      const std::optional<size_t> at = view->IndexOf(window);
      if (!at || view->natives_[*at].model->Kind() != ControlKind::Frame) break;
      const auto dc = reinterpret_cast<HDC>(wParam);
      auto brush = reinterpret_cast<HBRUSH>(SendMessageW(GetParent(window), WM_CTLCOLORSTATIC,
                                                         wParam, reinterpret_cast<LPARAM>(window)));
      if (!brush) brush = GetSysColorBrush(COLOR_BTNFACE);
      RECT inside = {};
      GetClientRect(window, &inside);
      FillRect(dc, &inside, brush);
      return 1;
    }
    case WM_NCDESTROY:
      RemoveWindowSubclass(window, ControlProc, 0);
      break;
    default:
      break;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace quillobe::win32
