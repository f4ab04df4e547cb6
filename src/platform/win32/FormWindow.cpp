// The Win32 renderer of a form: its top-level window, what the FormView
// side asks of it and the program's changes passed on to its controls.
// Window procedures stay thin: decode the native event, make the form's
// User* call, then re-read the control from the model, which may have
// changed or refused what the user did. A call into the form may close it
// and so destroy this view while its window procedure is on the stack;
// nothing touches the view after such a call unless `alive_` says it is
// still there. The controls, their lines, scroll bars, pictures, fonts and
// native events have files of their own beside this one.
#include "platform/win32/FormWindow.h"

// After windows.h:
#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32/FormViewParts.h"
#include "platform/win32/PopupMenu.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32Ui.h"
#include "platform/win32/resource.h"

namespace quillobe::win32 {
namespace {

using ui::ControlKind;
using ui::HasLines;
using ui::IsScrollBar;
using ui::Property;

HICON LoadProgramIcon(int size) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  // A test executable carries no icon of its own.
  auto icon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_QUILLOBE), IMAGE_ICON,
                                            size, size, LR_DEFAULTCOLOR | LR_SHARED));
  if (!icon) {
    icon = static_cast<HICON>(
        LoadImageW(nullptr, IDI_APPLICATION, IMAGE_ICON, size, size, LR_DEFAULTCOLOR | LR_SHARED));
  }
  return icon;
}

bool RegisterWindowClass(const std::wstring& name, WNDPROC procedure, UINT style, HICON icon,
                         HICON smallIcon) {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = style;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hIcon = icon;
  windowClass.hIconSm = smallIcon;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = name.c_str();
  return RegisterClassExW(&windowClass) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The window's own DPI where the system knows it (Windows 10 1607 and
// later), else the screen's; looked up at run time so older systems still
// load the program.
UINT DpiOfWindow(HWND window) {
  using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowCall>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  UINT dpi = getDpiForWindow ? getDpiForWindow(window) : 0;
  if (dpi == 0) {
    const HDC screen = GetDC(nullptr);
    dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSY));
    ReleaseDC(nullptr, screen);
  }
  return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// The outer rectangle of a client rectangle, with the frame and caption at
// the window's DPI where the system can say (Windows 10 1607 and later).
void AdjustOuterRect(RECT& rect, DWORD style, DWORD exStyle, UINT dpi) {
  using AdjustForDpiCall = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  static const auto adjustForDpi = reinterpret_cast<AdjustForDpiCall>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  if (adjustForDpi && adjustForDpi(&rect, style, FALSE, exStyle, dpi)) return;
  AdjustWindowRectEx(&rect, style, FALSE, exStyle);
}

bool HasText(ControlKind kind) {
  return kind == ControlKind::Label || kind == ControlKind::Button ||
         kind == ControlKind::CheckBox || kind == ControlKind::Frame ||
         kind == ControlKind::TextBox;
}

}  // namespace

Win32FormView::Win32FormView(Win32UserInterface& ui, ui::Form& form) : ui_(&ui), form_(form) {
  ui_->views_.push_back(this);
}

std::unique_ptr<Win32FormView> Win32FormView::Create(Win32UserInterface& ui, ui::Form& form) {
  std::unique_ptr<Win32FormView> view(new Win32FormView(ui, form));
  if (!view->Build()) return nullptr;
  return view;
}

