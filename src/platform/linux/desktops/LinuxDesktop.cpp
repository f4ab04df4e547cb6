// Validates the bitmap before any desktop sees it, then walks the setters.
#include "platform/linux/desktops/LinuxDesktop.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include "base/Trace.h"
#include "image/BmpCodec.h"
#include "platform/linux/IniDesktopRegistry.h"
#include "platform/linux/X11Desktop.h"
#include "platform/linux/X11Screens.h"
#include "platform/linux/desktops/GSettingsSetter.h"
#include "platform/linux/desktops/PlasmaSetter.h"
#include "platform/linux/desktops/SwaySetter.h"
#include "platform/linux/desktops/XfceSetter.h"

namespace quillobe {

namespace {

// Puts one bitmap on the desktop by offering it to a list of setters in order until one takes it.
// Both set calls pass through SetAnyWallpaper, which decides whether a prepared draft still fits
// and holds exceptions back, and then ShowWallpaper, which gives each setter the kind of file it
// asks for and afterwards clears away numbered files that are not on show. A draft is used only in
// the order BeginDraft, EndDraft, set call on the same path. The setter list is built once, at
// first use, and the draft, the display and the record of reported setters are kept between calls.
DisplayStyle CurrentStyle(const IniSettingsStore& store) {
  // Tiling is looked at first, so TileWallpaper "1" together with WallpaperStyle "2" gives Tiled.
  // A missing value reads as empty and falls through, in the end to Centred.
  if (store.Find(kDesktopSection, "TileWallpaper").value_or(std::string()) == "1") {
    return DisplayStyle::Tiled;
  }
  if (store.Find(kDesktopSection, "WallpaperStyle").value_or(std::string()) == "2") {
    return DisplayStyle::Stretched;
  }
  return DisplayStyle::Centred;
}

// `rowsToo`: every row decodes, so a desktop never gets a damaged file.
bool IsReadableBmp(FileSystem& files, const std::string& path, bool rowsToo) {
  std::unique_ptr<InputFile> file = files.OpenRead(path);
  std::unique_ptr<RowSource> rows;
  // The null test has to come first: OpenBmp takes the file over, and `file` is empty from then
  // on.
  if (!file || OpenBmp(std::move(file), rows) != PictureError::None) return false;
  if (!rowsToo) return true;
  // Three bytes a pixel, so 1920 pixels need 5760 bytes. The width is widened before the
  // multiplication so that the product is not computed in 32 bits.
  std::vector<uint8_t> row(static_cast<size_t>(rows->Width()) * 3);
  for (int32_t y = 0; y < rows->Height(); ++y) {
    if (rows->ReadRow(row.data()) != PictureError::None) return false;
  }
  return true;
}

bool CopyFileExclusive(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  // O_EXCL makes this fail when the name is already there, so a file some desktop may be reading
  // is not overwritten.
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = true;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // write may take less than it was given: of 65536 bytes it may accept 40000, and the next
    // round offers the remaining 25536. An interrupted call is simply repeated.
    for (ssize_t done = 0; done < n;) {
      const ssize_t written = write(out, buffer + done, static_cast<size_t>(n - done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        ok = false;
        break;
      }
      done += written;
    }
    // The break inside the write loop leaves only that loop; this one stops the reading as well.
    if (!ok) break;
  }
  close(in);
  // close can be the first call to report a failed write, so its result counts too. The unlink
  // below then removes only a file this call created, because O_EXCL succeeded.
  if (close(out) != 0) ok = false;
  if (!ok) unlink(to.c_str());
  return ok;
}

std::vector<std::string> OwnFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      // This test also decides what RemoveOwnFilesBut may delete: a file in the program's folder
      // whose name passes it counts as one of ours.
      if (OwnFileNumber(entry->d_name) >= 0) names.emplace_back(entry->d_name);
    }
    closedir(dir);
  }
  return names;
}

}  // namespace

long OwnFileNumber(std::string_view name) {
  if (!name.starts_with(kOwnFilePrefix) || !name.ends_with(kOwnFileSuffix)) return -1;
  const std::string_view digits = name.substr(
      kOwnFilePrefix.size(), name.size() - kOwnFilePrefix.size() - kOwnFileSuffix.size());
  long number = -1;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The digits must be used up to the last one and fit a long: "temp-12.bmp" gives 12, while
  // "temp-12a.bmp", "temp-.bmp" and a number too large for a long give -1.
  if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size()) return -1;
  return number;
}

