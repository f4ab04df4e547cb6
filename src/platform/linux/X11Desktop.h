// The desktop on plain X11: the wallpaper is a pixmap on the root window,
// named by _XROOTPMAP_ID and ESETROOT_PMAP_ID so that terminals and
// compositors that follow that convention find it, and kept by the server
// after the program ends (until the server ends: there is no lasting
// setting). Window managers without a desktop of their own (i3, Openbox,
// Fluxbox) show it; it is the last setter LinuxDesktop tries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Host.h"
#include "platform/linux/desktops/WallpaperSetter.h"

// Xlib's own declaration; its header stays out of the headers that meet
// the portable ones, whose PictureError::None its None macro would break.
typedef struct _XDisplay Display;  // NOLINT(bugprone-reserved-identifier): Xlib's name

namespace quillobe {

class X11RootSetter final : public WallpaperSetter {
 public:
  // `takeDisplay`, where the process ends after its apply, hands `display`
  // itself over (once) to the first draft, which then uses and closes it
  // instead of opening a connection of its own.
  X11RootSetter(Display* display, FileSystem& files, std::function<Display*()> takeDisplay = {});

  std::string_view Name() const override { return "the X11 root window"; }
  bool WantsOwnFile() const override { return false; }
  bool UsesDesktopColor() const override { return true; }
  // The root window is the virtual screen, its origin that of every monitor's place.
  MonitorShowing ShowsMonitors() const override { return MonitorShowing::Spanned; }
  // Reads the BMP and shows it on the whole root window: tiled from the
  // top-left corner, stretched with the halftone stretch, or centred (cropped
  // centred when larger) on the desktop colour. False, with nothing changed,
  // when the file is not a readable BMP or the X server refuses.
  bool Show(const WallpaperRequest& request, std::string& why) override;
  // Plain X has no desktop colour of its own.
  std::optional<uint32_t> DesktopColor() override { return std::nullopt; }
  // Drafts of a bitmap of the root window's size: its rows go to the server
  // as they come, and ShowDraft only makes the pixmap they filled the
  // wallpaper. Null for any other size.
  std::unique_ptr<WallpaperDraft> BeginDraft(int32_t width, int32_t height) override;
  bool ShowDraft(WallpaperDraft& draft, const WallpaperRequest& request, std::string& why) override;

 private:
  Display* display_;
  std::string displayName_;
  FileSystem& files_;
  std::function<Display*()> takeDisplay_;
};

}  // namespace quillobe