bool Win32FormView::Build() {
  const ui::FormSpec& spec = form_.Spec();
  const std::wstring className = kFormClassPrefix + Widen(spec.name);
  if (!RegisterWindowClass(className, FormProc, 0, LoadProgramIcon(GetSystemMetrics(SM_CXICON)),
                           LoadProgramIcon(GetSystemMetrics(SM_CXSMICON))) ||
      !RegisterWindowClass(kPictureClass, PictureProc, CS_HREDRAW | CS_VREDRAW, nullptr, nullptr)) {
    return false;
  }

  DWORD style = 0;
  DWORD exStyle = spec.controls.empty() ? 0 : WS_EX_CONTROLPARENT;
  const DWORD systemMenu = spec.controlBox ? WS_SYSMENU : 0;
  const DWORD boxes = (spec.minButton ? WS_MINIMIZEBOX : 0) | (spec.maxButton ? WS_MAXIMIZEBOX : 0);
  switch (spec.border) {
    case ui::BorderStyle::None:
      style = WS_POPUP;
      break;
    case ui::BorderStyle::FixedSingle:
      style = WS_OVERLAPPED | WS_CAPTION | systemMenu | boxes;
      break;
    case ui::BorderStyle::Sizable:
      style = WS_OVERLAPPED | WS_CAPTION | WS_THICKFRAME | systemMenu | boxes;
      break;
    case ui::BorderStyle::FixedDialog:
      style = WS_POPUP | WS_CAPTION | systemMenu;
      exStyle |= WS_EX_DLGMODALFRAME;
      break;
    case ui::BorderStyle::FixedToolWindow:
      style = WS_POPUP | WS_CAPTION | systemMenu;
      exStyle |= WS_EX_TOOLWINDOW;
      break;
  }
  // Off the taskbar: a captioned window through a hidden owner (its caption
  // stays a normal one); a borderless one as a tool window, which keeps it
  // unowned: the notification area's broadcasts reach it either way.
  HWND owner = nullptr;
  const ui::Form* ownerForm = form_.Owner();
  if (ownerForm && ownerForm->View()) {
    // An owned window is kept off the taskbar and above its owner.
    owner = reinterpret_cast<HWND>(ownerForm->View()->Handle());
  } else if (!spec.showInTaskbar) {
    if (spec.border == ui::BorderStyle::None) {
      exStyle |= WS_EX_TOOLWINDOW;
    } else {
      owner = ui_->HiddenOwner();
    }
  }
  // Made at no size first: the pixel sizes need the window's own DPI.
  if (!CreateWindowExW(exStyle, className.c_str(), Widen(spec.caption).c_str(), style, 0, 0, 0, 0,
                       owner, nullptr, GetModuleHandleW(nullptr), this)) {
    return false;
  }
  dpi_ = DpiOfWindow(window_);
  if (spec.backColor != ui::kSystemColor) formBrush_ = CreateSolidBrush(spec.backColor);

  int width = ToPixels(spec.width);
  int height = ToPixels(spec.height);
  if (spec.clientSize) {
    RECT outer = {0, 0, width, height};
    AdjustOuterRect(outer, style, exStyle, dpi_);
    width = outer.right - outer.left;
    height = outer.bottom - outer.top;
  }
  int left = ToPixels(spec.left);
  int top = ToPixels(spec.top);
  if (spec.startPosition != ui::StartPosition::Manual) {
    // Without an owner window, both centre on the work area.
    RECT area = {};
    if (spec.startPosition != ui::StartPosition::CenterOwner || !owner ||
        !GetWindowRect(owner, &area)) {
      SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    }
    left = area.left + (area.right - area.left - width) / 2;
    top = area.top + (area.bottom - area.top - height) / 2;
  }
  SetWindowPos(window_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);

  natives_.resize(form_.Controls().size());
  for (size_t i = 0; i < natives_.size(); ++i) natives_[i].model = form_.Controls()[i].get();
  for (size_t i = 0; i < natives_.size(); ++i) {
    if (!CreateControl(i)) return false;
  }
  // Each control is made below those before it. Labels go under the other
  // controls of their container, as drawn text does, so a label taller than
  // its text covers nothing; then the tab strips under everything, so the
  // pages laid over them stay in front.
  for (ControlKind bottom : {ControlKind::Label, ControlKind::TabStrip}) {
    for (const Native& native : natives_) {
      if (native.model->Kind() != bottom) continue;
      SetWindowPos(native.window, HWND_BOTTOM, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
  }
  return true;
}

bool Win32FormView::WantsDialogKeys(const MSG& message) const {
  if (natives_.empty()) return false;
  const bool ctrlTab =
      message.message == WM_KEYDOWN && message.wParam == VK_TAB && GetKeyState(VK_CONTROL) < 0;
  return !(ctrlTab && form_.Spec().keyPreview);
}

void Win32FormView::Relayout() {
  // The new fonts are in place before the old ones go.
  std::vector<std::pair<ui::Font, HFONT>> old = std::move(fonts_);
  fonts_.clear();
  for (Native& native : natives_) {
    if (!native.window) continue;
    const RECT place = PixelPlace(native);
    MoveWindow(native.window, place.left, place.top, place.right - place.left,
               place.bottom - place.top, TRUE);
    SendMessageW(native.window, WM_SETFONT,
                 reinterpret_cast<WPARAM>(FontFor(native.model->GetFont())), TRUE);
  }
  for (const auto& [font, handle] : old) DeleteObject(handle);
}

Win32FormView::~Win32FormView() {
  closing_ = true;
  alive_.reset();
  if (ui_) std::erase(ui_->views_, this);
  Orphan();
  for (Native& native : natives_) {
    if (native.backBrush) DeleteObject(native.backBrush);
  }
  if (formBrush_) DeleteObject(formBrush_);
  ReleaseFonts();
}

void Win32FormView::Orphan() {
  closing_ = true;
  ui_ = nullptr;
  if (!window_) return;
  // No icon outlives its window.
  if (notifyIcon_.Added()) notifyIcon_.Remove(window_);
  DestroyWindow(window_);
  window_ = nullptr;
}

HWND Win32FormView::ControlWindow(const ui::Control& control) const {
  const std::optional<size_t> at = IndexOf(control);
  return at ? natives_[*at].window : nullptr;
}

std::optional<size_t> Win32FormView::IndexOf(HWND control) const {
  if (!control) return std::nullopt;
  const int id = GetDlgCtrlID(control) - kFirstControlId;
  if (id < 0 || static_cast<size_t>(id) >= natives_.size()) return std::nullopt;
  if (natives_[static_cast<size_t>(id)].window != control) return std::nullopt;
  return static_cast<size_t>(id);
}

std::optional<size_t> Win32FormView::IndexOf(const ui::Control& control) const {
  for (size_t i = 0; i < natives_.size(); ++i) {
    if (natives_[i].model == &control) return i;
  }
  return std::nullopt;
}

bool Win32FormView::Live() const { return ui_ && !closing_ && !ui_->Quitting(); }

void Win32FormView::ShowForm(bool visible) {
  if (window_) ShowWindow(window_, visible ? SW_SHOW : SW_HIDE);
}

bool Win32FormView::SetForeground() { return window_ && SetForegroundWindow(window_) != FALSE; }

std::optional<ui::ScreenPoint> Win32FormView::WindowCentre() const {
  RECT r = {};
  if (window_ == nullptr || GetWindowRect(window_, &r) == FALSE) return std::nullopt;
  return ui::ScreenPoint{r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2};
}

void Win32FormView::ControlChanged(const ui::Control& control, ui::Property property) {
  if (const std::optional<size_t> at = IndexOf(control)) ApplyProperty(*at, property);
}

void Win32FormView::Refresh() {
  DrawHeldLines();
  if (window_) RedrawWindow(window_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

std::optional<ui::MenuChoice> Win32FormView::TrackPopupMenu(const ui::MenuItem& root) {
  if (!window_) return std::nullopt;
  // The menu's loop runs other handlers, which may close this form.
  const std::weak_ptr<bool> alive = alive_;
  std::optional<ui::MenuChoice> choice = ShowPopupMenu(window_, root);
  if (alive.expired()) return std::nullopt;
  return choice;
}

bool Win32FormView::AddNotifyIcon(const ui::NotifyIconRecord& record) {
  return window_ && notifyIcon_.Add(window_, record);
}

bool Win32FormView::DeleteNotifyIcon(const ui::NotifyIconRecord& record) {
  return window_ && notifyIcon_.Delete(window_, record);
}

namespace {

// A disabled window takes no keys: the focus goes on to the next control
// first, or Enter and Tab would reach nothing (削除 after the last line).
void EnableNative(HWND window, bool enabled) {
  if (!enabled && GetFocus() == window) {
    const HWND next = GetNextDlgTabItem(GetAncestor(window, GA_ROOT), window, FALSE);
    if (next != nullptr && next != window) SetFocus(next);
  }
  EnableWindow(window, enabled ? TRUE : FALSE);
}

}  // namespace

void Win32FormView::ApplyProperty(size_t i, ui::Property property) {
  Native& native = natives_[i];
  const ui::Control& c = *native.model;
  const HWND window = native.window;
  if (!window) return;
  if (property == Property::Focus) {
    // Last: the control's GotFocus may close the form.
    SetFocus(window);
    return;
  }
  const Updating updating(updating_);
  switch (property) {
    case Property::Caption:
    case Property::Text:
      if (HasText(c.Kind())) {
        const std::wstring text = Widen(c.Caption());
        if (WindowText(window) != text) SetWindowTextW(window, text.c_str());
      }
      break;
    case Property::Enabled:
      EnableNative(window, c.Enabled());
      break;
    case Property::Visible:
      ShowNative(native);
      break;
    case Property::Value:
      if (c.Kind() == ControlKind::CheckBox) {
        SendMessageW(window, BM_SETCHECK, c.Value() ? BST_CHECKED : BST_UNCHECKED, 0);
      } else if (IsScrollBar(c.Kind())) {
        SetNativeScroll(i, false);
      }
      break;
    case Property::Range:
      if (IsScrollBar(c.Kind())) SetNativeScroll(i, true);
      break;
    case Property::Place: {
      const RECT place = PixelPlace(native);
      MoveWindow(window, place.left, place.top, place.right - place.left, place.bottom - place.top,
                 TRUE);
      ShowNative(native);
      // A picture box the program moves is a panel brought over the others
      // (a wait panel); a new child window starts beneath its siblings.
      if (c.Kind() == ControlKind::PictureBox) {
        SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      }
      break;
    }
    case Property::Lines:
      RebuildLines(i);
      break;
    case Property::Selection:
      SetNativeSelection(i);
      break;
    case Property::Picture:
      SetNativePicture(i);
      break;
    case Property::Focus:
      break;
  }
}

bool Win32FormView::Shown(const Native& native) const {
  if (!native.model->Visible()) return false;
  const RECT place = PixelPlace(native);
  return place.right > 0 && place.bottom > 0;
}

void Win32FormView::ShowNative(const Native& native) {
  const bool shown = (GetWindowLongPtrW(native.window, GWL_STYLE) & WS_VISIBLE) != 0;
  const bool wanted = Shown(native);
  if (shown == wanted) return;
  // Hiding invalidates what was beneath; a window shown again is redrawn
  // whole, its children too, or pieces of what covered it stay.
  ShowWindow(native.window, wanted ? SW_SHOWNA : SW_HIDE);
  if (wanted) {
    RedrawWindow(native.window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  }
}

void Win32FormView::Sync(size_t i) {
  Native& native = natives_[i];
  const ui::Control& c = *native.model;
  const HWND window = native.window;
  if (!window) return;
  const Updating updating(updating_);
  // The handler may have set anything on this very control, which the form
  // did not pass on while the user's change was being made.
  ApplyProperty(i, Property::Caption);
  if ((IsWindowEnabled(window) != FALSE) != c.Enabled()) EnableNative(window, c.Enabled());
  ShowNative(native);
  if (c.Kind() == ControlKind::CheckBox) ApplyProperty(i, Property::Value);
  if (IsScrollBar(c.Kind())) SetNativeScroll(i, true);
  // The user changes no line, and each change of the program's is passed
  // on as it is made: only the choice can differ.
  if (HasLines(c.Kind())) SetNativeSelection(i);
}

LRESULT CALLBACK Win32FormView::FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* creating =
        static_cast<Win32FormView*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
    creating->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creating));
  }
  auto* view = reinterpret_cast<Win32FormView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    if (view) {
      // Its controls went with it.
      view->window_ = nullptr;
      for (Native& native : view->natives_) native.window = nullptr;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }
  LRESULT result = 0;
  // After OnMessage the view may be gone: only `result` is read.
  if (view && view->ui_ && view->OnMessage(message, wParam, lParam, result)) return result;
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace quillobe::win32
