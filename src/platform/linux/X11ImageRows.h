// BMP rows into a drawable of the root window's visual and depth, a band of
// rows at a time: each row is turned into pixels as it arrives and a full
// band goes to the server while the next one is made, so no copy of the
// whole wallpaper is ever held on our side. Where the server shares memory
// with us (MIT-SHM, a local server), the bands are segments it reads
// itself, a few in turn, instead of bytes sent down the socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "image/Picture.h"

// After the portable headers: Xlib defines None as a macro.
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

namespace quillobe {

// A row of BGR pixels as 32-bit BGRX (X = alpha), the root pixels of the
// usual 24- and 32-bit visuals; with `simd`, in vector steps where the
// processor has them. Both ways give the same bytes.
void BgrToBgrx(const uint8_t* bgr, uint8_t* out, size_t pixels, uint8_t alpha, bool simd = true);

class PaletteMapper;

class ImageRows final : public RowSink {
 public:
  ImageRows(Display* display, const XWindowAttributes& root, Drawable drawable, GC gc);
  ~ImageRows() override;
  ImageRows(const ImageRows&) = delete;
  ImageRows& operator=(const ImageRows&) = delete;

  bool Ready() const { return image_ != nullptr; }

  // Where the rows go, when it was not known yet at the start.
  void DrawInto(Drawable drawable, GC gc) {
    drawable_ = drawable;
    gc_ = gc;
  }

  // The pixel a colour becomes, as in the rows.
  unsigned long PixelOf(Bgr c) const;

  // Only the columns [first, end) of each row are turned into pixels and
  // sent; the drawable has the rest already. The rows before keep theirs.
  void SendOnly(int32_t first, int32_t end);

  // Rows come in order, though not every row needs to come.
  PictureError WriteRow(int32_t y, const uint8_t* bgr) override;

  // Sends width x height pixels to (x, y) of the drawable at once (after
  // the rows not yet sent), in pieces of as many rows as a band holds.
  // False, sending nothing, for a block outside the drawable.
  bool PutBlock(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* bgr,
                size_t stride);

  // Sends the rows not yet sent.
  void Flush();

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
  void Convert(XImage* image, int32_t row, int32_t first, int32_t end, const uint8_t* bgr);

  // An image `width` wide of at most `rows` rows, over the current band's
  // memory (or blockPixels_ without shared memory): as many rows as fit.
  XImage* MakePiece(int32_t width, int32_t rows);

  // The band just sent is read by the server: the next one, once it is
  // free. Each put ends with a completion event, in the order of the puts,
  // so the band sent a few puts ago is usually free already and nothing
  // waits for the bands sent since.
  void NextBand();

  void WaitUntilRead(uint64_t put);

  // The bands are parts of one segment: one attach, one round trip.
  bool ShareBands(const XWindowAttributes& root);

  void ReleaseBands();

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
  uint64_t puts_ = 0;              // sent
  uint64_t completed_ = 0;         // known to be read
  bool countsCompletions_ = true;  // one event for each put
  size_t current_ = 0;
  int32_t bandRows_ = 1;
  int32_t bandStart_ = 0;
  int32_t filled_ = 0;
  int32_t first_ = 0, end_ = -1;  // the columns sent; -1: to the row's end
  bool masked_ = false;
  bool fastBgrx_ = false;
  unsigned long alpha_ = 0;
  std::vector<unsigned long> red_, green_, blue_;
  std::unique_ptr<PaletteMapper> palette_;  // palette and grey visuals
};

}  // namespace quillobe
