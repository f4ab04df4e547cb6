// What the X server says about its screen, each answer in as few round trips
// as it takes: the setup's size costs none, the root's geometry one.
#include "platform/linux/X11Screens.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <limits>
#include <type_traits>

namespace quillobe {

// The header names Xlib's XIDs and Atoms by what they are.
static_assert(std::is_same_v<Window, unsigned long>);
static_assert(std::is_same_v<Atom, unsigned long>);

ScreenSize X11ScreenSize(Display* display) {
  const int screen = DefaultScreen(display);
  return ScreenSize{DisplayWidth(display, screen), DisplayHeight(display, screen)};
}

ScreenSize ReadX11RootSize(Display* display) {
  Window root = None;
  int x = 0, y = 0;
  unsigned int width = 0, height = 0, border = 0, depth = 0;
  if (XGetGeometry(display, DefaultRootWindow(display), &root, &x, &y, &width, &height, &border,
                   &depth) == 0) {
    return ScreenSize{};
  }
  return ScreenSize{static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

std::vector<unsigned long> ReadLongProperty(Display* display, unsigned long window,
                                            unsigned long property, unsigned long type,
                                            unsigned long count) {
  Atom actualType = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  if (XGetWindowProperty(display, window, property, 0, static_cast<long>(count), False, type,
                         &actualType, &format, &items, &after, &data) == Success &&
      actualType == type && format == 32 && items == count && data != nullptr) {
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    values.assign(longs, longs + count);
  }
  if (data != nullptr) XFree(data);
  return values;
}

WorkArea ReadX11WorkArea(Display* display) {
  const Window root = DefaultRootWindow(display);
  const ScreenSize size = ReadX11RootSize(display);
  const WorkArea whole{0, 0, size.width, size.height};

  const Atom workArea = XInternAtom(display, "_NET_WORKAREA", True);
  if (workArea == None) return whole;
  WorkArea result = whole;
  const std::vector<unsigned long> values =
      ReadLongProperty(display, root, workArea, XA_CARDINAL, 4);
  if (!values.empty()) {
    // The values are 32-bit CARDINALs.
    const int64_t x = static_cast<uint32_t>(values[0]), y = static_cast<uint32_t>(values[1]);
    const int64_t width = static_cast<uint32_t>(values[2]);
    const int64_t height = static_cast<uint32_t>(values[3]);
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    if (width > 0 && height > 0 && x + width <= kMax && y + height <= kMax) {
      // A work area is part of the screen: a larger one would only make a
      // larger temp.bmp than any monitor shows.
      const int64_t left = std::min<int64_t>(x, whole.right);
      const int64_t top = std::min<int64_t>(y, whole.bottom);
      const int64_t right = std::min<int64_t>(x + width, whole.right);
      const int64_t bottom = std::min<int64_t>(y + height, whole.bottom);
      if (right > left && bottom > top) {
        result = WorkArea{static_cast<int32_t>(left), static_cast<int32_t>(top),
                          static_cast<int32_t>(right), static_cast<int32_t>(bottom)};
      }
    }
  }
  return result;
}

}  // namespace quillobe
