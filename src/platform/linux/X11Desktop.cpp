// Composes the wallpaper at the root window's size, turns it into pixels of
// the root's visual, and hands it to the server as a retained root pixmap.
#include "platform/linux/X11Desktop.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "base/Trace.h"
#include "image/BmpCodec.h"
#include "image/Resample.h"

// Xlib defines None as a macro: name the picture result before it arrives.
namespace quillobe {
constexpr PictureError kPictureOk = PictureError::None;
}  // namespace quillobe

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/linux/X11ImageRows.h"
#include "platform/linux/X11Screens.h"
#include "platform/linux/XErrors.h"

namespace quillobe {

namespace {

// Where a picture of `size` lands on a canvas of `canvasSize` when centred:
// the first source index shown, the first canvas index, and how many.
struct CentredSpan {
  int32_t source = 0, canvas = 0, count = 0;
};

CentredSpan CentreSpan(int32_t size, int32_t canvasSize) {
  if (size > canvasSize) return {(size - canvasSize) / 2, 0, canvasSize};
  return {0, (canvasSize - size) / 2, size};
}

// The root window's attributes as far as the wallpaper needs them. Its
// visual and depth are the screen's, known from the connection's setup, so
// one round trip (its size) does on the usual visuals; palette visuals need
// its colormap too, and so all of them.
bool ReadRootAttributes(Display* connection, XWindowAttributes& attributes) {
  const Window root = DefaultRootWindow(connection);
  const int screen = DefaultScreen(connection);
  Visual* visual = DefaultVisual(connection, screen);
  if (visual->c_class != TrueColor && visual->c_class != DirectColor) {
    return XGetWindowAttributes(connection, root, &attributes) != 0;
  }
  Window parent = None;
  int x = 0, y = 0;
  unsigned int width = 0, height = 0, border = 0, depth = 0;
  if (XGetGeometry(connection, root, &parent, &x, &y, &width, &height, &border, &depth) == 0) {
    return false;
  }
  attributes = XWindowAttributes{};
  attributes.root = root;
  attributes.screen = ScreenOfDisplay(connection, screen);
  attributes.visual = visual;
  attributes.colormap = DefaultColormap(connection, screen);
  attributes.width = static_cast<int>(width);
  attributes.height = static_cast<int>(height);
  attributes.depth = static_cast<int>(depth);
  return true;
}

// Draws the wallpaper onto `pixmap`, the root's size: the picture's rows
// through `sink`, and what repeats (tiles, margins) by the server itself.
PictureError Compose(Display* display, Pixmap pixmap, GC gc, RowSource& rows, DisplayStyle style,
                     Bgr background, int32_t canvasWidth, int32_t canvasHeight, ImageRows& sink) {
  if (style == DisplayStyle::Stretched) {
    PictureError e = StretchHalftone(rows, canvasWidth, canvasHeight, background,
                                     DestRect{0, 0, canvasWidth, canvasHeight}, sink);
    sink.Flush();
    return e;
  }
  const int32_t width = rows.Width();
  const int32_t height = rows.Height();
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  Picture line(canvasWidth, 1, background);
  if (style == DisplayStyle::Tiled) {
    const int32_t firstRows = std::min(height, canvasHeight);
    for (int32_t y = 0; y < firstRows; ++y) {
      if (PictureError e = rows.ReadRow(row.data()); e != kPictureOk) return e;
      for (int32_t x = 0; x < canvasWidth; x += width) {
        std::memcpy(line.Row(0) + static_cast<size_t>(x) * 3, row.data(),
                    static_cast<size_t>(std::min(width, canvasWidth - x)) * 3);
      }
      sink.WriteRow(y, line.Row(0));
    }
    sink.Flush();
    for (int32_t y = firstRows; y < canvasHeight; y += firstRows) {
      XCopyArea(display, pixmap, pixmap, gc, 0, 0, static_cast<unsigned>(canvasWidth),
                static_cast<unsigned>(std::min(firstRows, canvasHeight - y)), 0, y);
    }
    return kPictureOk;
  }
  const CentredSpan across = CentreSpan(width, canvasWidth);
  const CentredSpan down = CentreSpan(height, canvasHeight);
  for (int32_t y = 0; y < down.source; ++y) {
    if (PictureError e = rows.ReadRow(row.data()); e != kPictureOk) return e;
  }
  // The margins: one row of the background colour, stretched by the server.
  sink.WriteRow(0, line.Row(0));
  sink.Flush();
  for (int32_t y = 1; y < canvasHeight; y *= 2) {
    XCopyArea(display, pixmap, pixmap, gc, 0, 0, static_cast<unsigned>(canvasWidth),
              static_cast<unsigned>(std::min(y, canvasHeight - y)), 0, y);
  }
  for (int32_t y = 0; y < down.count; ++y) {
    if (PictureError e = rows.ReadRow(row.data()); e != kPictureOk) return e;
    std::memcpy(line.Row(0) + static_cast<size_t>(across.canvas) * 3,
                row.data() + static_cast<size_t>(across.source) * 3,
                static_cast<size_t>(across.count) * 3);
    sink.WriteRow(down.canvas + y, line.Row(0));
  }
  sink.Flush();
  return kPictureOk;
}

Pixmap ReadPixmapProperty(Display* display, Window window, Atom property) {
  const std::vector<unsigned long> values =
      ReadLongProperty(display, window, property, XA_PIXMAP, 1);
  return values.empty() ? None : static_cast<Pixmap>(values[0]);
}

bool DrawableExists(Display* display, Drawable drawable) {
  XErrorTrap trap(display);
  Window root;
  int x, y;
  unsigned int width, height, border, depth;
  const Status status =
      XGetGeometry(display, drawable, &root, &x, &y, &width, &height, &border, &depth);
  return trap.Sync() && status != 0;
}

// The names of the root pixmap, asked for in one round trip.
struct RootPixmapAtoms {
  Atom root = None, esetroot = None;
};

RootPixmapAtoms InternRootPixmapAtoms(Display* connection) {
  char rootName[] = "_XROOTPMAP_ID";
  char esetrootName[] = "ESETROOT_PMAP_ID";
  char* names[] = {rootName, esetrootName};
  Atom atoms[2] = {None, None};
  XInternAtoms(connection, names, 2, False, atoms);
  return RootPixmapAtoms{atoms[0], atoms[1]};
}

// Makes `pixmap` (the root's size and depth, drawn) the root window's
// wallpaper, kept by the server after `connection` closes, and frees the
// previous setter's. Errors are caught by `trap`, set on `connection`.
bool InstallRootPixmap(Display* connection, Pixmap pixmap, const RootPixmapAtoms& atoms,
                       XErrorTrap& trap) {
  const Window root = DefaultRootWindow(connection);
  const Atom rootPixmapId = atoms.root;
  const Atom esetrootPixmapId = atoms.esetroot;
  if (rootPixmapId == None || esetrootPixmapId == None) return false;
  const Pixmap oldRootPixmap = ReadPixmapProperty(connection, root, rootPixmapId);
  const Pixmap oldEsetrootPixmap = ReadPixmapProperty(connection, root, esetrootPixmapId);
  // The previous setter's connection was kept only for its pixmap: ending it
  // frees that pixmap and its colours. Only when both names agree, so a
  // pixmap of a setter that does not follow the convention is left alone.
  const bool endOld = oldEsetrootPixmap != None && oldEsetrootPixmap == oldRootPixmap &&
                      oldEsetrootPixmap != pixmap && DrawableExists(connection, oldEsetrootPixmap);
  // From here on one batch of requests, sent at once: a process killed
  // before it changes nothing, one killed after it has done all of it, so
  // no retained client is ever left that the root property does not name.
  XSetCloseDownMode(connection, RetainPermanent);
  const unsigned long value = pixmap;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
  XChangeProperty(connection, root, rootPixmapId, XA_PIXMAP, 32, PropModeReplace, bytes, 1);
  XChangeProperty(connection, root, esetrootPixmapId, XA_PIXMAP, 32, PropModeReplace, bytes, 1);
  XSetWindowBackgroundPixmap(connection, root, pixmap);
  XClearWindow(connection, root);
  if (endOld) XKillClient(connection, oldEsetrootPixmap);
  if (!trap.Sync()) {
    XSetCloseDownMode(connection, DestroyAll);
    trap.Sync();
    return false;
  }
  return true;
}

// Everything on `connection`, whose resources outlive it once they are
// marked RetainPermanent.
bool ShowOnRoot(Display* connection, RowSource& rows, DisplayStyle style, Bgr background) {
  const Window root = DefaultRootWindow(connection);
  XWindowAttributes attributes{};
  if (!ReadRootAttributes(connection, attributes) || attributes.width <= 0 ||
      attributes.height <= 0) {
    return false;
  }
  XErrorTrap trap(connection);
  const Pixmap pixmap = XCreatePixmap(connection, root, static_cast<unsigned>(attributes.width),
                                      static_cast<unsigned>(attributes.height),
                                      static_cast<unsigned>(attributes.depth));
  GC gc = XCreateGC(connection, pixmap, 0, nullptr);
  bool drawn = false;
  {
    ImageRows sink(connection, attributes, pixmap, gc);
    drawn = sink.Ready() && Compose(connection, pixmap, gc, rows, style, background,
                                    attributes.width, attributes.height, sink) == kPictureOk;
  }
  XFreeGC(connection, gc);
  if (!trap.Sync() || !drawn) {
    XFreePixmap(connection, pixmap);
    return false;
  }
  return InstallRootPixmap(connection, pixmap, InternRootPixmapAtoms(connection), trap);
}

// A bitmap of exactly the root's size looks the same in every style, so its
// rows can go into the root pixmap while the bitmap is written, beside the
// decoding; the pixmap becomes the wallpaper only in Show, after the file
// is in place. A connection of its own, as for Show.
class RootDraft final : public WallpaperDraft {
 public:
  // On `connection` (closed with the draft) when the root has that size.
  static std::unique_ptr<RootDraft> Make(Display* connection, int32_t width, int32_t height) {
    if (connection == nullptr) return nullptr;
    XWindowAttributes attributes{};
    if (!ReadRootAttributes(connection, attributes) || attributes.width != width ||
        attributes.height != height) {
      XCloseDisplay(connection);
      return nullptr;
    }
    return std::unique_ptr<RootDraft>(new RootDraft(connection, attributes));
  }
  ~RootDraft() override {
    rows_.reset();
    XFreeGC(connection_, gc_);
    if (!installed_) XFreePixmap(connection_, pixmap_);
    trap_.reset();
    XCloseDisplay(connection_);
  }
  RootDraft(const RootDraft&) = delete;
  RootDraft& operator=(const RootDraft&) = delete;

