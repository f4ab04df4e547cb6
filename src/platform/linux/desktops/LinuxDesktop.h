// The Desktop the Linux host hands out. It keeps the desktop values of
// section [Desktop] in the settings file (TileWallpaper and WallpaperStyle
// give the style, Wallpaper is recorded for SPIF_UPDATEINIFILE) and shows
// the wallpaper through the setter of the desktop the user runs, falling
// back to the next one (finally the X11 root window) when a desktop's tool
// is missing or fails, with one line on stderr for each, once per run.
//
// Files: desktops that read the picture by its path get a file of their own
// for each wallpaper, a hard link (else a copy) of the working bitmap named
// temp-N.bmp in the program's folder; the one shown stays, older ones are
// removed once a desktop has taken a newer one. For a layout of several
// monitors, a desktop that shows each monitor its own picture gets each
// monitor's part under the next free numbers, kept and removed alike.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Host.h"
#include "platform/linux/IniSettingsStore.h"
#include "platform/linux/desktops/DesktopChoice.h"
#include "platform/linux/desktops/WallpaperSetter.h"

// Xlib's own declaration; its header stays out of the headers that meet
// the portable ones, whose PictureError::None its None macro would break.
typedef struct _XDisplay Display;  // NOLINT(bugprone-reserved-identifier): Xlib's name

namespace quillobe {

// SPIF_UPDATEINIFILE: record the wallpaper's path as the user's wallpaper.
inline constexpr int32_t kSpifUpdateIniFile = 1;
// Where the desktop reports no colour of its own: the Windows default,
// RGB(58, 110, 165).
inline constexpr uint32_t kDefaultDesktopColor = 0x00A56E3Au;
// The files handed to desktops that read the picture by its path.
inline constexpr std::string_view kOwnFilePrefix = "temp-";
inline constexpr std::string_view kOwnFileSuffix = ".bmp";

class LinuxDesktop final : public Desktop {
 public:
  // Chooses the setters from the environment at its first use, from
  // `facts` when they are given (read beside the start).
  LinuxDesktop(Display* display, IniSettingsStore& store, FileSystem& files,
               std::string programFolder, std::future<DesktopFacts> facts = {});
  // Tries `setters` in this order.
  LinuxDesktop(Display* display, IniSettingsStore& store, FileSystem& files,
               std::string programFolder, std::vector<std::unique_ptr<WallpaperSetter>> setters);

  // Shows the BMP at `path` in the style of the desktop values. False, with
  // nothing changed or recorded, when it is not a readable BMP or no setter
  // took it; false also when the path could not be recorded.
  bool SetWallpaper(const std::string& path, int32_t updateFlags) override;
  // As SetWallpaper, each setter given the layout its own way: spanned as
  // it is, each monitor's part in a file of its own, or the primary's part.
  bool SetLayoutWallpaper(const std::string& path, const std::vector<Monitor>& monitors,
                          MonitorBitmaps& parts, int32_t updateFlags) override;
  WorkArea GetWorkArea() override;
  // The first setter's own monitors where it knows them (sway's outputs),
  // else the X server's, where that setter can take a layout of them; else
  // the one work area (the primary's fit, said once on stderr where there
  // are more monitors).
  std::vector<Monitor> GetMonitors() override;
  // The first setter's desktop colour that can be read, else the default.
  uint32_t GetDesktopColor() override;
  // A draft of the first setter, when it makes them (the X11 root window).
  RowSink* BeginDraft(int32_t width, int32_t height) override;
  void EndDraft(const std::string& path, bool inPlace) override;

  // Where there is no X display: the session's screen (a Wayland
  // compositor's), asked each time the work area is.
  void SetSessionScreen(std::function<std::optional<WorkArea>()> screen) {
    sessionScreen_ = std::move(screen);
  }

  // The setters in the order they are tried.
  const std::vector<std::unique_ptr<WallpaperSetter>>& Setters();

  // For a process that ends after one apply: the X11 root's draft may take
  // the display's connection over (and close it once the wallpaper is
  // shown) rather than open a second one. Call before the first apply.
  void HandDisplayToDraft() { handDisplayToDraft_ = true; }
  // Whether it did: the display is then no longer this desktop's, nor its owner's.
  bool DisplayTaken() const { return displayTaken_; }

 private:
  struct Layout {
    const std::vector<Monitor>& monitors;
    MonitorBitmaps& parts;
  };
  bool SetAnyWallpaper(const std::string& path, int32_t updateFlags, const Layout* layout);
  // With `draft`, the setter that made it shows it instead of the file.
  bool ShowWallpaper(const std::string& path, int32_t updateFlags, WallpaperDraft* draft,
                     const Layout* layout);
  std::string MakeOwnFile(const std::string& path);
  // Fresh own names, one for each monitor, holding its part; empty when
  // they could not all be written.
  std::vector<std::string> MakeMonitorFiles(const Layout& layout);
  void RemoveOwnFilesBut(const std::set<std::string>& keep);
  void NotePrimaryOnly(const WallpaperSetter& setter);
  void Report(const WallpaperSetter& setter, const std::string& why, const WallpaperSetter* next);

  Display* display_;
  IniSettingsStore& store_;
  FileSystem& files_;
  std::string programFolder_;
  bool chosen_ = false;
  bool handDisplayToDraft_ = false;
  bool displayTaken_ = false;
  std::future<DesktopFacts> facts_;
  std::vector<std::unique_ptr<WallpaperSetter>> setters_;
  std::set<const WallpaperSetter*> reported_;
  bool reportedNoSetter_ = false;
  bool notedPrimaryOnly_ = false;
  std::function<std::optional<WorkArea>()> sessionScreen_;
  // The draft being written or waiting for its SetWallpaper, the setter that
  // made it, and the file it was written with (which must still be that file).
  std::unique_ptr<WallpaperDraft> draft_;
  WallpaperSetter* draftSetter_ = nullptr;
  std::string draftPath_;
  struct FileIdentity {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
  };
  std::optional<FileIdentity> draftFile_;
  static std::optional<FileIdentity> IdentityOf(const std::string& path);
};

// The setters for `kinds`, in that order; the X11 root only with a display.
// `takeDisplay`: as for X11RootSetter.
std::vector<std::unique_ptr<WallpaperSetter>> MakeWallpaperSetters(
    const std::vector<DesktopKind>& kinds, const DesktopFacts& facts, Display* display,
    FileSystem& files, const std::function<Display*()>& takeDisplay = {});

// The number N of a name temp-N.bmp, or -1 for any other name.
long OwnFileNumber(std::string_view name);

}  // namespace quillobe
