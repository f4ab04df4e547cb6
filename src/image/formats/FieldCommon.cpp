/*
 * Gives the decoders their common steps: loading an encoded file whole under a size cap, turning
 * RGBA rows into sRGB, and blending them over the matte into BGR. Conversion has to come before
 * blending, because it works on RGBA and the blended row has no alpha left. A whole-picture source
 * runs its decode once, into the caller's picture or its own, and keeps the outcome for later
 * reads.
 */
#include "image/formats/FieldCommon.h"

#include <lcms2.h>

#include <cstring>

namespace quillobe::field {

// The data goes into a local buffer first, so `bytes` keeps its old contents on any failure.
PictureError ReadWholeFile(InputFile& file, std::vector<uint8_t>& bytes) {
  const uint64_t size = file.Size();
  if (size > kMaxEncodedBytes) return PictureError::TooLarge;
  if (!file.Seek(0)) return PictureError::ReadFailed;
  std::vector<uint8_t> read(static_cast<size_t>(size));
  if (!ReadExactly(file, read.data(), read.size())) return PictureError::ReadFailed;
  bytes = std::move(read);
  return PictureError::None;
}

std::unique_ptr<ColourProfile> ColourProfile::FromIcc(std::span<const uint8_t> icc) {
  if (icc.empty()) return nullptr;
  cmsHPROFILE in = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
  if (in == nullptr) return nullptr;
  // The transform below reads RGBA samples, so a grey or CMYK profile could not describe them.
  if (cmsGetColorSpace(in) != cmsSigRgbData) {
    cmsCloseProfile(in);
    return nullptr;
  }
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM transform = srgb == nullptr
                                ? nullptr
                                : cmsCreateTransform(in, TYPE_RGBA_8, srgb, TYPE_RGBA_8,
                                                     INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA);
  // A finished transform no longer needs its profiles, so both are closed whether or not it was
  // made.
  cmsCloseProfile(in);
  if (srgb != nullptr) cmsCloseProfile(srgb);
  if (transform == nullptr) return nullptr;
  return std::unique_ptr<ColourProfile>(new ColourProfile(transform));
}

ColourProfile::~ColourProfile() { cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_)); }

void ColourProfile::ToSrgb(uint8_t* rgba, int32_t width) const {
  cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), rgba, rgba,
                 static_cast<cmsUInt32Number>(width));
}

void CompositeRgba(const uint8_t* rgba, uint8_t* bgr, int32_t width, LazyMatte& lazyMatte) {
  for (int32_t x = 0; x < width; ++x, rgba += 4, bgr += 3) {
    const unsigned a = rgba[3];
    if (a == 255) {
      bgr[0] = rgba[2];
      bgr[1] = rgba[1];
      bgr[2] = rgba[0];
      continue;
    }
    const Bgr matte = lazyMatte.Get();
    const unsigned rest = 255 - a;
    // Adding 127 rounds to nearest: sample 201 at alpha 100 over matte 0 gives (20100 + 127) / 255
    // = 79, where plain division gives 78.
    bgr[0] = static_cast<uint8_t>((rgba[2] * a + matte.b * rest + 127) / 255);
    bgr[1] = static_cast<uint8_t>((rgba[1] * a + matte.g * rest + 127) / 255);
    bgr[2] = static_cast<uint8_t>((rgba[0] * a + matte.r * rest + 127) / 255);
  }
}

PictureError WholePictureSource::ReadRow(uint8_t* bgr) {
  if (!decoded_) {
    // Set before the attempt, so a failed decode is not run again and later reads return the same
    // error.
    decoded_ = true;
    if (!PictureSizeAllowed(width_, height_)) {
      error_ = PictureError::TooLarge;
    } else {
      held_ = Picture(width_, height_);
      error_ = Decode(held_);
    }
  }
  if (error_ != PictureError::None) return error_;
  if (next_ >= height_) return PictureError::Corrupt;
  std::memcpy(bgr, held_.Row(next_++), held_.Stride());
  return PictureError::None;
}

PictureError WholePictureSource::ReadInto(Picture& picture, RowsInPlace* inPlace) {
  // Once a decode has been tried, or when the sizes differ, the base class does the filling.
  if (decoded_ || picture.width != width_ || picture.height != height_) {
    return RowSource::ReadInto(picture, inPlace);
  }
  decoded_ = true;
  error_ = Decode(picture);
  if (error_ == PictureError::None) {
    // Counts all rows as delivered: held_ was never filled here, and a later ReadRow must not copy
    // from it.
    next_ = height_;
    if (inPlace != nullptr) inPlace->Filled(0, height_);
  }
  return error_;
}

}  // namespace quillobe::field
