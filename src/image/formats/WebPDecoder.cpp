// WebP through libwebp: lossy, lossless and alpha; of an animation the
// first frame on its canvas. A still picture is reduced by the library's
// own scaling when the fit asks for it.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <vector>

#include "image/Orientation.h"
#include "image/formats/FieldCommon.h"

namespace quillobe::field {
namespace {

// Keeps the whole file in memory for Decode. ReadContainer has to run before ReduceBy and Decode,
// which both go by the animated_ it sets; ReduceBy changes only width_ and height_, and Decode
// compares them with the full size to see whether to scale.
class WebPRows final : public WholePictureSource {
 public:
  WebPRows(std::vector<uint8_t> bytes, const MatteColour& matte, int32_t width, int32_t height)
      : WholePictureSource(width, height),
        bytes_(std::move(bytes)),
        matte_(matte),
        fullWidth_(width),
        fullHeight_(height) {}

  // Reads what the container says besides the picture; false when it is
  // damaged.
  bool ReadContainer(int& orientation) {
    WebPData data{bytes_.data(), bytes_.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    // Null for a file cut short as well: WebPDemux wants all of it.
    if (demux == nullptr) return false;
    const uint32_t flags = WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS);
    WebPChunkIterator chunk;
    // Chunks count from 1, and only an iterator that was filled is released, after the profile has
    // been built from its bytes.
    if ((flags & ICCP_FLAG) != 0 && WebPDemuxGetChunk(demux, "ICCP", 1, &chunk) != 0) {
      profile_ = ColourProfile::FromIcc({chunk.chunk.bytes, chunk.chunk.size});
      WebPDemuxReleaseChunkIterator(&chunk);
    }
    if ((flags & EXIF_FLAG) != 0 && WebPDemuxGetChunk(demux, "EXIF", 1, &chunk) != 0) {
      orientation = ReadTiffOrientation(chunk.chunk.bytes, chunk.chunk.size);
      WebPDemuxReleaseChunkIterator(&chunk);
    }
    bool ok = true;
    if ((flags & ANIMATION_FLAG) != 0) {
      WebPIterator frame;
      ok = WebPDemuxGetFrame(demux, 1, &frame) != 0;
      if (ok) {
        frameX_ = frame.x_offset;
        frameY_ = frame.y_offset;
        frameWidth_ = frame.width;
        frameHeight_ = frame.height;
        // The fragment points into bytes_, so its place is kept as an offset and a length, which
        // Decode applies to the data again.
        const size_t offset = static_cast<size_t>(frame.fragment.bytes - bytes_.data());
        frame_ = {offset, frame.fragment.size};
        // Decode writes the frame into the canvas without further bounds checks, so it must lie
        // wholly inside: on a canvas 400 wide, a frame at 300 and 120 wide ends at 420 and is
        // refused. The sums are 64-bit so that they cannot overflow.
        ok = frameX_ >= 0 && frameY_ >= 0 && frameWidth_ > 0 && frameHeight_ > 0 &&
             int64_t{frameX_} + frameWidth_ <= fullWidth_ &&
             int64_t{frameY_} + frameHeight_ <= fullHeight_;
        WebPDemuxReleaseIterator(&frame);
      }
      animated_ = true;
    }
    WebPDemuxDelete(demux);
    return ok;
  }

  // Sizes round up and start from the full size, so a second call does not reduce twice: 1001 by 4
  // gives (1001 + 3) / 4 = 251. An animation refuses, as its frame's place and size are in full
  // canvas pixels.
  bool ReduceBy(int denominator) override {
    if (animated_ || (denominator != 2 && denominator != 4 && denominator != 8)) return false;
    width_ = (fullWidth_ + denominator - 1) / denominator;
    height_ = (fullHeight_ + denominator - 1) / denominator;
    return true;
  }