  PictureError WriteRow(int32_t y, const uint8_t* bgr) override {
    Begin();
    if (broken_ || y != next_ || next_ >= height_) {
      broken_ = true;
      return PictureError::WriteFailed;
    }
    ++next_;
    if (background_) {
      // The rows the blocks hold bring only the margins; the others (the
      // background above and below the picture) all of the picture's columns.
      const bool inBlocks = y >= blockTop_ && y < blockEnd_;
      rows_->SendOnly(first_, inBlocks ? first_ : end_);
    }
    const PictureError e = rows_->WriteRow(y, bgr);
    if (next_ == height_) {
      // The server's answer is waited for here, on the rows' thread, while
      // the file is still being finished; the bands (shared memory the
      // server has read by then) are let go here too.
      rows_->Flush();
      synced_ = trap_->Sync();
      TraceStep("draft synced");
      rows_.reset();
      TraceStep("draft bands freed");
    }
    return e;
  }

  void ExpectBackgroundOutside(int32_t first, int32_t end, Bgr background) override {
    if (begun_) return;
    first_ = first;
    end_ = end;
    background_ = background;
  }

  // The picture's columns go to the server as the stretch finishes them;
  // the rows they hold then bring only the margins, which the server has
  // drawn.
  bool TakesBlocks() const override { return true; }
  void WriteBlock(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* bgr,
                  size_t stride) override {
    Begin();
    if (broken_) return;
    if (!rows_ || !rows_->PutBlock(x, y, width, height, bgr, stride)) {
      broken_ = true;
      return;
    }
    blockTop_ = std::min(blockTop_, y);
    blockEnd_ = std::max(blockEnd_, y + height);
  }

