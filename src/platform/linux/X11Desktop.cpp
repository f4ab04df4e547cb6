// Composes the wallpaper at the root window's size, turns it into pixels of
// the root's visual, and hands it to the server as a retained root pixmap.
#include "platform/linux/X11Desktop.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "platform/linux/X11Screens.h"
#include "platform/linux/XErrors.h"

namespace quillobe {

namespace {

void BgrToBgrxPlain(const uint8_t* bgr, uint8_t* out, size_t pixels, uint8_t alpha) {
  for (size_t x = 0; x < pixels; ++x, bgr += 3, out += 4) {
    out[0] = bgr[0];
    out[1] = bgr[1];
    out[2] = bgr[2];
    out[3] = alpha;
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels a step: 16 bytes read (12 used), shuffled apart, alpha put in.
__attribute__((target("ssse3"))) void BgrToBgrxShuffled(const uint8_t* bgr, uint8_t* out,
                                                        size_t pixels, uint8_t alpha) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i alphas = _mm_set1_epi32(static_cast<int>(uint32_t{alpha} << 24));
  size_t x = 0;
  // The last load must stay inside the row: 16 bytes from pixel x.
  for (; x + 6 <= pixels; x += 4, bgr += 12, out += 16) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_or_si128(_mm_shuffle_epi8(in, spread), alphas));
  }
  BgrToBgrxPlain(bgr, out, pixels - x, alpha);
}
#endif

}  // namespace

void BgrToBgrx(const uint8_t* bgr, uint8_t* out, size_t pixels, uint8_t alpha, bool simd) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool kHasSsse3 = __builtin_cpu_supports("ssse3") != 0;
  if (simd && kHasSsse3) return BgrToBgrxShuffled(bgr, out, pixels, alpha);
#else
  (void)simd;
#endif
  BgrToBgrxPlain(bgr, out, pixels, alpha);
}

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

// Channel value scaled into a colour mask of any width and place.
std::vector<unsigned long> ChannelTable(unsigned long mask) {
  std::vector<unsigned long> table(256, 0);
  if (mask == 0) return table;
  const int shift = std::countr_zero(mask);
  const unsigned long top = mask >> shift;
  for (unsigned long v = 0; v < 256; ++v) table[v] = ((v * top + 127) / 255) << shift;
  return table;
}

// Pixels for the visuals without colour masks (palette and grey visuals):
// the largest colour cube (or grey ramp) that the colormap has room for,
// allocated before any pixel is mapped, so every pixel is within half a step
// of its colour. Cells that another client holds with the same colour are
// shared, so the next wallpaper's cube reuses this one's.
class PaletteMapper {
 public:
  PaletteMapper(Display* display, const Visual* visual, Colormap colormap)
      : display_(display), colormap_(colormap) {
    grey_ = visual->c_class == GrayScale || visual->c_class == StaticGray;
    const int entries = std::clamp(visual->map_entries, 2, 256);
    int levels = 2;
    if (grey_) {
      levels = entries;
    } else {
      while ((levels + 1) * (levels + 1) * (levels + 1) <= entries && levels < 6) ++levels;
    }
    for (; levels >= 2; levels = grey_ ? levels / 2 : levels - 1) {
      if (AllocateCube(levels)) return;
    }
    // Not even two levels fit: the nearest colours the colormap holds.
    levels_ = grey_ ? 16 : 4;
    table_.clear();
    for (int i = 0; i < Cells(levels_); ++i) table_.push_back(Nearest(CubeColour(i)));
  }

  unsigned long PixelOf(uint8_t r, uint8_t g, uint8_t b) const {
    const int index = grey_ ? Level((r * 299 + g * 587 + b * 114 + 500) / 1000)
                            : (Level(r) * levels_ + Level(g)) * levels_ + Level(b);
    return table_[static_cast<size_t>(index)];
  }

 private:
  int Cells(int levels) const { return grey_ ? levels : levels * levels * levels; }