 protected:
  PictureError Decode(Picture& out) override {
    WebPDecoderConfig config;
    if (WebPInitDecoderConfig(&config) == 0) return PictureError::ReadFailed;
    const uint8_t* data = bytes_.data();
    size_t size = bytes_.size();
    if (animated_) {
      data += frame_.first;
      size = frame_.second;
    }
    if (WebPGetFeatures(data, size, &config.input) != VP8_STATUS_OK) return PictureError::Corrupt;
    const bool alpha = config.input.has_alpha != 0;
    // The loop filter on a thread of its own, beside the decoding.
    config.options.use_threads = 1;
    if (!animated_ && (width_ != fullWidth_ || height_ != fullHeight_)) {
      config.options.use_scaling = 1;
      config.options.scaled_width = width_;
      config.options.scaled_height = height_;
    }
    const int32_t w = animated_ ? frameWidth_ : width_;
    const int32_t h = animated_ ? frameHeight_ : height_;
    // Alpha needs the matte, a profile needs a conversion, and an animation's frame may cover only
    // part of the canvas; each calls for the detour through RGBA.
    const bool direct = !alpha && !profile_ && !animated_;
    std::vector<uint8_t> rgba;
    // The library writes into memory given to it, so WebPFreeDecBuffer below leaves the pixels
    // alone.
    config.output.is_external_memory = 1;
    if (direct) {
      // Straight into the picture: nothing to do to the pixels after.
      config.output.colorspace = MODE_BGR;
      config.output.u.RGBA.rgba = out.bgr.data();
      config.output.u.RGBA.stride = static_cast<int>(out.Stride());
      config.output.u.RGBA.size = out.bgr.size();
    } else {
      rgba.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
      config.output.colorspace = MODE_RGBA;
      config.output.u.RGBA.rgba = rgba.data();
      config.output.u.RGBA.stride = w * 4;
      config.output.u.RGBA.size = rgba.size();
    }
    const VP8StatusCode status = WebPDecode(data, size, &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return PictureError::Corrupt;
    if (direct) return PictureError::None;
    if (animated_) {
      // Around the first frame the canvas is transparent.
      const Bgr matte = matte_.Get();
      for (int32_t y = 0; y < height_; ++y) {
        uint8_t* row = out.Row(y);
        for (int32_t x = 0; x < width_; ++x) {
          row[x * 3] = matte.b;
          row[x * 3 + 1] = matte.g;
          row[x * 3 + 2] = matte.r;
        }
      }
    }
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* line = rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * 4;
      // Converted before blending, so that the matte does not go through the picture's profile.
      if (profile_) profile_->ToSrgb(line, w);
      const int32_t x0 = animated_ ? frameX_ : 0;
      const int32_t y0 = animated_ ? frameY_ : 0;
      // Three bytes a pixel: a frame at x 10 starts 30 bytes into the row.
      CompositeRgba(line, out.Row(y0 + y) + static_cast<size_t>(x0) * 3, w, matte_);
    }
    return PictureError::None;
  }

 private:
  std::vector<uint8_t> bytes_;
  LazyMatte matte_;
  int32_t fullWidth_;
  int32_t fullHeight_;
  // Null when no ICC profile was read; the colours are then left as they are.
  std::unique_ptr<ColourProfile> profile_;
  bool animated_ = false;
  std::pair<size_t, size_t> frame_{0, 0};
  int32_t frameX_ = 0, frameY_ = 0, frameWidth_ = 0, frameHeight_ = 0;
};

}  // namespace

PictureError OpenWebP(std::unique_ptr<InputFile> file, const MatteColour& matte,
                      std::unique_ptr<RowSource>& rows, int& orientation) {
  std::vector<uint8_t> bytes;
  if (PictureError e = ReadWholeFile(*file, bytes); e != PictureError::None) return e;
  file.reset();
  // The canvas size, from the container or the bitstream, before anything
  // is decoded.
  int width = 0, height = 0;
  // A failure here is not an answer yet: the demuxer below decides about such a file.
  if (WebPGetInfo(bytes.data(), bytes.size(), &width, &height) != 0 &&
      !PictureSizeAllowed(width, height)) {
    return PictureError::TooLarge;
  }
  {
    WebPData data{bytes.data(), bytes.size()};
    WebPDemuxState state = WEBP_DEMUX_PARSING_HEADER;
    // The partial demuxer also accepts a file cut short once its header is read, so a canvas too
    // large is reported as TooLarge even then, and Corrupt comes second.
    WebPDemuxer* demux = WebPDemuxPartial(&data, &state);
    if (demux == nullptr) return PictureError::Corrupt;
    const bool complete = state == WEBP_DEMUX_DONE;
    width = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH));
    height = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT));
    WebPDemuxDelete(demux);
    if (!PictureSizeAllowed(width, height)) return PictureError::TooLarge;
    if (!complete) return PictureError::Corrupt;
  }
  auto webp = std::make_unique<WebPRows>(std::move(bytes), matte, width, height);
  // Upright, unless the EXIF chunk says otherwise.
  orientation = 1;
  if (!webp->ReadContainer(orientation)) return PictureError::Corrupt;
  rows = std::move(webp);
  return PictureError::None;
}

}  // namespace quillobe::field