std::vector<std::unique_ptr<WallpaperSetter>> MakeWallpaperSetters(
    const std::vector<DesktopKind>& kinds, const DesktopFacts& facts, Display* display,
    FileSystem& files, const std::function<Display*()>& takeDisplay) {
  std::vector<std::unique_ptr<WallpaperSetter>> setters;
  for (const DesktopKind kind : kinds) {
    switch (kind) {
      case DesktopKind::Gnome:
        setters.push_back(std::make_unique<GSettingsSetter>(GSettingsFamily::Gnome));
        break;
      case DesktopKind::Cinnamon:
        setters.push_back(std::make_unique<GSettingsSetter>(GSettingsFamily::Cinnamon));
        break;
      case DesktopKind::Mate:
        setters.push_back(std::make_unique<GSettingsSetter>(GSettingsFamily::Mate));
        break;
      case DesktopKind::Plasma:
        setters.push_back(std::make_unique<PlasmaSetter>());
        break;
      case DesktopKind::Xfce:
        setters.push_back(std::make_unique<XfceSetter>());
        break;
      case DesktopKind::Sway:
        setters.push_back(std::make_unique<SwaySetter>(facts.swaySocket));
        break;
      case DesktopKind::X11Root:
        // Without a display this kind is left out, so the list can come back empty; callers have
        // to allow for that.
        if (display != nullptr) {
          setters.push_back(std::make_unique<X11RootSetter>(display, files, takeDisplay));
        }
        break;
    }
  }
  return setters;
}

LinuxDesktop::LinuxDesktop(Display* display, IniSettingsStore& store, FileSystem& files,
                           std::string programFolder, std::future<DesktopFacts> facts)
    : display_(display),
      store_(store),
      files_(files),
      programFolder_(std::move(programFolder)),
      facts_(std::move(facts)) {}

// With `chosen_` already true, Setters() hands back this list and does not look at the
// environment.
LinuxDesktop::LinuxDesktop(Display* display, IniSettingsStore& store, FileSystem& files,
                           std::string programFolder,
                           std::vector<std::unique_ptr<WallpaperSetter>> setters)
    : display_(display),
      store_(store),
      files_(files),
      programFolder_(std::move(programFolder)),
      chosen_(true),
      setters_(std::move(setters)) {}

const std::vector<std::unique_ptr<WallpaperSetter>>& LinuxDesktop::Setters() {
  if (!chosen_) {
    chosen_ = true;
    // A future gives its value only once, and `chosen_` keeps this line from running a second
    // time. Without a future the facts are read here, on the caller's time.
    const DesktopFacts facts = facts_.valid() ? facts_.get() : ReadDesktopFacts();
    std::function<Display*()> takeDisplay;
    // The function is handed to the setters as they are made, so HandDisplayToDraft has no effect
    // once this block has run.
    if (handDisplayToDraft_) {
      takeDisplay = [this] {
        displayTaken_ = true;
        // Clearing `display_` in the same step keeps GetWorkArea and GetMonitors from using a
        // connection that now belongs to someone else.
        return std::exchange(display_, nullptr);
      };
    }
    setters_ = MakeWallpaperSetters(ChooseDesktops(facts), facts, display_, files_, takeDisplay);
    TraceStep("desktop chosen");
  }
  return setters_;
}

