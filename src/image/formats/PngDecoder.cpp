// PNG through libpng: any depth, grey, palette and alpha, turned into RGBA
// of 8 bits (16-bit samples rounded, not cut). A plain PNG is read a row at
// a time; an interlaced one has to be held whole, within the picture limits.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "image/Orientation.h"
#include "image/formats/FieldCommon.h"

namespace quillobe::field {
namespace {

// Text, profile and other chunks beyond this are refused, so a small file
// cannot make libpng inflate a huge one.
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{16} << 20;
// An interlaced PNG is held whole while its passes are read, 4 bytes a
// pixel: at most a 64-megapixel one, so the picture limits cannot make it
// half a gigabyte.
constexpr uint64_t kMaxInterlacedBytes = uint64_t{256} << 20;
// More chunks than any real file has in front of its image data.
constexpr int kMaxChunksBeforeData = 4096;

// libpng's state, kept apart from C++ objects so that its longjmp on an
// error unwinds nothing that has a destructor.
struct PngState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  InputFile* file = nullptr;
};

void ReadData(png_structp png, png_bytep data, png_size_t n) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  if (!ReadExactly(*state->file, data, n)) png_error(png, "truncated");
}

void OnError(png_structp png, png_const_charp /*message*/) { png_longjmp(png, 1); }
void OnWarning(png_structp /*png*/, png_const_charp /*message*/) {}

