// The Win32 renderer of a form. Window procedures stay thin: decode the
// native event, make the form's User* call, then re-read the control from
// the model, which may have changed or refused what the user did. A call
// into the form may close it and so destroy this view while its window
// procedure is on the stack; nothing touches the view after such a call
// unless `alive_` says it is still there.
#include "platform/win32/FormWindow.h"

// After windows.h:
#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "image/Resample.h"
#include "platform/win32/PopupMenu.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32Ui.h"
#include "platform/win32/resource.h"
#include "ui/ScrollMapping.h"

namespace quillobe::win32 {
namespace {

using ui::ControlKind;
using ui::HasLines;
using ui::IsScrollBar;
using ui::Property;
using ui::ScrollMapping;

// A drop-down list's window also holds its open list.
constexpr int32_t kDropDownListTwips = 2400;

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

// Whether the system has a font of this face. Without it the font mapper
// picks by character set alone, often a fixed-width face.
bool FaceInstalled(const std::wstring& face) {
  if (face.empty() || face.size() >= LF_FACESIZE) return false;
  LOGFONTW query = {};
  query.lfCharSet = DEFAULT_CHARSET;
  face.copy(query.lfFaceName, face.size());
  bool found = false;
  const HDC screen = GetDC(nullptr);
  EnumFontFamiliesExW(
      screen, &query,
      [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM data) -> int {
        *reinterpret_cast<bool*>(data) = true;
        return 0;
      },
      reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, screen);
  return found;
}

// Whether a face draws the Latin letters and digits, which a fallback face
// for one script may lack.
bool HasLatin(const std::wstring& face, HDC dc) {
  const HFONT font =
      CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face.c_str());
  if (!font) return false;
  const HGDIOBJ old = SelectObject(dc, font);
  constexpr wchar_t kSample[] = L"OKSendTo10";
  WORD glyphs[std::size(kSample) - 1] = {};
  const bool drawn = GetGlyphIndicesW(dc, kSample, static_cast<int>(std::size(glyphs)), glyphs,
                                      GGI_MARK_NONEXISTING_GLYPHS) != GDI_ERROR &&
                     std::ranges::find(glyphs, WORD{0xFFFF}) == std::end(glyphs);
  SelectObject(dc, old);
  DeleteObject(font);
  return drawn;
}

// A proportional sans-serif TrueType face with the characters of the
// user's code page and the Latin ones, where the system has one.
std::wstring ProportionalFace() {
  CHARSETINFO charset = {};
  LOGFONTW query = {};
  query.lfCharSet = TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<UINT_PTR>(GetACP())),
                                         &charset, TCI_SRCCODEPAGE)
                        ? static_cast<BYTE>(charset.ciCharset)
                        : DEFAULT_CHARSET;
  std::vector<std::wstring> faces;
  const HDC screen = GetDC(nullptr);
  EnumFontFamiliesExW(
      screen, &query,
      [](const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD type, LPARAM data) -> int {
        // The pitch bit set means variable pitch; '@' marks a vertical face.
        const bool proportional = (metrics->tmPitchAndFamily & TMPF_FIXED_PITCH) != 0;
        const bool sansSerif = (metrics->tmPitchAndFamily & 0xF0) == FF_SWISS;
        if (proportional && sansSerif && (type & TRUETYPE_FONTTYPE) &&
            font->lfFaceName[0] != L'@') {
          reinterpret_cast<std::vector<std::wstring>*>(data)->emplace_back(font->lfFaceName);
        }
        return 1;
      },
      reinterpret_cast<LPARAM>(&faces), 0);
  std::wstring chosen;
  for (const std::wstring& face : faces) {
    if (HasLatin(face, screen)) {
      chosen = face;
      break;
    }
  }
  ReleaseDC(nullptr, screen);
  return chosen;
}

bool HasText(ControlKind kind) {
  return kind == ControlKind::Label || kind == ControlKind::Button ||
         kind == ControlKind::CheckBox || kind == ControlKind::Frame ||
         kind == ControlKind::TextBox;
}

bool IsPicture(ControlKind kind) {
  return kind == ControlKind::PictureBox || kind == ControlKind::Image;
}

int32_t ShiftState() {
  return (GetKeyState(VK_SHIFT) < 0 ? 1 : 0) | (GetKeyState(VK_CONTROL) < 0 ? 2 : 0) |
         (GetKeyState(VK_MENU) < 0 ? 4 : 0);
}

