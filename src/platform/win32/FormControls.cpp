// The Win32 renderer's controls: one native control for each declared one,
// inside its frame or picture box, with its styles, its font and its first
// state, placed in pixels at the window's DPI.
#include "platform/win32/FormWindow.h"

// After windows.h:
#include <commctrl.h>

#include <optional>
#include <string>

#include "platform/win32/FormViewParts.h"
#include "platform/win32/WideText.h"

namespace quillobe::win32 {
namespace {

using ui::ControlKind;
using ui::HasLines;
using ui::IsScrollBar;
using ui::Property;

// A drop-down list's window also holds its open list.
constexpr int32_t kDropDownListTwips = 2400;

bool IsPicture(ControlKind kind) {
  return kind == ControlKind::PictureBox || kind == ControlKind::Image;
}

// A list drawn by us sizes its lines by the system font at its creation:
// they take the height of the font it was given since.
void FitLineHeight(HWND list, HFONT font) {
  const HDC dc = GetDC(list);
  const HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW metrics = {};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(list, dc);
  if (metrics.tmHeight > 0) SendMessageW(list, LB_SETITEMHEIGHT, 0, metrics.tmHeight);
}

}  // namespace

bool Win32FormView::CreateControl(size_t i) {
  Native& native = natives_[i];
  const ui::Control& c = *native.model;
  const uint32_t flags = c.Flags();
  // Containers come before what they hold.
  HWND parent = window_;
  if (!c.Container().empty()) {
    if (const ui::Control* container = form_.FindControl(c.Container(), c.ContainerIndex())) {
      const std::optional<size_t> at = IndexOf(*container);
      if (at && natives_[*at].window) parent = natives_[*at].window;
    }
  }

  const wchar_t* windowClass = L"STATIC";
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS | (Shown(native) ? WS_VISIBLE : 0) |
                (c.Enabled() ? 0 : WS_DISABLED);
  DWORD exStyle = 0;
  bool tabStop = ui::TakesFocus(c.Kind(), flags);
  std::wstring text;
  const DWORD border = (flags & ui::kBorder) ? WS_BORDER : 0;
  switch (c.Kind()) {
    case ControlKind::Label:
      style |= SS_NOTIFY | border |
               ((flags & ui::kElideMiddle)   ? SS_LEFTNOWORDWRAP | SS_PATHELLIPSIS
                : (flags & ui::kAlignRight)  ? SS_RIGHT
                : (flags & ui::kAlignCenter) ? SS_CENTER
                                             : SS_LEFT);
      text = Widen(c.Caption());
      tabStop = false;
      break;
    case ControlKind::Button:
      windowClass = L"BUTTON";
      style |= (flags & ui::kDefaultButton) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
      text = Widen(c.Caption());
      break;
    case ControlKind::CheckBox:
      // Not an automatic one: the model decides whether the tick changes.
      windowClass = L"BUTTON";
      style |= BS_CHECKBOX;
      text = Widen(c.Caption());
      break;
    case ControlKind::TextBox:
      windowClass = L"EDIT";
      style |= ((flags & ui::kMultiLine) ? ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN
                                         : ES_AUTOHSCROLL) |
               ((flags & ui::kAlignRight)    ? ES_RIGHT
                : (flags & ui::kAlignCenter) ? ES_CENTER
                                             : ES_LEFT);
      exStyle |= WS_EX_CLIENTEDGE;
      text = Widen(c.Text());
      break;
    case ControlKind::ListBox:
      windowClass = L"LISTBOX";
      style |= LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL;
      // The list box cuts nothing itself: such lines are drawn here.
      if (flags & ui::kElideMiddle) style |= LBS_OWNERDRAWFIXED | LBS_HASSTRINGS;
      exStyle |= WS_EX_CLIENTEDGE;
      break;
    case ControlKind::ComboList:
      windowClass = L"COMBOBOX";
      style |= CBS_DROPDOWNLIST | WS_VSCROLL;
      break;
    case ControlKind::HScrollBar:
    case ControlKind::VScrollBar:
      windowClass = L"SCROLLBAR";
      style |= c.Kind() == ControlKind::HScrollBar ? SBS_HORZ : SBS_VERT;
      break;
    case ControlKind::Frame:
      windowClass = L"BUTTON";
      style |= BS_GROUPBOX;
      exStyle |= WS_EX_CONTROLPARENT;
      text = Widen(c.Caption());
      tabStop = false;
      break;
    case ControlKind::PictureBox:
    case ControlKind::Image:
      windowClass = kPictureClass;
      // What a picture box holds is not painted over first.
      style |= border | (c.Kind() == ControlKind::PictureBox ? WS_CLIPCHILDREN : 0);
      exStyle |= c.Kind() == ControlKind::PictureBox ? WS_EX_CONTROLPARENT : 0;
      tabStop = false;
      break;
    case ControlKind::TabStrip:
      windowClass = WC_TABCONTROLW;
      break;
  }
  if (tabStop) style |= WS_TABSTOP;

  const RECT place = PixelPlace(native);
  native.window = CreateWindowExW(
      exStyle, windowClass, text.c_str(), style, place.left, place.top, place.right - place.left,
      place.bottom - place.top, parent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + static_cast<int>(i))),
      GetModuleHandleW(nullptr), nullptr);
  if (!native.window) return false;
  SendMessageW(native.window, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(c.GetFont())), FALSE);
  if (style & LBS_OWNERDRAWFIXED) FitLineHeight(native.window, FontFor(c.GetFont()));
  if (c.BackColor() != ui::kSystemColor) native.backBrush = CreateSolidBrush(c.BackColor());
  if (IsPicture(c.Kind())) {
    SetWindowLongPtrW(native.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  } else {
    if (HasLines(c.Kind())) {
      native.classProc = reinterpret_cast<WNDPROC>(GetClassLongPtrW(native.window, GCLP_WNDPROC));
    }
    SetWindowSubclass(native.window, ControlProc, 0, reinterpret_cast<DWORD_PTR>(this));
  }

  const Updating updating(updating_);
  if (HasLines(c.Kind())) RebuildLines(i);
  if (IsScrollBar(c.Kind())) SetNativeScroll(i, true);
  if (c.Kind() == ControlKind::CheckBox) ApplyProperty(i, Property::Value);
  if (IsPicture(c.Kind()) && c.GetPicture()) SetNativePicture(i);
  // Tabs as wide as their captions: the strip's own minimum would push
  // five short captions past its width.
  if (c.Kind() == ControlKind::TabStrip) SendMessageW(native.window, TCM_SETMINTABWIDTH, 0, 0);
  return true;
}

int32_t Win32FormView::ToPixels(int32_t units) const {
  return form_.Spec().pixelUnits ? units : TwipsToPixels(units, dpi_);
}

RECT Win32FormView::PixelPlace(const Native& native) const {
  const ui::Twips& twips = native.model->Place();
  RECT place = {ToPixels(twips.left), ToPixels(twips.top), 0, 0};
  place.right = place.left + ToPixels(twips.width);
  int32_t height = ToPixels(twips.height);
  if (native.model->Kind() == ControlKind::ComboList) {
    height += TwipsToPixels(kDropDownListTwips, dpi_);
  }
  place.bottom = place.top + height;
  return place;
}

}  // namespace quillobe::win32
