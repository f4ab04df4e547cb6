// HEIC and AVIF through libheif: the primary picture, turned and mirrored
// by the library as the file says (irot, imir), its alpha over the matte.
#include <libheif/heif.h>

#include <vector>

#include "image/formats/FieldCommon.h"

namespace quillobe::field {
namespace {

// Half the picture limits' side: panoramas up to 16384 pixels wide.
constexpr int kMaxItemSide = 16384;
constexpr int kMaxAuxiliaryImages = 16;

struct ContextFree {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleRelease {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageRelease {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsFree {
  void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

// The library's plugins are loaded once, for the whole run.
void StartLibrary() {
  static const bool started = [] {
    heif_init(nullptr);
    return true;
  }();
  (void)started;
}

// The alpha and depth pictures are no larger than the picture they belong
// to: libheif decodes the alpha at its own size, which a few bytes could
// make gigabytes.
bool AuxiliaryImagesFit(const heif_image_handle* primary) {
  const int count = heif_image_handle_get_number_of_auxiliary_images(primary, 0);
  if (count <= 0) return count == 0;
  if (count > kMaxAuxiliaryImages) return false;
  std::vector<heif_item_id> ids(static_cast<size_t>(count));
  if (heif_image_handle_get_list_of_auxiliary_image_IDs(primary, 0, ids.data(), count) != count) {
    return false;
  }
  const int width = heif_image_handle_get_ispe_width(primary);
  const int height = heif_image_handle_get_ispe_height(primary);
  for (const heif_item_id id : ids) {
    heif_image_handle* aux = nullptr;
    if (heif_image_handle_get_auxiliary_image_handle(primary, id, &aux).code != heif_error_Ok) {
      return false;
    }
    const std::unique_ptr<heif_image_handle, HandleRelease> release(aux);
    if (heif_image_handle_get_ispe_width(aux) > width ||
        heif_image_handle_get_ispe_height(aux) > height) {
      return false;
    }
  }
  return true;
}

// Rows are served from libheif's own decoded picture, so it is not held
// twice.
class HeifRows final : public RowSource {
 public:
  HeifRows(std::vector<uint8_t> bytes, const MatteColour& matte)
      : bytes_(std::move(bytes)), matte_(matte) {}

  PictureError Open() {
    context_.reset(heif_context_alloc());
    if (!context_) return PictureError::ReadFailed;
    // Every item libheif reads (a grid's tiles among them) at most this
    // many pixels a side.
    heif_context_set_maximum_image_size_limit(context_.get(), kMaxItemSide);
    if (heif_context_read_from_memory_without_copy(context_.get(), bytes_.data(), bytes_.size(),
                                                   nullptr)
            .code != heif_error_Ok) {
      return PictureError::Corrupt;
    }
    heif_image_handle* handle = nullptr;
    if (heif_context_get_primary_image_handle(context_.get(), &handle).code != heif_error_Ok) {
      return PictureError::Corrupt;
    }
    handle_.reset(handle);
    // The size as shown (after any turn), known before anything is decoded;
    // the stored size too, since a grid is allocated whole at that size.
    const int width = heif_image_handle_get_width(handle);
    const int height = heif_image_handle_get_height(handle);
    if (!PictureSizeAllowed(width, height) ||
        !PictureSizeAllowed(heif_image_handle_get_ispe_width(handle),
                            heif_image_handle_get_ispe_height(handle))) {
      return PictureError::TooLarge;
    }
    if (!AuxiliaryImagesFit(handle)) return PictureError::TooLarge;
    width_ = width;
    height_ = height;
    alpha_ = heif_image_handle_has_alpha_channel(handle) != 0;
    const size_t iccBytes = heif_image_handle_get_raw_color_profile_size(handle);
    if (iccBytes > 0 && iccBytes < (size_t{16} << 20)) {
      std::vector<uint8_t> icc(iccBytes);
      if (heif_image_handle_get_raw_color_profile(handle, icc.data()).code == heif_error_Ok) {
        profile_ = ColourProfile::FromIcc(icc);
      }
    }
    return PictureError::None;
  }

  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }

  PictureError ReadRow(uint8_t* bgr) override {
    if (error_ == PictureError::None && !image_) error_ = Decode();
    if (error_ != PictureError::None) return error_;
    if (next_ >= height_) return error_ = PictureError::Corrupt;
    const uint8_t* in = plane_ + static_cast<size_t>(stride_) * static_cast<size_t>(next_++);
    if (rgba_) {
      line_.assign(in, in + static_cast<size_t>(width_) * 4);
      if (profile_) profile_->ToSrgb(line_.data(), width_);
      CompositeRgba(line_.data(), bgr, width_, matte_);
      return PictureError::None;
    }
    for (int32_t x = 0; x < width_; ++x, in += 3, bgr += 3) {
      bgr[0] = in[2];
      bgr[1] = in[1];
      bgr[2] = in[0];
    }
    return PictureError::None;
  }

 private:
  PictureError Decode() {
    std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    if (!options) return PictureError::ReadFailed;
    rgba_ = alpha_ || profile_;
    heif_image* decoded = nullptr;
    const heif_error error = heif_decode_image(
        handle_.get(), &decoded, heif_colorspace_RGB,
        rgba_ ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    if (error.code != heif_error_Ok) {
      return error.code == heif_error_Unsupported_feature ||
                     error.code == heif_error_Unsupported_filetype
                 ? PictureError::Unsupported
                 : PictureError::Corrupt;
    }
    image_.reset(decoded);
    // The coded data is no longer needed once the picture is out.
    handle_.reset();
    context_.reset();
    bytes_ = {};
    plane_ = heif_image_get_plane_readonly(image_.get(), heif_channel_interleaved, &stride_);
    if (plane_ == nullptr ||
        heif_image_get_width(image_.get(), heif_channel_interleaved) != width_ ||
        heif_image_get_height(image_.get(), heif_channel_interleaved) != height_) {
      return PictureError::Corrupt;
    }
    return PictureError::None;
  }

  std::vector<uint8_t> bytes_;
  LazyMatte matte_;
  std::unique_ptr<heif_context, ContextFree> context_;
  std::unique_ptr<heif_image_handle, HandleRelease> handle_;
  std::unique_ptr<heif_image, ImageRelease> image_;
  std::unique_ptr<ColourProfile> profile_;
  const uint8_t* plane_ = nullptr;
  int stride_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t next_ = 0;
  bool alpha_ = false;
  bool rgba_ = false;
  std::vector<uint8_t> line_;
  PictureError error_ = PictureError::None;
};

}  // namespace

PictureError OpenHeif(std::unique_ptr<InputFile> file, const MatteColour& matte,
                      std::unique_ptr<RowSource>& rows) {
  StartLibrary();
  std::vector<uint8_t> bytes;
  if (PictureError e = ReadWholeFile(*file, bytes); e != PictureError::None) return e;
  file.reset();
  auto heif = std::make_unique<HeifRows>(std::move(bytes), matte);
  if (PictureError e = heif->Open(); e != PictureError::None) return e;
  rows = std::move(heif);
  return PictureError::None;
}

}  // namespace quillobe::field