// Reads the header and sets the transforms; false on a damaged file.
bool ReadHeader(PngState& s, png_uint_32& width, png_uint_32& height, int& passes) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_set_read_fn(s.png, &s, ReadData);
  png_set_user_limits(s.png, static_cast<png_uint_32>(kMaxPictureSide),
                      static_cast<png_uint_32>(kMaxPictureSide));
  png_set_chunk_malloc_max(s.png, kMaxChunkBytes);
  png_read_info(s.png, s.info);
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(s.png, s.info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  if (!PictureSizeAllowed(width, height)) return true;  // refused by the caller
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(s.png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(s.png);
  if (png_get_valid(s.png, s.info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(s.png);
  if (depth == 16) png_set_scale_16(s.png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(s.png);
  }
  png_set_filler(s.png, 0xFF, PNG_FILLER_AFTER);
  passes = png_set_interlace_handling(s.png);
  png_read_update_info(s.png, s.info);
  return png_get_rowbytes(s.png, s.info) == png_size_t{width} * 4;
}

bool ReadRows(PngState& s, png_bytepp rows, png_uint_32 count) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_read_rows(s.png, rows, nullptr, count);
  return true;
}

std::vector<uint8_t> Exif(const PngState& s) {
  png_uint_32 n = 0;
  png_bytep exif = nullptr;
  if (png_get_eXIf_1(s.png, s.info, &n, &exif) == 0 || exif == nullptr) return {};
  return std::vector<uint8_t>(exif, exif + n);
}

std::unique_ptr<ColourProfile> Profile(const PngState& s) {
  png_charp name = nullptr;
  png_bytep icc = nullptr;
  png_uint_32 n = 0;
  int compression = 0;
  if (png_get_iCCP(s.png, s.info, &name, &compression, &icc, &n) == 0 || icc == nullptr) {
    return nullptr;
  }
  return ColourProfile::FromIcc({icc, n});
}

// The chunks in front of the image data each lie inside the file. libpng
// allocates some (eXIf) at the length they claim before reading them, so a
// few bytes could claim gigabytes.
bool ChunksFitTheFile(InputFile& file) {
  const uint64_t size = file.Size();
  uint64_t at = 8;
  for (int chunks = 0; chunks < kMaxChunksBeforeData; ++chunks) {
    uint8_t head[8];
    if (!file.Seek(at) || !ReadExactly(file, head, sizeof head)) return false;
    const uint64_t length =
        uint64_t{head[0]} << 24 | uint64_t{head[1]} << 16 | uint64_t{head[2]} << 8 | head[3];
    if (length > size - at || size - at - length < 12) return false;
    if (std::memcmp(head + 4, "IDAT", 4) == 0) return true;
    at += 12 + length;
  }
  return false;
}

class PngRows final : public RowSource {
 public:
  PngRows(std::unique_ptr<InputFile> file, const MatteColour& matte)
      : file_(std::move(file)), matte_(matte) {}
  ~PngRows() override { png_destroy_read_struct(&state_.png, &state_.info, nullptr); }
  PngRows(const PngRows&) = delete;
  PngRows& operator=(const PngRows&) = delete;

  PictureError Open(int& orientation) {
    state_.file = file_.get();
    state_.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (state_.png == nullptr) return PictureError::ReadFailed;
    state_.info = png_create_info_struct(state_.png);
    if (state_.info == nullptr) return PictureError::ReadFailed;
    png_uint_32 width = 0, height = 0;
    if (!ReadHeader(state_, width, height, passes_)) return PictureError::Corrupt;
    if (!PictureSizeAllowed(width, height)) return PictureError::TooLarge;
    if (passes_ > 1 && uint64_t{width} * height * 4 > kMaxInterlacedBytes) {
      return PictureError::TooLarge;
    }
    width_ = static_cast<int32_t>(width);
    height_ = static_cast<int32_t>(height);
    profile_ = Profile(state_);
    const std::vector<uint8_t> exif = Exif(state_);
    orientation = exif.empty() ? 1 : ReadTiffOrientation(exif.data(), exif.size());
    return PictureError::None;
  }

  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }

  PictureError ReadRow(uint8_t* bgr) override {
    if (error_ != PictureError::None) return error_;
    if (next_ >= height_) return error_ = PictureError::Corrupt;
    const size_t rowBytes = static_cast<size_t>(width_) * 4;
    png_bytep row = nullptr;
    if (passes_ > 1) {
      // Every pass adds to every part of the picture: it is held whole.
      if (whole_.empty()) {
        whole_.resize(rowBytes * static_cast<size_t>(height_));
        std::vector<png_bytep> rows(static_cast<size_t>(height_));
        for (int32_t y = 0; y < height_; ++y) rows[y] = whole_.data() + rowBytes * y;
        for (int pass = 0; pass < passes_; ++pass) {
          if (!ReadRows(state_, rows.data(), static_cast<png_uint_32>(height_))) {
            return error_ = PictureError::Corrupt;
          }
        }
      }
      row = whole_.data() + rowBytes * static_cast<size_t>(next_);
    } else {
      line_.resize(rowBytes);
      row = line_.data();
      if (!ReadRows(state_, &row, 1)) return error_ = PictureError::Corrupt;
    }
    if (profile_) profile_->ToSrgb(row, width_);
    CompositeRgba(row, bgr, width_, matte_);
    ++next_;
    return PictureError::None;
  }

 private:
  std::unique_ptr<InputFile> file_;
  LazyMatte matte_;
  PngState state_;
  std::unique_ptr<ColourProfile> profile_;
  int passes_ = 1;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t next_ = 0;
  std::vector<uint8_t> line_;
  std::vector<uint8_t> whole_;
  PictureError error_ = PictureError::None;
};

}  // namespace

PictureError OpenPng(std::unique_ptr<InputFile> file, const MatteColour& matte,
                     std::unique_ptr<RowSource>& rows, int& orientation) {
  // The size in the header is checked before libpng sees the file: it
  // would refuse an oversized one only as damaged.
  uint8_t head[24];
  if (!file->Seek(0) || !ReadExactly(*file, head, sizeof head)) return PictureError::Corrupt;
  const auto be32 = [&](size_t at) {
    return int64_t{head[at]} << 24 | int64_t{head[at + 1]} << 16 | int64_t{head[at + 2]} << 8 |
           head[at + 3];
  };
  if (std::memcmp(head + 12, "IHDR", 4) != 0) return PictureError::Corrupt;
  if (!PictureSizeAllowed(be32(16), be32(20))) return PictureError::TooLarge;
  if (!ChunksFitTheFile(*file)) return PictureError::Corrupt;
  if (!file->Seek(0)) return PictureError::ReadFailed;
  auto png = std::make_unique<PngRows>(std::move(file), matte);
  if (PictureError e = png->Open(orientation); e != PictureError::None) return e;
  rows = std::move(png);
  return PictureError::None;
}

}  // namespace quillobe::field
