// What the field decoders share: reading an encoded file whole, colour
// profiles, alpha over the matte, and a source that decodes the picture whole.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "image/ByteStreams.h"
#include "image/Picture.h"
#include "platform/Host.h"

namespace quillobe::field {

// An encoded picture larger than this is refused before it is read: no
// real picture is, and it bounds what a file can make us hold.
inline constexpr uint64_t kMaxEncodedBytes = uint64_t{1} << 30;

// The whole file; TooLarge over kMaxEncodedBytes, ReadFailed on an error.
PictureError ReadWholeFile(InputFile& file, std::vector<uint8_t>& bytes);

// An embedded ICC profile's conversion to sRGB, on RGBA rows of 8 bits
// (alpha kept). Null for a profile that cannot be read or is not RGB:
// the pixels are then taken as sRGB, as every viewer does.
class ColourProfile {
 public:
  static std::unique_ptr<ColourProfile> FromIcc(std::span<const uint8_t> icc);
  ~ColourProfile();
  ColourProfile(const ColourProfile&) = delete;
  ColourProfile& operator=(const ColourProfile&) = delete;
  void ToSrgb(uint8_t* rgba, int32_t width) const;

 private:
  explicit ColourProfile(void* transform) : transform_(transform) {}
  void* transform_;
};

// The matte colour, asked for once, when first needed.
class LazyMatte {
 public:
  explicit LazyMatte(MatteColour colour) : colour_(std::move(colour)) {}
  Bgr Get() {
    if (!value_) value_ = colour_ ? colour_() : Bgr{};
    return *value_;
  }

 private:
  MatteColour colour_;
  std::optional<Bgr> value_;
};

// RGBA (8 bits) over the matte into BGR, rounded.
void CompositeRgba(const uint8_t* rgba, uint8_t* bgr, int32_t width, LazyMatte& matte);

// A picture decoded whole at its first read: into the caller's picture where
// ReadInto is asked, so it is not held twice.
class WholePictureSource : public RowSource {
 public:
  WholePictureSource(int32_t width, int32_t height) : width_(width), height_(height) {}
  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }
  PictureError ReadRow(uint8_t* bgr) override;
  PictureError ReadInto(Picture& picture, RowsInPlace* inPlace) override;

 protected:
  // Fills `out`, Width() x Height() and allocated.
  virtual PictureError Decode(Picture& out) = 0;
  int32_t width_;
  int32_t height_;

 private:
  Picture held_;
  bool decoded_ = false;
  PictureError error_ = PictureError::None;
  int32_t next_ = 0;
};

// The decoders, one per library.
PictureError OpenPng(std::unique_ptr<InputFile> file, const MatteColour& matte,
                     std::unique_ptr<RowSource>& rows, int& orientation);
PictureError OpenWebP(std::unique_ptr<InputFile> file, const MatteColour& matte,
                      std::unique_ptr<RowSource>& rows, int& orientation);
PictureError OpenGif(std::unique_ptr<InputFile> file, const MatteColour& matte,
                     std::unique_ptr<RowSource>& rows);
PictureError OpenHeif(std::unique_ptr<InputFile> file, const MatteColour& matte,
                      std::unique_ptr<RowSource>& rows);
PictureError OpenSvg(std::unique_ptr<InputFile> file, const MatteColour& matte,
                     std::unique_ptr<RowSource>& rows);

}  // namespace quillobe::field