  bool Complete() override { return !broken_ && next_ == height_ && synced_; }

  bool Show() {
    TraceStep("root install begins");
    installed_ = InstallRootPixmap(connection_, pixmap_, atoms_, *trap_);
    TraceStep("root installed");
    return installed_;
  }

 private:
  // With the first row or block, on the thread that writes them. No other
  // thread calls X (nor sets an error trap) while they are written.
  void Begin() {
    if (begun_) return;
    begun_ = true;
    if (!broken_ && background_) {
      // The margins are drawn by the server now, beside the decoding;
      // only the picture's columns come as rows.
      const int32_t width = attributes_.width;
      const int32_t first = std::clamp(first_, 0, width), end = std::clamp(end_, first, width);
      const auto height = static_cast<unsigned>(attributes_.height);
      XSetForeground(connection_, gc_, rows_->PixelOf(*background_));
      if (first > 0) {
        XFillRectangle(connection_, pixmap_, gc_, 0, 0, static_cast<unsigned>(first), height);
      }
      if (end < width) {
        XFillRectangle(connection_, pixmap_, gc_, end, 0, static_cast<unsigned>(width - end),
                       height);
      }
    }
  }

  RootDraft(Display* connection, const XWindowAttributes& attributes)
      : connection_(connection), attributes_(attributes), height_(attributes.height) {
    trap_ = std::make_unique<XErrorTrap>(connection);
    // The bands' shared memory and the names of the root pixmap take a few
    // round trips: quick now, while the server has nothing else to do, but
    // each would wait for the pixmap's making once that has been sent.
    rows_.emplace(connection, attributes, None, nullptr);
    broken_ = !rows_->Ready();
    atoms_ = InternRootPixmapAtoms(connection);
    TraceStep("draft bands made");
    const Window root = DefaultRootWindow(connection);
    pixmap_ = XCreatePixmap(connection, root, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height),
                            static_cast<unsigned>(attributes.depth));
    gc_ = XCreateGC(connection, pixmap_, 0, nullptr);
    rows_->DrawInto(pixmap_, gc_);
    // The server makes the pixmap and touches each of its pages once (a few
    // milliseconds for a large screen) while the picture's first rows are
    // decoded, rather than as the rows come. Every pixel is drawn again.
    XFillRectangle(connection, pixmap_, gc_, 0, 0, static_cast<unsigned>(attributes.width),
                   static_cast<unsigned>(attributes.height));
    XFlush(connection);
  }

