// What the X server says about its screen, each answer in as few round trips
// as it takes: the setup's size costs none, the root's geometry one.
#include "platform/linux/X11Screens.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace quillobe {

// The header names Xlib's XIDs and Atoms by what they are.
static_assert(std::is_same_v<Window, unsigned long>);
static_assert(std::is_same_v<Atom, unsigned long>);

// Answered from what Xlib keeps in the Display since connecting, so a later resize shows here only
// once this same connection has taken in the change, as XRRUpdateConfiguration does.
ScreenSize X11ScreenSize(Display* display) {
  const int screen = DefaultScreen(display);
  return ScreenSize{DisplayWidth(display, screen), DisplayHeight(display, screen)};
}

// Asks the server itself and so sees a resize at once; a failed request gives an empty size.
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

// All or nothing: exactly `count` values, or none when the property is absent, shorter, or of
// another type or format. A longer one passes, cut to its first `count` values, since the length
// asked for is in 32-bit units.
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
    // Xlib hands format 32 data over as an array of long, 8 bytes each on 64-bit Linux, so it
    // can't be read as uint32_t.
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    values.assign(longs, longs + count);
  }
  if (data != nullptr) XFree(data);
  return values;
}

// The property holds x, y, width and height for each desktop in turn; only the first desktop's
// four are read. Whatever can't be used leaves the whole root window as the answer.
WorkArea ReadX11WorkArea(Display* display) {
  const Window root = DefaultRootWindow(display);
  const ScreenSize size = ReadX11RootSize(display);
  const WorkArea whole{0, 0, size.width, size.height};

  // True asks for the atom only if it exists already: None means no client has ever named it, so
  // no property can be there to read.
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
    // A negative value reads as a huge one here: x = -1 becomes 4294967295, fails the limit and
    // leaves the whole screen. The sums are 64-bit, so they can't wrap before the test.
    if (width > 0 && height > 0 && x + width <= kMax && y + height <= kMax) {
      // A work area is part of the screen: a larger one would only make a
      // larger temp.bmp than any monitor shows.
      const int64_t left = std::min<int64_t>(x, whole.right);
      const int64_t top = std::min<int64_t>(y, whole.bottom);
      const int64_t right = std::min<int64_t>(x + width, whole.right);
      const int64_t bottom = std::min<int64_t>(y + height, whole.bottom);
      // An area wholly off the screen clips to nothing: x 2000 and width 500 on a 1920-wide root
      // give left = right = 1920, and `whole` stays.
      if (right > left && bottom > top) {
        result = WorkArea{static_cast<int32_t>(left), static_cast<int32_t>(top),
                          static_cast<int32_t>(right), static_cast<int32_t>(bottom)};
      }
    }
  }
  return result;
}

namespace {

constexpr double kMillimetresPerInch = 25.4;

// An empty result sends the caller on to Xinerama, so a missing extension, a version too old and a
// failed query all end alike.
std::vector<Monitor> ReadRandrMonitors(Display* display) {
  std::vector<Monitor> monitors;
  // Asked of the core protocol first: the library's own query keeps
  // memory for a server without the extension that it never frees.
  int opcode = 0, event = 0, error = 0, major = 0, minor = 0;
  // The order matters, as each test runs only if those before it passed. XRRGetMonitors needs
  // RandR 1.5: 1.4 is turned away, 1.5 and 2.0 go on.
  if (XQueryExtension(display, "RANDR", &opcode, &event, &error) == 0 ||
      XRRQueryExtension(display, &event, &error) == 0 ||
      XRRQueryVersion(display, &major, &minor) == 0 || major < 1 || (major == 1 && minor < 5)) {
    return monitors;
  }
  int count = 0;
  XRRMonitorInfo* info = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
  if (info == nullptr) return monitors;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = info[i];
    if (m.width <= 0 || m.height <= 0) continue;
    Monitor monitor;
    monitor.bounds = WorkArea{m.x, m.y, m.x + m.width, m.y + m.height};
    monitor.primary = m.primary != 0;
    if (m.mwidth > 0) {
      // From the width alone: 2560 pixels over 597 mm give 2560 * 25.4 / 597 = 108.9, so 109. A
      // monitor that reports no width in millimetres skips this division by zero.
      monitor.dpi = static_cast<int32_t>(std::lround(m.width * kMillimetresPerInch / m.mwidth));
    }
    if (char* name = m.name != None ? XGetAtomName(display, m.name) : nullptr) {
      monitor.name = name;
      XFree(name);
    }
    monitors.push_back(std::move(monitor));
  }
  XRRFreeMonitors(info);
  return monitors;
}

// Xinerama tells only places and sizes, so these monitors come without a name, a dpi or a primary
// mark; ReadX11Monitors picks the primary afterwards.
std::vector<Monitor> ReadXineramaMonitors(Display* display) {
  std::vector<Monitor> monitors;
  int opcode = 0, event = 0, error = 0;
  if (XQueryExtension(display, "XINERAMA", &opcode, &event, &error) == 0 ||
      XineramaIsActive(display) == 0) {
    return monitors;
  }
  int count = 0;
  XineramaScreenInfo* info = XineramaQueryScreens(display, &count);
  if (info == nullptr) return monitors;
  for (int i = 0; i < count; ++i) {
    const XineramaScreenInfo& s = info[i];
    if (s.width <= 0 || s.height <= 0) continue;
    Monitor monitor;
    monitor.bounds = WorkArea{s.x_org, s.y_org, s.x_org + s.width, s.y_org + s.height};
    monitors.push_back(std::move(monitor));
  }
  XFree(info);
  return monitors;
}

}  // namespace

// The list returned is never empty and has a primary: RandR's monitors, else Xinerama's, else a
// single one made from the work area.
std::vector<Monitor> ReadX11Monitors(Display* display) {
  std::vector<Monitor> monitors = ReadRandrMonitors(display);
  if (monitors.empty()) monitors = ReadXineramaMonitors(display);
  const WorkArea workArea = ReadX11WorkArea(display);
  if (monitors.empty()) return {Monitor{workArea, workArea, true, 0, {}}};
  // None made primary (Xinerama names none, nor RandR where no output was
  // made primary): the one at the root's origin, else the first.
  if (std::none_of(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; })) {
    // Right and bottom are exclusive, so this finds a monitor that covers pixel (0, 0); of several
    // mirrored there, the first is taken.
    const auto origin = std::find_if(monitors.begin(), monitors.end(), [](const Monitor& m) {
      return m.bounds.left <= 0 && m.bounds.top <= 0 && m.bounds.right > 0 && m.bounds.bottom > 0;
    });
    (origin != monitors.end() ? *origin : monitors.front()).primary = true;
  }
  // The one work area spans all monitors, so each gets its overlap with it. With two 1920x1080
  // monitors side by side and an area of (0, 0) to (3840, 1050), the right one gets (1920, 0) to
  // (3840, 1050).
  for (Monitor& m : monitors) {
    const WorkArea part{
        std::max(m.bounds.left, workArea.left), std::max(m.bounds.top, workArea.top),
        std::min(m.bounds.right, workArea.right), std::min(m.bounds.bottom, workArea.bottom)};
    // A monitor the work area doesn't touch keeps its full bounds instead of an empty or inverted
    // rectangle.
    m.workArea = part.right > part.left && part.bottom > part.top ? part : m.bounds;
  }
  return monitors;
}

}  // namespace quillobe