void LinuxDesktop::Report(const WallpaperSetter& setter, const std::string& why,
                          const WallpaperSetter* next) {
  // Keyed by the setter's address, which is stable because the list is not rebuilt once chosen.
  // Later failures of the same setter stay silent, even with another reason.
  if (!reported_.insert(&setter).second) return;
  std::string oneLine = why;  // a path or a tool's text may hold line breaks
  for (char& c : oneLine) {
    // char may be signed; without the cast the bytes of UTF-8 text from 0x80 up would be negative
    // and be blanked as well.
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  const std::string then = next != nullptr
                               ? "代わりに " + std::string(next->Name()) + " を試します。"
                               : "壁紙は変わっていません。";
  (void)std::fprintf(stderr, "quillobe: %s は壁紙を受け付けませんでした（%s）。%s\n",
                     std::string(setter.Name()).c_str(), oneLine.c_str(), then.c_str());
}

std::string LinuxDesktop::MakeOwnFile(const std::string& path) {
  long next = 0;
  for (const std::string& name : OwnFilesIn(programFolder_)) {
    // One above the highest number in use, gaps ignored: with temp-3.bmp and temp-7.bmp present
    // the first try is temp-8.bmp.
    next = std::max(next, OwnFileNumber(name) + 1);
  }
  // Another instance may take a number at the same moment: the next one then.
  constexpr int kAttempts = 16;
  for (int attempt = 0; attempt < kAttempts; ++attempt, ++next) {
    std::string name = programFolder_ + "/" + std::string(kOwnFilePrefix) + std::to_string(next) +
                       std::string(kOwnFileSuffix);
    // The working bitmap is replaced by a rename, never rewritten in place,
    // so a hard link keeps this wallpaper's pixels.
    if (link(path.c_str(), name.c_str()) == 0) return name;
    // Only a taken name is worth another number. Any other error, such as a file system without
    // hard links, goes to the copy, and if that fails too the empty result tells the caller there
    // is no file.
    if (errno == EEXIST) continue;
    return CopyFileExclusive(path, name) ? name : std::string();
  }
  return {};
}

std::vector<std::string> LinuxDesktop::MakeMonitorFiles(const Layout& layout) {
  long next = 0;
  for (const std::string& name : OwnFilesIn(programFolder_)) {
    next = std::max(next, OwnFileNumber(name) + 1);
  }
  std::vector<std::string> paths;
  // paths[i] belongs to monitors[i], and ShowWallpaper relies on that order. With temp-4.bmp the
  // highest, three monitors get the numbers 5, 6 and 7.
  for (size_t i = 0; i < layout.monitors.size(); ++i) {
    paths.push_back(programFolder_ + "/" + std::string(kOwnFilePrefix) +
                    std::to_string(next + static_cast<long>(i)) + std::string(kOwnFileSuffix));
  }
  if (!layout.parts.Write(paths)) return {};
  return paths;
}

void LinuxDesktop::RemoveOwnFilesBut(const std::set<std::string>& keep) {
  for (const std::string& name : OwnFilesIn(programFolder_)) {
    const std::string path = programFolder_ + "/" + name;
    // Compared as text, so `keep` must hold paths spelled as MakeOwnFile and MakeMonitorFiles
    // build them, folder, "/" and name; another spelling of the same file would not protect it.
    if (keep.count(path) == 0) unlink(path.c_str());
  }
}

void LinuxDesktop::NotePrimaryOnly(const WallpaperSetter& setter) {
  // One flag for both callers, GetMonitors and ShowWallpaper, so the notice appears once whichever
  // comes first.
  if (std::exchange(notedPrimaryOnly_, true)) return;
  (void)std::fprintf(stderr,
                     "quillobe: %s は画面ごとの壁紙も画面をまたぐ壁紙も受け付けないため、"
                     "主画面に合わせた壁紙だけを設定します。\n",
                     std::string(setter.Name()).c_str());
}

std::optional<LinuxDesktop::FileIdentity> LinuxDesktop::IdentityOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                      static_cast<uint64_t>(info.st_size), info.st_mtim.tv_sec,
                      info.st_mtim.tv_nsec};
}

RowSink* LinuxDesktop::BeginDraft(int32_t width, int32_t height) {
  // An earlier draft that was not used is dropped here together with its file's identity, so it
  // cannot be matched to a later picture.
  draft_.reset();
  draftFile_.reset();
  try {
    const std::vector<std::unique_ptr<WallpaperSetter>>& setters = Setters();
    if (setters.empty()) return nullptr;
    // Only the first setter is asked for a draft. The plain pointer stays good because `setters_`
    // keeps its objects for the life of this desktop.
    draftSetter_ = setters.front().get();
    draft_ = draftSetter_->BeginDraft(width, height);
  } catch (const std::exception&) {
    // No draft: the file is shown as it is.
    draft_.reset();
  }
  // The draft stays owned by this object; the pointer is dead after the next BeginDraft or set
  // call, and after an EndDraft that drops the draft.
  return draft_.get();
}

void LinuxDesktop::EndDraft(const std::string& path, bool inPlace) {
  // The draft is kept only when it has all its rows and the file is in place at `path`. In other
  // cases, or when the file cannot be looked up, it is dropped below and the set call works from
  // the file.
  if (draft_ && inPlace && draft_->Complete()) {
    draftPath_ = path;
    draftFile_ = IdentityOf(path);
  }
  if (!draftFile_) draft_.reset();
}

