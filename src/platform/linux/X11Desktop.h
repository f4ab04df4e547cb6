// The desktop on plain X11: the wallpaper is a pixmap on the root window,
// named by _XROOTPMAP_ID and ESETROOT_PMAP_ID so that terminals and
// compositors that follow that convention find it, and kept by the server
// after the program ends. The display style comes from the desktop values
// (TileWallpaper, WallpaperStyle) in section [Desktop] of the settings file.
#pragma once

#include "platform/Host.h"
#include "platform/linux/IniSettingsStore.h"

// Xlib's own declaration; its header stays out of the headers that meet
// the portable ones, whose PictureError::None its None macro would break.
typedef struct _XDisplay Display;  // NOLINT(bugprone-reserved-identifier): Xlib's name

namespace quillobe {

// SPIF_UPDATEINIFILE: record the wallpaper's path as the user's wallpaper.
inline constexpr int32_t kSpifUpdateIniFile = 1;
// Plain X has no desktop colour of its own to report: the Windows default,
// RGB(58, 110, 165).
inline constexpr uint32_t kDefaultDesktopColor = 0x00A56E3Au;

class X11Desktop final : public Desktop {
 public:
  X11Desktop(Display* display, IniSettingsStore& store, FileSystem& files)
      : display_(display), store_(store), files_(files) {}

  // Reads the BMP at `path` and shows it on the whole root window: tiled from
  // the top-left corner (TileWallpaper "1"), else stretched with the halftone
  // stretch (WallpaperStyle "2"), else centred (cropped centred when larger)
  // on the desktop colour. False, with nothing changed, when the file is not
  // a readable BMP or the X server refuses; false also when the path could
  // not be recorded for SPIF_UPDATEINIFILE.
  bool SetWallpaper(const std::string& path, int32_t updateFlags) override;
  // The first rectangle of the root window's _NET_WORKAREA, else the root
  // window's size.
  WorkArea GetWorkArea() override;
  uint32_t GetDesktopColor() override { return kDefaultDesktopColor; }

 private:
  Display* display_;
  IniSettingsStore& store_;
  FileSystem& files_;
};

}  // namespace quillobe