  XColor CubeColour(int index) const {
    XColor color{};
    if (grey_) {
      color.red = color.green = color.blue = Intensity(index);
    } else {
      color.red = Intensity(index / (levels_ * levels_));
      color.green = Intensity(index / levels_ % levels_);
      color.blue = Intensity(index % levels_);
    }
    color.flags = DoRed | DoGreen | DoBlue;
    return color;
  }

  bool AllocateCube(int levels) {
    levels_ = levels;
    table_.clear();
    for (int i = 0; i < Cells(levels); ++i) {
      XColor color = CubeColour(i);
      if (XAllocColor(display_, colormap_, &color) == 0) {
        if (!table_.empty()) {
          XFreeColors(display_, colormap_, table_.data(), static_cast<int>(table_.size()), 0);
        }
        table_.clear();
        return false;
      }
      table_.push_back(color.pixel);
    }
    return true;
  }

  unsigned long Nearest(const XColor& wanted) {
    if (cells_.empty()) {
      cells_.resize(256);
      for (size_t i = 0; i < cells_.size(); ++i) cells_[i].pixel = i;
      XQueryColors(display_, colormap_, cells_.data(), static_cast<int>(cells_.size()));
    }
    unsigned long best = cells_.front().pixel;
    int64_t bestDistance = std::numeric_limits<int64_t>::max();
    for (const XColor& cell : cells_) {
      const int64_t dr = (cell.red >> 8) - (wanted.red >> 8);
      const int64_t dg = (cell.green >> 8) - (wanted.green >> 8);
      const int64_t db = (cell.blue >> 8) - (wanted.blue >> 8);
      const int64_t distance = dr * dr + dg * dg + db * db;
      if (distance < bestDistance) {
        bestDistance = distance;
        best = cell.pixel;
      }
    }
    return best;
  }

  int Level(int value) const { return (value * (levels_ - 1) + 127) / 255; }
  unsigned short Intensity(int level) const {
    return static_cast<unsigned short>(level * 65535 / (levels_ - 1));
  }

  Display* display_;
  Colormap colormap_;
  bool grey_ = false;
  int levels_ = 2;
  std::vector<unsigned long> table_;  // cube index -> pixel
  std::vector<XColor> cells_;
};

// Puts BMP rows into a drawable of the root's visual and depth, a band of
// rows at a time: each row is turned into pixels as it arrives and a full
// band goes to the server while the next one is made, so no copy of the
// whole wallpaper is ever held on our side. Where the server shares memory
// with us (MIT-SHM, a local server), the bands are segments it reads
// itself, a few in turn, instead of bytes sent down the socket.
class ImageRows final : public RowSink {
 public:
  ImageRows(Display* display, const XWindowAttributes& root, Drawable drawable, GC gc)
      : display_(display),
        drawable_(drawable),
        gc_(gc),
        visual_(root.visual),
        depth_(static_cast<unsigned>(root.depth)),
        height_(root.height) {
    const Visual* visual = root.visual;
    masked_ = visual->c_class == TrueColor || visual->c_class == DirectColor;
    // Bits of the depth outside the colour masks are alpha on a 32-bit
    // visual: keep them opaque for compositors.
    const unsigned long depthBits =
        root.depth >= 32 ? std::numeric_limits<uint32_t>::max() : (1ul << root.depth) - 1;
    alpha_ = depthBits & ~(visual->red_mask | visual->green_mask | visual->blue_mask);
    if (masked_) {
      red_ = ChannelTable(visual->red_mask);
      green_ = ChannelTable(visual->green_mask);
      blue_ = ChannelTable(visual->blue_mask);
    } else {
      palette_.emplace(display, visual, root.colormap);
    }
    const auto width = static_cast<unsigned>(root.width);
    bandRows_ = std::clamp<int32_t>(kBandBytes / (root.width * 4 + 1), 1, root.height);
    if (!ShareBands(root)) {
      image_ =
          XCreateImage(display, root.visual, static_cast<unsigned>(root.depth), ZPixmap, 0, nullptr,
                       width, static_cast<unsigned>(bandRows_), BitmapPad(display), 0);
      if (image_ == nullptr) return;
      pixels_.resize(static_cast<size_t>(image_->bytes_per_line) * static_cast<size_t>(bandRows_));
      image_->data = pixels_.data();
    }
    fastBgrx_ = masked_ && image_->bits_per_pixel == 32 && image_->byte_order == LSBFirst &&
                visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 &&
                visual->blue_mask == 0xFF;
  }
  ~ImageRows() override {
    if (!shared_.empty()) {
      // The server has read every band once it has answered.
      SyncUnlessAnswered(display_);
      ReleaseBands();
      return;
    }
    if (image_ == nullptr) return;
    image_->data = nullptr;  // pixels_ owns them
    XDestroyImage(image_);
  }
  ImageRows(const ImageRows&) = delete;
  ImageRows& operator=(const ImageRows&) = delete;