// Counts the program's own native changes, during which notifications are
// not the user's.
class Updating {
 public:
  explicit Updating(int& count) : count_(count) { ++count_; }
  ~Updating() { --count_; }
  Updating(const Updating&) = delete;
  Updating& operator=(const Updating&) = delete;

 private:
  int& count_;
};

}  // namespace

// The declared face where the system has it; else the system's message
// font; else any proportional face of the user's script.
std::wstring FontFaceFor(const std::string& declared) {
  std::wstring face = Widen(declared);
  if (FaceInstalled(face)) return face;
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0) &&
      FaceInstalled(metrics.lfMessageFont.lfFaceName)) {
    return metrics.lfMessageFont.lfFaceName;
  }
  std::wstring proportional = ProportionalFace();
  return proportional.empty() ? face : proportional;
}

// ---- making the window -------------------------------------------------------------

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
  DWORD style =
      WS_CHILD | WS_CLIPSIBLINGS | (c.Visible() ? WS_VISIBLE : 0) | (c.Enabled() ? 0 : WS_DISABLED);
  DWORD exStyle = 0;
  bool tabStop = ui::TakesFocus(c.Kind(), flags);
  std::wstring text;
  const DWORD border = (flags & ui::kBorder) ? WS_BORDER : 0;
  switch (c.Kind()) {
    case ControlKind::Label:
      style |= SS_NOTIFY | border |
               ((flags & ui::kAlignRight)    ? SS_RIGHT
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
  if (c.BackColor() != ui::kSystemColor) native.backBrush = CreateSolidBrush(c.BackColor());
  if (IsPicture(c.Kind())) {
    SetWindowLongPtrW(native.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  } else {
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

HFONT Win32FormView::FontFor(const ui::Font& font) {
  const ui::Font& formFont = form_.Spec().font;
  ui::Font wanted = formFont;
  if (font != ui::Font{}) {
    if (!font.name.empty()) wanted.name = font.name;
    if (font.tenthsOfPoint > 0) wanted.tenthsOfPoint = font.tenthsOfPoint;
    wanted.bold = font.bold;
    wanted.italic = font.italic;
  }
  for (const auto& [made, handle] : fonts_) {
    if (made == wanted) return handle;
  }
  // Points to pixels at the window's DPI: 720 tenths of a point to the inch.
  const HFONT handle =
      CreateFontW(-MulDiv(wanted.tenthsOfPoint, static_cast<int>(dpi_), 720), 0, 0, 0,
                  wanted.bold ? FW_BOLD : FW_NORMAL, wanted.italic ? TRUE : FALSE, FALSE, FALSE,
                  DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                  DEFAULT_PITCH | FF_DONTCARE, FontFaceFor(wanted.name).c_str());
  fonts_.emplace_back(wanted, handle);
  return handle;
}

void Win32FormView::ReleaseFonts() {
  for (const auto& [font, handle] : fonts_) DeleteObject(handle);
  fonts_.clear();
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

// ---- the FormView side -----------------------------------------------------------------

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

void Win32FormView::ControlChanged(const ui::Control& control, ui::Property property) {
  if (const std::optional<size_t> at = IndexOf(control)) ApplyProperty(*at, property);
}

void Win32FormView::Refresh() {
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

// ---- the program's changes ----------------------------------------------------------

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
      EnableWindow(window, c.Enabled() ? TRUE : FALSE);
      break;
    case Property::Visible:
      ShowWindow(window, c.Visible() ? SW_SHOWNA : SW_HIDE);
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

void Win32FormView::SetNativeScroll(size_t i, bool range) {
  const ui::Control& c = *natives_[i].model;
  const ScrollMapping mapping(c);
  SCROLLINFO info = {};
  info.cbSize = sizeof info;
  info.fMask = SIF_POS | (range ? SIF_RANGE : 0);
  info.nMin = 0;
  info.nMax = mapping.span;
  info.nPos = mapping.ToNative(c.Value());
  const HWND window = natives_[i].window;
  SCROLLINFO shown = {};
  shown.cbSize = sizeof shown;
  shown.fMask = SIF_POS | SIF_RANGE;
  if (GetScrollInfo(window, SB_CTL, &shown) && shown.nPos == info.nPos &&
      (!range || (shown.nMin == info.nMin && shown.nMax == info.nMax))) {
    return;
  }
  // While a thumb is dragged the bars change on every event (a dragged
  // magnification changes both position bars' ranges), and drawing a bar
  // takes longer than the preview's repaint: they are drawn when the drag
  // ends. The dragged thumb itself is drawn by the system as it moves.
  SetScrollInfo(window, SB_CTL, &info, FALSE);
  if (thumbDrag_) {
    natives_[i].redrawAfterDrag = true;
  } else {
    InvalidateRect(window, nullptr, FALSE);
  }
}

void Win32FormView::EndThumbDrag() {
  thumbDrag_ = false;
  for (Native& native : natives_) {
    if (!native.redrawAfterDrag) continue;
    native.redrawAfterDrag = false;
    if (native.window) InvalidateRect(native.window, nullptr, FALSE);
  }
}

void Win32FormView::SetNativePicture(size_t i) {
  Native& native = natives_[i];
  const std::shared_ptr<const Picture>& picture = native.model->GetPicture();
  native.dib.clear();
  native.dibWidth = native.dibHeight = 0;
  native.picture = picture && !picture->Empty() ? picture : nullptr;
  native.shownPart = Picture();
  native.shownPixels.clear();
  if (picture && !picture->Empty()) {
    // DIB rows are padded to 4 bytes; a Picture's are not.
    const size_t stride = (picture->Stride() + 3) & ~size_t{3};
    native.dib.assign(stride * static_cast<size_t>(picture->height), 0);
    for (int32_t y = 0; y < picture->height; ++y) {
      std::copy_n(picture->Row(y), picture->Stride(),
                  native.dib.data() + stride * static_cast<size_t>(y));
    }
    native.dibWidth = picture->width;
    native.dibHeight = picture->height;
  }
  InvalidateRect(native.window, nullptr, TRUE);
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
  if ((IsWindowEnabled(window) != FALSE) != c.Enabled()) EnableWindow(window, c.Enabled());
  const bool shown = (GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) != 0;
  if (shown != c.Visible()) ShowWindow(window, c.Visible() ? SW_SHOWNA : SW_HIDE);
  if (c.Kind() == ControlKind::CheckBox) ApplyProperty(i, Property::Value);
  if (IsScrollBar(c.Kind())) SetNativeScroll(i, true);
  // The user changes no line, and each change of the program's is passed
  // on as it is made: only the choice can differ.
  if (HasLines(c.Kind())) SetNativeSelection(i);
}

template <typename Call>
void Win32FormView::Deliver(size_t i, Call call) {
  const std::weak_ptr<bool> alive = alive_;
  call();
  if (alive.expired()) return;
  Sync(i);
}

// ---- native events --------------------------------------------------------------

bool Win32FormView::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message == ui_->TaskbarCreatedMessage() && message != 0) {
    notifyIcon_.Restore(window_);
    return false;
  }
  switch (message) {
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

void Win32FormView::OnScroll(UINT code, int32_t thumb, HWND control) {
  const std::optional<size_t> at = IndexOf(control);
  if (!at || !IsScrollBar(natives_[*at].model->Kind())) return;
  const ui::Control& c = *natives_[*at].model;
  const ScrollMapping mapping(c);
  SCROLLINFO info = {};
  info.cbSize = sizeof info;
  info.fMask = SIF_POS | SIF_TRACKPOS;
  GetScrollInfo(control, SB_CTL, &info);
  int32_t position = info.nPos;
  // The message's 16 bits cut a longer span: the thumb's place is read back.
  if (mapping.span > 0xFFFF) thumb = info.nTrackPos;
  bool dragging = false;
  switch (code) {
    case SB_LINEUP:
      position -= c.SmallChange();
      break;
    case SB_LINEDOWN:
      position += c.SmallChange();
      break;
    case SB_PAGEUP:
      position -= c.LargeChange();
      break;
    case SB_PAGEDOWN:
      position += c.LargeChange();
      break;
    case SB_THUMBTRACK:
      position = thumb;
      dragging = true;
      break;
    case SB_THUMBPOSITION:
      position = thumb;
      break;
    case SB_TOP:
      position = 0;
      break;
    case SB_BOTTOM:
      position = mapping.span;
      break;
    default:  // SB_ENDSCROLL
      EndThumbDrag();
      return;
  }
  const int32_t value = mapping.ToModel(position);
  if (dragging) {
    thumbDrag_ = true;
  } else {
    EndThumbDrag();
  }
  Deliver(*at, [&] { form_.UserScroll(c.Name(), c.Index(), value, dragging); });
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

namespace {

// BGR rows to the 32-bit pixels of a window surface: the blit to the screen
// is then a plain copy, not a conversion of every pixel.
void ToPixels32(const Picture& part, uint32_t* out) {
  const size_t n = part.bgr.size() / 3;
  if (n == 0) return;
  const uint8_t* in = part.bgr.data();
  // Four bytes read per pixel, the fourth (the next pixel's) masked off;
  // the last pixel has no next one.
  for (size_t k = 0; k + 1 < n; ++k, in += 3) {
    uint32_t pixel = 0;
    std::memcpy(&pixel, in, 4);
    out[k] = pixel & 0x00FFFFFFu;
  }
  out[n - 1] = uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16;
}

}  // namespace

// Only the painted part is stretched, with the stretch a save makes, into
// a buffer at the shown size and blitted as it is: a picture magnified far
// beyond the screen costs no more than the screen, and what is shown is
// what a save of the same picture writes.
void Win32FormView::PaintStretched(HDC dc, Native& native, const RECT& clip, int width,
                                   int height) {
  const int left = std::max<int>(clip.left, 0), top = std::max<int>(clip.top, 0);
  const int right = std::min<int>(clip.right, width), bottom = std::min<int>(clip.bottom, height);
  if (!native.picture || right <= left || bottom <= top) return;
  const int32_t partWidth = right - left;
  const int32_t partHeight = bottom - top;
  // The buffers keep their memory from one paint to the next: the painted
  // part's size changes with every move, and new memory for a screenful is
  // a few milliseconds of page faults each time.
  Picture& part = native.shownPart;
  part.width = partWidth;
  part.height = partHeight;
  part.bgr.resize(part.Stride() * static_cast<size_t>(partHeight));
  StretchHalftone(*native.picture, native.shownPart, DestRect{-left, -top, width, height});
  native.shownPixels.resize(static_cast<size_t>(partWidth) * static_cast<size_t>(partHeight));
  ToPixels32(part, native.shownPixels.data());
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = partWidth;
  info.bmiHeader.biHeight = -partHeight;  // top-down, as a Picture
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, left, top, static_cast<DWORD>(partWidth), static_cast<DWORD>(partHeight), 0,
                    0, 0, static_cast<UINT>(partHeight), native.shownPixels.data(), &info,
                    DIB_RGB_COLORS);
}

void Win32FormView::PaintPicture(HWND control) {
  PAINTSTRUCT paint = {};
  const HDC dc = BeginPaint(control, &paint);
  RECT client = {};
  GetClientRect(control, &client);
  const std::optional<size_t> at = IndexOf(control);
  if (at) {
    Native& native = natives_[*at];
    if (!native.dib.empty()) {
      BITMAPINFO info = {};
      info.bmiHeader.biSize = sizeof info.bmiHeader;
      info.bmiHeader.biWidth = native.dibWidth;
      info.bmiHeader.biHeight = -native.dibHeight;  // top-down, as a Picture
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = 24;
      info.bmiHeader.biCompression = BI_RGB;
      const bool stretch =
          native.model->Kind() == ControlKind::Image && (native.model->Flags() & ui::kStretch) != 0;
      const int width = stretch ? client.right : native.dibWidth;
      const int height = stretch ? client.bottom : native.dibHeight;
      RECT clip = {};
      if (GetClipBox(dc, &clip) == NULLREGION) clip = RECT{};
      if (stretch) {
        PaintStretched(dc, native, clip, width, height);
      } else {
        StretchDIBits(dc, 0, 0, width, height, 0, 0, width, height, native.dib.data(), &info,
                      DIB_RGB_COLORS, SRCCOPY);
      }
      ExcludeClipRect(dc, 0, 0, width, height);
    }
    FillRect(dc, &client, native.backBrush ? native.backBrush : GetSysColorBrush(COLOR_BTNFACE));
  }
  EndPaint(control, &paint);
}

// ---- window procedures ------------------------------------------------------------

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

LRESULT CALLBACK Win32FormView::PictureProc(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
  auto* view = reinterpret_cast<Win32FormView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_PAINT:
      if (!view) break;
      view->PaintPicture(window);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT fills everything
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      // What a picture box holds reports to the form.
      return SendMessageW(GetAncestor(window, GA_ROOT), message, wParam, lParam);
    case WM_NCDESTROY:
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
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
    case WM_NCDESTROY:
      RemoveWindowSubclass(window, ControlProc, 0);
      break;
    default:
      break;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace quillobe::win32