bool LinuxDesktop::SetWallpaper(const std::string& path, int32_t updateFlags) {
  return SetAnyWallpaper(path, updateFlags, nullptr);
}

bool LinuxDesktop::SetLayoutWallpaper(const std::string& path, const std::vector<Monitor>& monitors,
                                      MonitorBitmaps& parts, int32_t updateFlags) {
  const Layout layout{monitors, parts};
  return SetAnyWallpaper(path, updateFlags, &layout);
}

// Nothing a setter, its tool or the look at the environment throws may leave
// a host call: it is a failed call, said on stderr.
bool LinuxDesktop::SetAnyWallpaper(const std::string& path, int32_t updateFlags,
                                   const Layout* layout) {
  // A draft serves only the file it was written with, unchanged since.
  std::unique_ptr<WallpaperDraft> draft = std::move(draft_);
  // A file that can no longer be looked up gives no identity, which also differs from the stored
  // one and drops the draft.
  if (draft && (path != draftPath_ || !draftFile_ || IdentityOf(path) != draftFile_)) {
    draft.reset();
  }
  draftFile_.reset();
  try {
    return ShowWallpaper(path, updateFlags, draft.get(), layout);
  } catch (const std::exception& e) {
    (void)std::fprintf(stderr, "quillobe: 壁紙を設定できませんでした（%s）。\n", e.what());
    return false;
  }
}

bool LinuxDesktop::ShowWallpaper(const std::string& path, int32_t updateFlags,
                                 WallpaperDraft* draft, const Layout* layout) {
  const std::vector<std::unique_ptr<WallpaperSetter>>& setters = Setters();
  // A draft serves only the file it was written with, which it has shown to
  // be whole; any other file must be a BMP before a desktop is asked.
  if (draft == nullptr && !IsReadableBmp(files_, path, false)) return false;
  TraceStep("bitmap checked");
  WallpaperRequest request;
  request.style = CurrentStyle(store_);
  request.record = (updateFlags & kSpifUpdateIniFile) != 0;

  std::optional<uint32_t> desktopColor;
  bool validated = false;
  std::string ownFile;
  // Each monitor's part, made when a setter first needs them.
  std::optional<std::vector<std::string>> monitorFiles;
  size_t primary = 0;
  if (layout != nullptr) {
    for (size_t m = 0; m < layout->monitors.size(); ++m) {
      // With no monitor marked as primary the first one stands in; with several marked, the last
      // one counts.
      if (layout->monitors[m].primary) primary = m;
    }
  }
  const WallpaperSetter* shownBy = nullptr;
  std::set<std::string> shownFiles;
  for (size_t i = 0; i < setters.size() && shownBy == nullptr; ++i) {
    WallpaperSetter& setter = *setters[i];
    const WallpaperSetter* next = i + 1 < setters.size() ? setters[i + 1].get() : nullptr;
    // The request is shared by all rounds, so what the previous setter was given must be reset
    // before this one's form is filled in.
    request.file = path;
    request.spanned = false;
    request.monitors.clear();
    // Without a layout each setter counts as Spanned, which here means one whole picture;
    // `request.spanned` further down stays false in that case.
    const MonitorShowing showing =
        layout != nullptr ? setter.ShowsMonitors() : MonitorShowing::Spanned;
    if (showing != MonitorShowing::Spanned) {
      // Tried once for the whole call: an empty result is kept, and later setters that need the
      // parts are reported and passed over too.
      if (!monitorFiles) monitorFiles = MakeMonitorFiles(*layout);
      if (monitorFiles->empty()) {
        Report(setter, "no file of each monitor's own could be made in " + programFolder_, next);
        continue;
      }
      if (showing == MonitorShowing::PrimaryOnly) NotePrimaryOnly(setter);
      if (showing == MonitorShowing::EachMonitor) {
        for (size_t m = 0; m < layout->monitors.size(); ++m) {
          request.monitors.push_back(MonitorFile{layout->monitors[m], (*monitorFiles)[m]});
        }
      }
      request.file = (*monitorFiles)[primary];
    } else if (setter.WantsOwnFile()) {
      // The rows are decoded at most once per call, and only when a setter wants a file of its
      // own. A damaged bitmap ends the whole call, since the next setter would get the same
      // pixels.
      if (!validated) {
        if (!IsReadableBmp(files_, path, true)) return false;
        validated = true;
      }
      if (ownFile.empty()) ownFile = MakeOwnFile(path);
      if (ownFile.empty()) {
        Report(setter, "no file of its own could be made in " + programFolder_, next);
        continue;
      }
      request.file = ownFile;
    }
    request.spanned = layout != nullptr && showing == MonitorShowing::Spanned;
    if (setter.UsesDesktopColor()) {
      // Asked for only when a setter needs it, and then kept, because the answer may cost a run of
      // a tool for each setter queried.
      if (!desktopColor) desktopColor = GetDesktopColor();
      request.desktopColor = *desktopColor;
    }
    std::string why;
    // The && binds before the ?:, so the draft goes only to the setter that made it; the others
    // show the file.
    if (draft != nullptr && &setter == draftSetter_ ? setter.ShowDraft(*draft, request, why)
                                                    : setter.Show(request, why)) {
      shownBy = &setter;
      if (showing != MonitorShowing::Spanned) {
        // For a PrimaryOnly setter `request.monitors` is empty, so only the primary's part is kept
        // and the remaining parts are removed below.
        shownFiles.insert(request.file);
        for (const MonitorFile& part : request.monitors) shownFiles.insert(part.file);
      } else if (setter.WantsOwnFile()) {
        shownFiles.insert(ownFile);
      }
    } else {
      Report(setter, why, next);
    }
  }
  if (setters.empty() && !reportedNoSetter_) {
    reportedNoSetter_ = true;
    (void)std::fprintf(stderr,
                       "quillobe: このデスクトップの壁紙はクイロブでは設定できず、X "
                       "ディスプレイもありません。\n");
  }
  // Cleaning up comes after a setter has accepted the new file. When none of the numbered files is
  // on show, only those made in this call are removed.
  if (!shownFiles.empty()) {
    RemoveOwnFilesBut(shownFiles);
  } else {
    // Whichever desktop showed an older one may still read it.
    if (!ownFile.empty()) unlink(ownFile.c_str());
    for (const std::string& part : monitorFiles.value_or(std::vector<std::string>())) {
      unlink(part.c_str());
    }
  }
  if (shownBy == nullptr) return false;
  // What is recorded is the caller's path, not the temp-N.bmp the desktop was given, which a later
  // wallpaper will remove.
  if (request.record) return store_.Put(kDesktopSection, "Wallpaper", path);
  return true;
}