  bool Ready() const { return image_ != nullptr; }

  // Where the rows go, when it was not known yet at the start.
  void DrawInto(Drawable drawable, GC gc) {
    drawable_ = drawable;
    gc_ = gc;
  }

  // The pixel a colour becomes, as in the rows.
  unsigned long PixelOf(Bgr c) const {
    return masked_ ? alpha_ | red_[c.r] | green_[c.g] | blue_[c.b]
                   : palette_->PixelOf(c.r, c.g, c.b);
  }

  // Only the columns [first, end) of each row are turned into pixels and
  // sent; the drawable has the rest already. The rows before keep theirs.
  void SendOnly(int32_t first, int32_t end) {
    first = std::clamp(first, 0, image_->width);
    end = std::clamp(end, first, image_->width);
    if (first == first_ && end == end_) return;
    Flush();
    first_ = first;
    end_ = end;
  }

  // Rows come in order, though not every row needs to come.
  PictureError WriteRow(int32_t y, const uint8_t* bgr) override {
    if (filled_ > 0 && (y != bandStart_ + filled_ || filled_ == bandRows_)) Flush();
    if (filled_ == 0) bandStart_ = y;
    const int32_t row = filled_++;
    const int32_t end = end_ < 0 ? image_->width : end_;
    Convert(image_, row, first_, end, bgr + static_cast<size_t>(first_) * 3);
    return kPictureOk;
  }

