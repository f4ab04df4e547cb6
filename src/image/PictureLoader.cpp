// Opening pictures: the format is told by the file's first bytes, never by
// its name, so a JPEG named .bmp still loads.
#include "image/PictureLoader.h"

#include "image/BmpCodec.h"
#include "image/Orientation.h"
#if QUILLOBE_FIELD_DECODERS
#include "image/formats/FieldDecoders.h"
#endif

namespace quillobe {
namespace {

bool LooksLikeJpeg(const uint8_t* head, size_t n) {
  return n >= 2 && head[0] == 0xFF && head[1] == 0xD8;
}

}  // namespace

// Worked out from the source at each call, so an accepted reduction shows at once. With
// orientation 6, stored rows of 4000 by 3000 report 3000 by 4000. Once the rows are taken, both
// sizes are 0.
int32_t LoadedPicture::Width() const {
  if (!raw_) return 0;
  return OrientationSwapsSides(orientation_) ? raw_->Height() : raw_->Width();
}

int32_t LoadedPicture::Height() const {
  if (!raw_) return 0;
  return OrientationSwapsSides(orientation_) ? raw_->Width() : raw_->Height();
}

bool LoadedPicture::ReduceBy(int denominator) { return raw_ && raw_->ReduceBy(denominator); }

// Either way raw_ is given up, even when reading fails, so a second call returns NotFound.
PictureError LoadedPicture::TakeRows(std::unique_ptr<RowSource>& rows) {
  if (!raw_) return PictureError::NotFound;
  if (orientation_ == 1) {
    rows = std::move(raw_);
    return PictureError::None;
  }
  // A turned picture has to be held whole to be turned.
  Picture picture;
  PictureError e = ReadWholePicture(*raw_, picture);
  // Lets go of the decoder's source before the turn needs memory of its own.
  raw_.reset();
  if (e != PictureError::None) return e;
  struct OwningRows final : RowSource {
    explicit OwningRows(Picture p) : picture(std::move(p)), rows(picture) {}
    int32_t Width() const override { return picture.width; }
    int32_t Height() const override { return picture.height; }
    PictureError ReadRow(uint8_t* bgr) override { return rows.ReadRow(bgr); }
    // Declared before `rows`, which is built from it: members are initialised in declaration
    // order.
    Picture picture;
    PictureRowSource rows;
  };
  rows = std::make_unique<OwningRows>(ApplyOrientation(std::move(picture), orientation_));
  return PictureError::None;
}

PictureError LoadedPicture::TakeStoredRows(std::unique_ptr<RowSource>& rows) {
  if (!raw_) return PictureError::NotFound;
  rows = std::move(raw_);
  return PictureError::None;
}

PictureError OpenPicture(FileSystem& files, PictureDecoder& decoder, const std::string& path,
                         LoadedPicture& picture, [[maybe_unused]] const MatteColour& matte) {
  // Clears what an earlier open left, so a failure at any point below leaves an empty picture with
  // orientation 1.
  picture = LoadedPicture();
  std::optional<uint32_t> attributes = files.GetAttributes(path);
  if (!attributes) return PictureError::NotFound;
  if ((*attributes & kFileAttributeDirectory) != 0) return PictureError::NotAPicture;
  std::unique_ptr<InputFile> file = files.OpenRead(path);
  if (!file) return PictureError::NotFound;

  uint8_t head[512] = {};
  int64_t got = file->Read(head, sizeof head);
  if (got < 0) return PictureError::ReadFailed;
  // The chosen reader gets the file from its first byte, not from after the sniffed ones.
  if (!file->Seek(0)) return PictureError::ReadFailed;
  const auto n = static_cast<size_t>(got);

  PictureError e = PictureError::NotAPicture;
  if (LooksLikeBmp(head, n)) {
    e = OpenBmp(std::move(file), picture.raw_);
#if QUILLOBE_FIELD_DECODERS
  } else if (const FieldFormat format = SniffFieldFormat(head, n); format != FieldFormat::None) {
    // This reader can set the orientation itself; the BMP branch leaves it at 1.
    e = OpenFieldPicture(format, std::move(file), matte, picture.raw_, picture.orientation_);
#endif
  } else {
    int orientation = 1;
    if (LooksLikeJpeg(head, n)) {
      orientation = ReadJpegOrientation(*file);
      // Looking for the orientation moves the file position, so it is put back. Both steps come
      // before the move below, which hands the file to the decoder.
      if (!file->Seek(0)) return PictureError::ReadFailed;
    }
    e = decoder.Open(std::move(file), picture.raw_);
    picture.orientation_ = orientation;
  }
  if (e != PictureError::None) {
    picture = LoadedPicture();
    return e;
  }
  // Checked on the stored size, before any rows are read. A source left null is reported the same
  // way.
  if (!picture.raw_ || !PictureSizeAllowed(picture.raw_->Width(), picture.raw_->Height())) {
    picture = LoadedPicture();
    return PictureError::TooLarge;
  }
  return PictureError::None;
}

// `picture` is not touched until the last step, so an open or turn that fails leaves it as it was.
// Rows from a turned picture come out of the copy TakeRows holds.
PictureError LoadPicture(FileSystem& files, PictureDecoder& decoder, const std::string& path,
                         Picture& picture, const MatteColour& matte) {
  LoadedPicture loaded;
  if (PictureError e = OpenPicture(files, decoder, path, loaded, matte); e != PictureError::None) {
    return e;
  }
  std::unique_ptr<RowSource> rows;
  if (PictureError e = loaded.TakeRows(rows); e != PictureError::None) return e;
  return ReadWholePicture(*rows, picture);
}

}  // namespace quillobe
