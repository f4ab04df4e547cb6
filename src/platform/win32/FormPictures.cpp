// The Win32 renderer's picture boxes and images: the model's picture as a
// DIB, painted at its own size or stretched (only the painted part, with
// the stretch a save makes), and the window class that paints them.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "image/Resample.h"
#include "platform/win32/FormWindow.h"

namespace quillobe::win32 {
namespace {

using ui::ControlKind;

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
    case WM_DRAWITEM:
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

}  // namespace quillobe::win32
