// The native window of an open form: a top-level window of class
// "Quillobe" + the form's name, titled with its caption, and a native
// control for each declared one, placed in pixels at the window's DPI.
// Native notifications become the form's User* calls; the program's
// changes arrive through ControlChanged.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "image/Picture.h"
#include "platform/win32/NotifyIcon.h"
#include "platform/win32/WinApi.h"
#include "ui/Form.h"
#include "ui/FormView.h"

namespace quillobe::win32 {

class Win32UserInterface;

// The native controls' identifiers: kFirstControlId + the control's place
// in the form's list, clear of IDOK and IDCANCEL.
inline constexpr int kFirstControlId = 1000;
inline constexpr wchar_t kFormClassPrefix[] = L"Quillobe";
inline constexpr wchar_t kPictureClass[] = L"QuillobePicture";
// Posted to a form's window: the lines held since are drawn.
inline constexpr UINT kDrawLinesMessage = WM_APP + 1;

inline int32_t TwipsToPixels(int32_t twips, UINT dpi) {
  return MulDiv(twips, static_cast<int>(dpi), ui::kTwipsPerInch);
}

// The face to draw a declared font with: the declared one where the system
// has it, else the system's message font, else a proportional face of the
// user's script.
std::wstring FontFaceFor(const std::string& declared);

class Win32FormView final : public ui::FormView {
 public:
  // Null when the window or one of its controls could not be made.
  static std::unique_ptr<Win32FormView> Create(Win32UserInterface& ui, ui::Form& form);
  ~Win32FormView() override;
  Win32FormView(const Win32FormView&) = delete;
  Win32FormView& operator=(const Win32FormView&) = delete;

  ui::WindowHandle Handle() const override { return reinterpret_cast<ui::WindowHandle>(window_); }
  void ShowForm(bool visible) override;
  bool SetForeground() override;
  std::optional<ui::ScreenPoint> WindowCentre() const override;
  void ControlChanged(const ui::Control& control, ui::Property property) override;
  void LinesChanged(const ui::Control& control, const ui::LinesChange& change) override;
  void Refresh() override;
  std::optional<ui::MenuChoice> TrackPopupMenu(const ui::MenuItem& root) override;
  bool AddNotifyIcon(const ui::NotifyIconRecord& record) override;
  bool DeleteNotifyIcon(const ui::NotifyIconRecord& record) override;

  HWND Window() const { return window_; }
  HWND ControlWindow(const ui::Control& control) const;
  UINT Dpi() const { return dpi_; }
  // Enter, Esc and Tab go through IsDialogMessageW for windows with
  // controls; a form with key preview sees Ctrl+Tab itself, which the
  // dialog keys would take as Tab.
  bool WantsDialogKeys(const MSG& message) const;
  // The user interface is going before this view: the window goes now.
  void Orphan();

 private:
  struct Native {
    const ui::Control* model = nullptr;
    HWND window = nullptr;
    HBRUSH backBrush = nullptr;
    // The picture as a top-down 24-bit DIB, rows padded to 4 bytes.
    std::vector<uint8_t> dib;
    int32_t dibWidth = 0, dibHeight = 0;
    // The model's picture, which a stretched image is stretched from, and
    // the painted part of it at the shown size, as stretched and as the
    // 32-bit DIB it is painted from; kept from one repaint to the next.
    std::shared_ptr<const Picture> picture;
    Picture shownPart;
    std::vector<uint32_t> shownPixels;
    // A scroll bar changed during a thumb drag, drawn when the drag ends.
    bool redrawAfterDrag = false;
    // Lines changed since the program last went back to its messages, drawn
    // then.
    bool linesHeld = false;
    // The lines the native list holds, kept by every change of them: asking
    // the control costs a message, which under Wine costs as much as a line.
    int32_t lineCount = 0;
    // A list's own class procedure, which its line messages go straight to.
    WNDPROC classProc = nullptr;
  };

  Win32FormView(Win32UserInterface& ui, ui::Form& form);
  bool Build();
  bool CreateControl(size_t i);
  HFONT FontFor(const ui::Font& font);
  void ReleaseFonts();
  void Relayout();
  // The form's units (twips, or pixels for a pixel-unit form) to pixels.
  int32_t ToPixels(int32_t units) const;
  RECT PixelPlace(const Native& native) const;
  // Visible and not parked off its parent (a page not shown): a window
  // merely moved away is still drawn into its siblings' update.
  bool Shown(const Native& native) const;
  void ShowNative(const Native& native);
  std::optional<size_t> IndexOf(HWND control) const;
  std::optional<size_t> IndexOf(const ui::Control& control) const;
  // Whether events may reach the form at all.
  bool Live() const;

  void ApplyProperty(size_t i, ui::Property property);
  void ChangeLine(size_t i, const ui::LinesChange& change);
  void HoldLines(Native& native);
  // A message to a list's lines, past the subclass chain: there each one
  // costs a property lookup, under Wine a server round trip that costs more
  // than the line itself (a page of thousands took seconds). Nothing of
  // ours handles these messages.
  static LRESULT LineMessage(const Native& native, UINT message, WPARAM wParam, LPARAM lParam);
  void DrawHeldLines();
  void RebuildLines(size_t i);
  void SetNativeSelection(size_t i);
  void SetNativeScroll(size_t i, bool range);
  void EndThumbDrag();
  void SetNativePicture(size_t i);
  // Re-reads control i from the model after the user changed it.
  void Sync(size_t i);
  // Runs `call` (a User* call) and then syncs control i, unless the call
  // ended this view.
  template <typename Call>
  void Deliver(size_t i, Call call);

  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  void OnCommand(UINT code, HWND control);
  // `thumb`: the thumb's place for SB_THUMBTRACK and SB_THUMBPOSITION, as
  // the message's 16 bits carry it (read back when the span is longer).
  void OnScroll(UINT code, int32_t thumb, HWND control);
  bool OnColor(HDC dc, HWND control, LRESULT& result);
  void ClickButtonWithFlag(uint32_t flag);
  void PaintStretched(HDC dc, Native& native, const RECT& clip, int width, int height);
  void PaintPicture(HWND control);
  // Key and focus events of a native control; false when the view went.
  bool OnControlKey(HWND control, WPARAM key);
  void OnControlFocus(HWND control);
  // False for a control declared to take no focus at all (labels and
  // frames, which never hold it, still take their clicks).
  bool Focusable(HWND control) const;

  static LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK PictureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR id, DWORD_PTR view);

  Win32UserInterface* ui_;
  ui::Form& form_;
  HWND window_ = nullptr;
  UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
  std::vector<Native> natives_;
  std::vector<std::pair<ui::Font, HFONT>> fonts_;
  HBRUSH formBrush_ = nullptr;
  HWND lastFocus_ = nullptr;
  NotifyIcon notifyIcon_;
  // Native changes made by the program itself raise no events.
  int updating_ = 0;
  // A scroll bar's thumb is being dragged: other bars are drawn after it.
  bool thumbDrag_ = false;
  // kDrawLinesMessage is on its way.
  bool drawLinesPosted_ = false;
  bool closing_ = false;
  // Expires with the view: a window procedure checks it after calling into
  // the form, which may have closed the window.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quillobe::win32
