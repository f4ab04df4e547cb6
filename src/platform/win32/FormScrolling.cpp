// The Win32 renderer's scroll bars: the model's range and value on the
// native bar (a range past 16 bits mapped onto it), its steps, releases and
// drags back to the form, and bars drawn only when a dragged thumb stops.
#include <optional>

#include "platform/win32/FormViewParts.h"
#include "platform/win32/FormWindow.h"
#include "ui/ScrollMapping.h"

namespace quillobe::win32 {
namespace {

using ui::ControlKind;
using ui::IsScrollBar;
using ui::ScrollMapping;

}  // namespace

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

}  // namespace quillobe::win32
