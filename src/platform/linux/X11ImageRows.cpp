// The pixels of the root's visual, made from BGR: masks of any width and
// place, palettes and grey ramps, and a vector step for the common BGRX; and
// the bands that carry them to the server.
#include "platform/linux/X11ImageRows.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <X11/Xutil.h>
#include <X11/extensions/Xinerama.h>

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

// Channel value scaled into a colour mask of any width and place.
std::vector<unsigned long> ChannelTable(unsigned long mask) {
  std::vector<unsigned long> table(256, 0);
  if (mask == 0) return table;
  const int shift = std::countr_zero(mask);
  const unsigned long top = mask >> shift;
  for (unsigned long v = 0; v < 256; ++v) table[v] = ((v * top + 127) / 255) << shift;
  return table;
}

}  // namespace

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

ImageRows::ImageRows(Display* display, const XWindowAttributes& root, Drawable drawable, GC gc)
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
    palette_ = std::make_unique<PaletteMapper>(display, visual, root.colormap);
  }
  const auto width = static_cast<unsigned>(root.width);
  bandRows_ = std::clamp<int32_t>(kBandBytes / (root.width * 4 + 1), 1, root.height);
  if (!ShareBands(root)) {
    image_ = XCreateImage(display, root.visual, static_cast<unsigned>(root.depth), ZPixmap, 0,
                          nullptr, width, static_cast<unsigned>(bandRows_), BitmapPad(display), 0);
    if (image_ == nullptr) return;
    pixels_.resize(static_cast<size_t>(image_->bytes_per_line) * static_cast<size_t>(bandRows_));
    image_->data = pixels_.data();
  }
  fastBgrx_ = masked_ && image_->bits_per_pixel == 32 && image_->byte_order == LSBFirst &&
              visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 &&
              visual->blue_mask == 0xFF;
}

ImageRows::~ImageRows() {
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

unsigned long ImageRows::PixelOf(Bgr c) const {
  return masked_ ? alpha_ | red_[c.r] | green_[c.g] | blue_[c.b] : palette_->PixelOf(c.r, c.g, c.b);
}

void ImageRows::SendOnly(int32_t first, int32_t end) {
  first = std::clamp(first, 0, image_->width);
  end = std::clamp(end, first, image_->width);
  if (first == first_ && end == end_) return;
  Flush();
  first_ = first;
  end_ = end;
}

PictureError ImageRows::WriteRow(int32_t y, const uint8_t* bgr) {
  if (filled_ > 0 && (y != bandStart_ + filled_ || filled_ == bandRows_)) Flush();
  if (filled_ == 0) bandStart_ = y;
  const int32_t row = filled_++;
  const int32_t end = end_ < 0 ? image_->width : end_;
  Convert(image_, row, first_, end, bgr + static_cast<size_t>(first_) * 3);
  return PictureError{};  // None, which Xlib's macro hides
}

bool ImageRows::PutBlock(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* bgr,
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

void ImageRows::Flush() {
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
  XShmPutImage(display_, drawable_, gc_, image_, first_, 0, first_, bandStart_, width, rows, True);
  NextBand();
}

void ImageRows::Convert(XImage* image, int32_t row, int32_t first, int32_t end,
                        const uint8_t* bgr) {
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

XImage* ImageRows::MakePiece(int32_t width, int32_t rows) {
  const auto w = static_cast<unsigned>(width);
  XImage* probe = shared_.empty() ? XCreateImage(display_, visual_, depth_, ZPixmap, 0, nullptr, w,
                                                 1, BitmapPad(display_), 0)
                                  : XShmCreateImage(display_, visual_, depth_, ZPixmap, nullptr,
                                                    &segment_, w, 1);
  if (probe == nullptr) return nullptr;
  const auto line = static_cast<size_t>(probe->bytes_per_line);
  XDestroyImage(probe);
  const XImage* band = shared_.empty() ? image_ : shared_[current_].image;
  const size_t room = static_cast<size_t>(band->bytes_per_line) * static_cast<size_t>(band->height);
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

void ImageRows::NextBand() {
  shared_[current_].put = ++puts_;
  // The server copies this band while the next one is filled.
  XFlush(display_);
  current_ = (current_ + 1) % shared_.size();
  WaitUntilRead(shared_[current_].put);
  image_ = shared_[current_].image;
}

void ImageRows::WaitUntilRead(uint64_t put) {
  XEvent event;
  while (completed_ < put) {
    if (!countsCompletions_) {
      XSync(display_, False);
      while (XCheckTypedEvent(display_, completionType_, &event) != 0) {
      }
      completed_ = puts_;
      break;
    }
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

bool ImageRows::ShareBands(const XWindowAttributes& root) {
  if (XShmQueryExtension(display_) == 0) return false;
  completionType_ = XShmGetEventBase(display_) + ShmCompletion;
  // Xinerama sends a put's completion once for every screen it draws on:
  // counting events would take a band still queued for one already read.
  // Asked of the core protocol first, as the monitors are (X11Screens).
  int opcode = 0, event = 0, error = 0;
  countsCompletions_ = XQueryExtension(display_, "XINERAMA", &opcode, &event, &error) == 0 ||
                       XineramaIsActive(display_) == 0;
  segment_.shmid = -1;
  const auto width = static_cast<unsigned>(root.width);
  XImage* probe = XShmCreateImage(display_, root.visual, static_cast<unsigned>(root.depth), ZPixmap,
                                  nullptr, &segment_, width, static_cast<unsigned>(bandRows_));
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
                                       ZPixmap, segment_.shmaddr + i * bandBytes, &segment_, width,
                                       static_cast<unsigned>(bandRows_));
    ok = shared_[i].image != nullptr;
  }
  if (!ok) {
    ReleaseBands();
    return false;
  }
  image_ = shared_.front().image;
  return true;
}

void ImageRows::ReleaseBands() {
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

}  // namespace quillobe