  // Sends width x height pixels to (x, y) of the drawable at once (after
  // the rows not yet sent), in pieces of as many rows as a band holds.
  // False, sending nothing, for a block outside the drawable.
  bool PutBlock(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* bgr,
                size_t stride) {
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || width > image_->width - x ||
        height > height_ - y) {
      return false;
    }
    Flush();
    for (int32_t done = 0; done < height;) {
      XImage* piece = MakePiece(width, height - done);
      if (piece == nullptr) return false;
      const int32_t rows = piece->height;
      for (int32_t row = 0; row < rows; ++row) {
        Convert(piece, row, 0, width, bgr + static_cast<size_t>(done + row) * stride);
      }
      const auto w = static_cast<unsigned>(width), h = static_cast<unsigned>(rows);
      if (shared_.empty()) {
        XPutImage(display_, drawable_, gc_, piece, 0, 0, x, y + done, w, h);
      } else {
        XShmPutImage(display_, drawable_, gc_, piece, 0, 0, x, y + done, w, h, True);
      }
      piece->data = nullptr;  // the band's or blockPixels_
      XDestroyImage(piece);
      if (!shared_.empty()) NextBand();
      done += rows;
    }
    return true;
  }

  // Sends the rows not yet sent.
  void Flush() {
    if (filled_ == 0) return;
    const int32_t end = end_ < 0 ? image_->width : end_;
    const auto width = static_cast<unsigned>(end - first_);
    const auto rows = static_cast<unsigned>(filled_);
    filled_ = 0;
    if (width == 0) return;
    if (shared_.empty()) {
      XPutImage(display_, drawable_, gc_, image_, first_, 0, first_, bandStart_, width, rows);
      return;
    }
    XShmPutImage(display_, drawable_, gc_, image_, first_, 0, first_, bandStart_, width, rows,
                 True);
    NextBand();
  }

 private:
  static constexpr int32_t kBandBytes = 1 << 20;
  static constexpr size_t kSharedBands = 4;

  // A band: its part of the one shared segment, and the number of the put
  // that last sent it (0: none the server may still be reading).
  struct SharedBand {
    XImage* image = nullptr;
    uint64_t put = 0;
  };

  // Pixels [first, end) of `row` of `image` from the BGR bytes of pixel first on.
  void Convert(XImage* image, int32_t row, int32_t first, int32_t end, const uint8_t* bgr) {
    if (fastBgrx_) {
      BgrToBgrx(bgr,
                reinterpret_cast<uint8_t*>(image->data) +
                    static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(row) +
                    static_cast<size_t>(first) * 4,
                static_cast<size_t>(end - first), static_cast<uint8_t>(alpha_ >> 24));
    } else if (masked_) {
      for (int32_t x = first; x < end; ++x, bgr += 3) {
        XPutPixel(image, x, row, alpha_ | red_[bgr[2]] | green_[bgr[1]] | blue_[bgr[0]]);
      }
    } else {
      for (int32_t x = first; x < end; ++x, bgr += 3) {
        XPutPixel(image, x, row, palette_->PixelOf(bgr[2], bgr[1], bgr[0]));
      }
    }
  }

  // An image `width` wide of at most `rows` rows, over the current band's
  // memory (or blockPixels_ without shared memory): as many rows as fit.
  XImage* MakePiece(int32_t width, int32_t rows) {
    const auto w = static_cast<unsigned>(width);
    XImage* probe = shared_.empty() ? XCreateImage(display_, visual_, depth_, ZPixmap, 0, nullptr,
                                                   w, 1, BitmapPad(display_), 0)
                                    : XShmCreateImage(display_, visual_, depth_, ZPixmap, nullptr,
                                                      &segment_, w, 1);
    if (probe == nullptr) return nullptr;
    const auto line = static_cast<size_t>(probe->bytes_per_line);
    XDestroyImage(probe);
    const XImage* band = shared_.empty() ? image_ : shared_[current_].image;
    const size_t room =
        static_cast<size_t>(band->bytes_per_line) * static_cast<size_t>(band->height);
    const auto fit = static_cast<int32_t>(std::clamp<size_t>(room / line, 1, rows));
    XImage* piece = nullptr;
    if (shared_.empty()) {
      piece = XCreateImage(display_, visual_, depth_, ZPixmap, 0, nullptr, w,
                           static_cast<unsigned>(fit), BitmapPad(display_), 0);
      if (piece == nullptr) return nullptr;
      blockPixels_.resize(static_cast<size_t>(piece->bytes_per_line) * static_cast<size_t>(fit));
      piece->data = blockPixels_.data();
    } else {
      piece = XShmCreateImage(display_, visual_, depth_, ZPixmap, shared_[current_].image->data,
                              &segment_, w, static_cast<unsigned>(fit));
    }
    return piece;
  }

  // The band just sent is read by the server: the next one, once it is
  // free. Each put ends with a completion event, in the order of the puts,
  // so the band sent a few puts ago is usually free already and nothing
  // waits for the bands sent since.
  void NextBand() {
    shared_[current_].put = ++puts_;
    // The server copies this band while the next one is filled.
    XFlush(display_);
    current_ = (current_ + 1) % shared_.size();
    WaitUntilRead(shared_[current_].put);
    image_ = shared_[current_].image;
  }

  void WaitUntilRead(uint64_t put) {
    XEvent event;
    while (completed_ < put) {
      if (XCheckTypedEvent(display_, completionType_, &event) != 0) {
        ++completed_;
        continue;
      }
      // Not yet: once the server answers, it has handled every put before
      // (a put that failed sends no event, so the count goes by the answer).
      XSync(display_, False);
      while (XCheckTypedEvent(display_, completionType_, &event) != 0) {
      }
      completed_ = puts_;
    }
  }

  // The bands are parts of one segment: one attach, one round trip.
  bool ShareBands(const XWindowAttributes& root) {
    if (XShmQueryExtension(display_) == 0) return false;
    completionType_ = XShmGetEventBase(display_) + ShmCompletion;
    segment_.shmid = -1;
    const auto width = static_cast<unsigned>(root.width);
    XImage* probe =
        XShmCreateImage(display_, root.visual, static_cast<unsigned>(root.depth), ZPixmap, nullptr,
                        &segment_, width, static_cast<unsigned>(bandRows_));
    if (probe == nullptr) return false;
    const size_t bandBytes =
        static_cast<size_t>(probe->bytes_per_line) * static_cast<size_t>(probe->height);
    XDestroyImage(probe);
    segment_.shmid = shmget(IPC_PRIVATE, bandBytes * kSharedBands, IPC_CREAT | 0600);
    if (segment_.shmid < 0) return false;
    void* address = shmat(segment_.shmid, nullptr, 0);
    bool ok = reinterpret_cast<intptr_t>(address) != -1;  // shmat fails with (void*)-1
    segment_.shmaddr = ok ? static_cast<char*>(address) : nullptr;
    segment_.readOnly = True;
    if (ok) {
      // A server on another machine, or one that may not map our memory,
      // refuses the segment: the socket then.
      XErrorTrap trap(display_);
      XShmAttach(display_, &segment_);
      attached_ = trap.Sync();
      ok = attached_;
    }
    // Removed now, the segment goes away once both sides let go of it.
    shmctl(segment_.shmid, IPC_RMID, nullptr);
    shared_.resize(ok ? kSharedBands : 0);
    for (size_t i = 0; i < shared_.size() && ok; ++i) {
      shared_[i].image = XShmCreateImage(display_, root.visual, static_cast<unsigned>(root.depth),
                                         ZPixmap, segment_.shmaddr + i * bandBytes, &segment_,
                                         width, static_cast<unsigned>(bandRows_));
      ok = shared_[i].image != nullptr;
    }
    if (!ok) {
      ReleaseBands();
      return false;
    }
    image_ = shared_.front().image;
    return true;
  }

  void ReleaseBands() {
    for (SharedBand& band : shared_) {
      if (band.image == nullptr) continue;
      band.image->data = nullptr;
      XDestroyImage(band.image);
    }
    shared_.clear();
    if (attached_) XShmDetach(display_, &segment_);
    attached_ = false;
    if (segment_.shmaddr != nullptr) shmdt(segment_.shmaddr);
    segment_.shmaddr = nullptr;
  }

  Display* display_;
  Drawable drawable_;
  GC gc_;
  Visual* visual_;
  unsigned depth_;
  int32_t height_;
  XImage* image_ = nullptr;  // the band being filled
  std::vector<char> pixels_;
  std::vector<char> blockPixels_;  // a block's piece, without shared memory
  std::vector<SharedBand> shared_;
  XShmSegmentInfo segment_{};
  bool attached_ = false;
  int completionType_ = 0;
  uint64_t puts_ = 0;       // sent
  uint64_t completed_ = 0;  // known to be read
  size_t current_ = 0;
  int32_t bandRows_ = 1;
  int32_t bandStart_ = 0;
  int32_t filled_ = 0;
  int32_t first_ = 0, end_ = -1;  // the columns sent; -1: to the row's end
  bool masked_ = false;
  bool fastBgrx_ = false;
  unsigned long alpha_ = 0;
  std::vector<unsigned long> red_, green_, blue_;
  std::optional<PaletteMapper> palette_;
};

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
