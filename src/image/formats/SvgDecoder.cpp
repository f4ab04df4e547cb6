// SVG through librsvg, drawn at the size the document gives (a document
// that gives none at a screen's size), over the matte.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <vector>

#include "image/formats/FieldCommon.h"

namespace quillobe::field {
namespace {

// The size a document that names no size of its own is drawn at.
constexpr double kDefaultWidth = 1920;
constexpr double kDefaultHeight = 1080;

// Takes over the caller's reference to the handle and gives it back in the destructor; a copy
// would give it back twice, so copying is off.
class SvgRows final : public WholePictureSource {
 public:
  SvgRows(RsvgHandle* handle, const MatteColour& matte, int32_t width, int32_t height)
      : WholePictureSource(width, height), handle_(handle), matte_(matte) {}
  ~SvgRows() override { g_object_unref(handle_); }
  SvgRows(const SvgRows&) = delete;
  SvgRows& operator=(const SvgRows&) = delete;

 protected:
  PictureError Decode(Picture& out) override {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    // Cairo answers a failed creation with a surface in an error state, not with null, so the
    // status is asked, and even that surface is destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface);
      return PictureError::TooLarge;
    }
    cairo_t* cr = cairo_create(surface);
    const Bgr matte = matte_.Get();
    // Cairo takes colour parts from 0 to 1. The matte goes down first, so that see-through parts
    // of the drawing blend with it.
    cairo_set_source_rgb(cr, matte.r / 255.0, matte.g / 255.0, matte.b / 255.0);
    cairo_paint(cr);
    const RsvgRectangle viewport{0, 0, static_cast<double>(width_), static_cast<double>(height_)};
    GError* error = nullptr;
    const bool drawn = rsvg_handle_render_document(handle_, cr, &viewport, &error) != 0;
    if (error != nullptr) g_error_free(error);
    cairo_destroy(cr);
    // Pending drawing must reach the surface's memory before its bytes are read directly.
    cairo_surface_flush(surface);
    if (!drawn) {
      cairo_surface_destroy(surface);
      return PictureError::Corrupt;
    }
    // Painted over an opaque matte: every pixel is opaque, BGRA in memory.
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int32_t y = 0; y < height_; ++y) {
      const unsigned char* in = data + static_cast<size_t>(stride) * static_cast<size_t>(y);
      uint8_t* row = out.Row(y);
      for (int32_t x = 0; x < width_; ++x, in += 4, row += 3) {
        // A pixel is one native 32-bit number with alpha on top, so shifts pick the parts:
        // 0xFF102030 is stored as 0x30, 0x20, 0x10, blue first.
        const uint32_t pixel = *reinterpret_cast<const uint32_t*>(in);
        row[0] = static_cast<uint8_t>(pixel);
        row[1] = static_cast<uint8_t>(pixel >> 8);
        row[2] = static_cast<uint8_t>(pixel >> 16);
      }
    }
    cairo_surface_destroy(surface);
    return PictureError::None;
  }

 private:
  RsvgHandle* handle_;
  LazyMatte matte_;
};

}  // namespace

PictureError OpenSvg(std::unique_ptr<InputFile> file, const MatteColour& matte,
                     std::unique_ptr<RowSource>& rows) {
  std::vector<uint8_t> bytes;
  if (PictureError e = ReadWholeFile(*file, bytes); e != PictureError::None) return e;
  file.reset();
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(bytes.data(), bytes.size(), &error);
  if (error != nullptr) g_error_free(error);
  if (handle == nullptr) return PictureError::Corrupt;
  double width = 0, height = 0;
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) == 0) {
    // Sized by the window: the view box's shape at a screen's size.
    gboolean hasViewBox = FALSE;
    RsvgRectangle viewBox{};
    rsvg_handle_get_intrinsic_dimensions(handle, nullptr, nullptr, nullptr, nullptr, &hasViewBox,
                                         &viewBox);
    width = kDefaultWidth;
    height = kDefaultHeight;
    if (hasViewBox != FALSE && viewBox.width > 0 && viewBox.height > 0) {
      // The smaller ratio keeps both sides within the default size: a view box of 24 by 12 gives
      // min(80, 90) = 80, so 1920 by 960.
      const double scale = std::min(kDefaultWidth / viewBox.width, kDefaultHeight / viewBox.height);
      width = viewBox.width * scale;
      height = viewBox.height * scale;
    }
  }
  // Written as a negated test so that NaN is refused too, and made before lround so that only
  // values in range are rounded. A side under 1 is refused as well: a view box of 10000 by 1 comes
  // to 1920 by 0.192.
  if (!(width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxPictureSide) ||
      !PictureSizeAllowed(std::lround(width), std::lround(height))) {
    // No SvgRows owns the handle yet, so it is released here.
    g_object_unref(handle);
    return PictureError::TooLarge;
  }
  rows = std::make_unique<SvgRows>(handle, matte, static_cast<int32_t>(std::lround(width)),
                                   static_cast<int32_t>(std::lround(height)));
  return PictureError::None;
}

}  // namespace quillobe::field