  Display* connection_;
  XWindowAttributes attributes_;
  std::unique_ptr<XErrorTrap> trap_;
  Pixmap pixmap_ = None;
  GC gc_ = nullptr;
  std::optional<ImageRows> rows_;
  RootPixmapAtoms atoms_;
  int32_t height_;
  int32_t next_ = 0;
  // What the rows are outside their picture's columns, when the writer says.
  std::optional<Bgr> background_;
  int32_t first_ = 0, end_ = 0;
  // The rows blocks have come for.
  int32_t blockTop_ = std::numeric_limits<int32_t>::max(), blockEnd_ = 0;
  bool begun_ = false;
  bool broken_ = false;
  bool synced_ = false;  // the last row came and the server took every row
  bool installed_ = false;
};

}  // namespace

X11RootSetter::X11RootSetter(Display* display, FileSystem& files,
                             std::function<Display*()> takeDisplay)
    : display_(display),
      displayName_(DisplayString(display)),
      files_(files),
      takeDisplay_(std::move(takeDisplay)) {}

std::unique_ptr<WallpaperDraft> X11RootSetter::BeginDraft(int32_t width, int32_t height) {
  if (takeDisplay_ && display_ != nullptr && X11ScreenSize(display_).width == width &&
      X11ScreenSize(display_).height == height) {
    // The connection is the draft's from now on: it closes it.
    Display* connection = std::exchange(takeDisplay_, nullptr)();
    display_ = nullptr;
    return RootDraft::Make(connection, width, height);
  }
  Display* connection = XOpenDisplay(displayName_.c_str());
  TraceStep("draft display opened");
  return RootDraft::Make(connection, width, height);
}

bool X11RootSetter::ShowDraft(WallpaperDraft& draft, const WallpaperRequest& /*request*/,
                              std::string& why) {
  // Drafts reach only the setter that made them.
  if (static_cast<RootDraft&>(draft).Show()) return true;
  why = "the X server refused the root pixmap";
  return false;
}

bool X11RootSetter::Show(const WallpaperRequest& request, std::string& why) {
  std::unique_ptr<InputFile> file = files_.OpenRead(request.file);
  std::unique_ptr<RowSource> rows;
  if (!file || OpenBmp(std::move(file), rows) != kPictureOk) {
    why = request.file + " is not a readable BMP";
    return false;
  }
  // A connection of its own, so that only the pixmap is retained when it closes.
  Display* connection = XOpenDisplay(displayName_.c_str());
  if (connection == nullptr) {
    why = "the X display cannot be opened";
    return false;
  }
  const bool shown =
      ShowOnRoot(connection, *rows, request.style, BgrFromColorRef(request.desktopColor));
  XCloseDisplay(connection);
  if (!shown) why = "the X server refused the root pixmap, or the BMP is damaged";
  return shown;
}

}  // namespace quillobe