WorkArea LinuxDesktop::GetWorkArea() {
  // After the display has been handed over `display_` is null, and the session's screen is asked
  // instead, if one was set.
  if (display_ != nullptr) return ReadX11WorkArea(display_);
  if (sessionScreen_) {
    if (const std::optional<WorkArea> area = sessionScreen_()) return *area;
  }
  return WorkArea{};
}

std::vector<Monitor> LinuxDesktop::GetMonitors() {
  try {
    const std::vector<std::unique_ptr<WallpaperSetter>>& setters = Setters();
    if (setters.empty()) return Desktop::GetMonitors();
    WallpaperSetter& first = *setters.front();
    std::vector<Monitor> monitors;
    if (std::optional<std::vector<Monitor>> own = first.Monitors()) {
      monitors = std::move(*own);
    } else if (display_ != nullptr) {
      monitors = ReadX11Monitors(display_);
    }
    // Several monitors are no use to a setter that can show only the primary's picture; the
    // emptied list leads to the single work area at the end.
    if (monitors.size() > 1 && first.ShowsMonitors() == MonitorShowing::PrimaryOnly) {
      NotePrimaryOnly(first);
      monitors.clear();
    }
    if (!monitors.empty()) return monitors;
  } catch (const std::exception&) {
    // The one work area, as where the desktop cannot be asked.
  }
  return Desktop::GetMonitors();
}

uint32_t LinuxDesktop::GetDesktopColor() {
  try {
    // The list order decides: the first colour that can be read wins. A setter that throws ends
    // the search, and the default is returned.
    for (const std::unique_ptr<WallpaperSetter>& setter : Setters()) {
      if (const std::optional<uint32_t> color = setter->DesktopColor()) return *color;
    }
  } catch (const std::exception&) {
    // The default colour, as when no desktop has one.
  }
  return kDefaultDesktopColor;
}

}  // namespace quillobe
