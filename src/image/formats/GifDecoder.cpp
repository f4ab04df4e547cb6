// GIF through giflib: the first frame on the logical screen, its
// transparent colour and the screen around it over the matte.
#include <gif_lib.h>

#include <cstring>
#include <vector>

#include "image/formats/FieldCommon.h"

namespace quillobe::field {
namespace {

// Extension records in front of the first frame beyond this are not a real
// GIF, and reading them on would only spend time.
constexpr int kMaxRecordsBeforeFrame = 4096;

// What giflib's UserData points at; it borrows the file, which GifRows owns.
struct Reader {
  InputFile* file;
};

// Reports all n bytes or 0, so giflib takes a short read as a failure.
int ReadGif(GifFileType* gif, GifByteType* buffer, int n) {
  auto* reader = static_cast<Reader*>(gif->UserData);
  return ReadExactly(*reader->file, buffer, static_cast<size_t>(n)) ? n : 0;
}

struct GifCloser {
  void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};

// Open must succeed before any read, since it sets the size and leaves giflib at the first record.
// Decode then moves giflib forward through the file and cannot be repeated, which suits the base
// class's single decode.
class GifRows final : public WholePictureSource {
 public:
  GifRows(std::unique_ptr<InputFile> file, const MatteColour& matte, int32_t width, int32_t height)
      : WholePictureSource(width, height),
        file_(std::move(file)),
        reader_{file_.get()},
        matte_(matte) {}

  PictureError Open() {
    int error = 0;
    gif_.reset(DGifOpen(&reader_, ReadGif, &error));
    if (!gif_) return PictureError::Corrupt;
    // Checked here because the base class's ReadInto decodes straight into the caller's picture
    // without a limit check of its own.
    if (!PictureSizeAllowed(gif_->SWidth, gif_->SHeight)) return PictureError::TooLarge;
    width_ = gif_->SWidth;
    height_ = gif_->SHeight;
    return PictureError::None;
  }

 protected:
  PictureError Decode(Picture& out) override {
    GifFileType* gif = gif_.get();
    // Pixel indexes run from 0 to 255, so -1 matches none and stands for no transparent colour.
    int transparent = -1;
    for (int records = 0; records < kMaxRecordsBeforeFrame; ++records) {
      GifRecordType type = UNDEFINED_RECORD_TYPE;
      if (DGifGetRecordType(gif, &type) == GIF_ERROR) return PictureError::Corrupt;
      if (type == TERMINATE_RECORD_TYPE) return PictureError::Corrupt;  // no frame at all
      if (type == EXTENSION_RECORD_TYPE) {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return PictureError::Corrupt;
        // block[0] is the length of the data after it. With 4, 1, 10, 0, 5 the low flag bit is set
        // and index 5 is transparent. A later control block replaces an earlier one, even to clear
        // it.
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
          transparent = (block[1] & 1) != 0 ? block[4] : -1;
        }
        // The remaining sub-blocks must be read up to the null block, or the next record type
        // would be taken from inside this extension.
        while (block != nullptr) {
          if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return PictureError::Corrupt;
        }
        continue;
      }
      if (type == IMAGE_DESC_RECORD_TYPE) return DecodeFrame(out, transparent);
    }
    return PictureError::Corrupt;
  }

 private:
  PictureError DecodeFrame(Picture& out, int transparent) {
    GifFileType* gif = gif_.get();
    if (DGifGetImageDesc(gif) == GIF_ERROR) return PictureError::Corrupt;
    const GifImageDesc& desc = gif->Image;
    // A frame's own colour map takes precedence over the screen's.
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    if (map == nullptr || map->Colors == nullptr) return PictureError::Corrupt;
    // Pixels are written straight into `out` at these offsets, so the frame must lie wholly inside
    // the screen: Left 4 with Width 7 on a 10-pixel screen reaches 11 and is refused. The 64-bit
    // sums cannot overflow.
    if (desc.Left < 0 || desc.Top < 0 || desc.Width <= 0 || desc.Height <= 0 ||
        int64_t{desc.Left} + desc.Width > width_ || int64_t{desc.Top} + desc.Height > height_) {
      return PictureError::Corrupt;
    }
    // The screen around the frame and its clear colour show the matte.
    const bool covered = desc.Left == 0 && desc.Top == 0 && desc.Width == width_ &&
                         desc.Height == height_ && transparent < 0;
    // A frame that covers the screen with no transparent colour does not ask for the matte.
    const Bgr matte = covered ? Bgr{} : matte_.Get();
    for (int32_t y = 0; y < height_; ++y) {
      uint8_t* row = out.Row(y);
      for (int32_t x = 0; x < width_; ++x, row += 3) {
        row[0] = matte.b;
        row[1] = matte.g;
        row[2] = matte.r;
      }
    }
    std::vector<GifPixelType> line(static_cast<size_t>(desc.Width));
    // Interlaced frames store rows in four passes.
    std::vector<int> order;
    if (desc.Interlace) {
      // Each pair is a pass's first row and step. A height of 10 gives 0, 8, then 4, then 2, 6,
      // then 1, 3, 5, 7, 9; a pass starting beyond a short frame adds nothing.
      for (const auto& [first, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
        for (int y = first; y < desc.Height; y += step) order.push_back(y);
      }
    } else {
      for (int y = 0; y < desc.Height; ++y) order.push_back(y);
    }
    for (const int y : order) {
      // Lines come in file order, while y says where each belongs. One failed line fails the whole
      // picture.
      if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) return PictureError::Corrupt;
      uint8_t* row = out.Row(desc.Top + y) + static_cast<size_t>(desc.Left) * 3;
      for (int x = 0; x < desc.Width; ++x, row += 3) {
        const int index = line[static_cast<size_t>(x)];
        // Skipped pixels keep the fill colour; the second test also keeps the lookup inside the
        // colour map.
        if (index == transparent || index >= map->ColorCount) continue;
        const GifColorType& c = map->Colors[index];
        row[0] = c.Blue;
        row[1] = c.Green;
        row[2] = c.Red;
      }
    }
    return PictureError::None;
  }

  // The order of these members matters: reader_ is built from file_, and gif_, declared last, is
  // closed first, while the reader and file it refers to still exist.
  std::unique_ptr<InputFile> file_;
  Reader reader_;
  LazyMatte matte_;
  std::unique_ptr<GifFileType, GifCloser> gif_;
};

}  // namespace

PictureError OpenGif(std::unique_ptr<InputFile> file, const MatteColour& matte,
                     std::unique_ptr<RowSource>& rows) {
  // giflib reads from wherever the file stands, so it is rewound first.
  if (!file->Seek(0)) return PictureError::ReadFailed;
  // The zero size is replaced in Open, and `rows` is set only once that succeeds.
  auto gif = std::make_unique<GifRows>(std::move(file), matte, 0, 0);
  if (PictureError e = gif->Open(); e != PictureError::None) return e;
  rows = std::move(gif);
  return PictureError::None;
}

}  // namespace quillobe::field
