// The screen as X11 reports it: its size, its monitors and the work area
// the window manager leaves free (_NET_WORKAREA). Kept apart from the root pixmap's
// making, which only draws on the screen these describe.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Host.h"

// Xlib's own declaration; its header stays out of the headers that meet
// the portable ones, whose PictureError::None its None macro would break.
typedef struct _XDisplay Display;  // NOLINT(bugprone-reserved-identifier): Xlib's name

namespace quillobe {

struct ScreenSize {
  int32_t width = 0, height = 0;
};

// The default screen's size as the connection's setup gave it: no round trip.
ScreenSize X11ScreenSize(Display* display);

// The root window's size as the server has it now; 0 x 0 when it cannot
// be read.
ScreenSize ReadX11RootSize(Display* display);

// The first rectangle of the root window's _NET_WORKAREA, else the root
// window's size.
WorkArea ReadX11WorkArea(Display* display);

// The monitors: RandR 1.5's where the server has it, else Xinerama's
// screens, else the root as one. Each monitor's work area is its part of
// _NET_WORKAREA (the whole monitor where that leaves none of it).
std::vector<Monitor> ReadX11Monitors(Display* display);

// The `count` 32-bit items of a property of `window` (a Window) of `type`
// (both Atoms), or nothing when the property is absent or has another
// shape. Format 32 arrives as longs.
std::vector<unsigned long> ReadLongProperty(Display* display, unsigned long window,
                                            unsigned long property, unsigned long type,
                                            unsigned long count);

}  // namespace quillobe
