// libjpeg-turbo behind the row-source interface. libjpeg reports fatal
// errors by calling error_exit, which must not return: it longjmps back to
// the guarded call. No frame between the setjmp and the longjmp owns an
// object with a destructor, so the jump skips nothing that must run.
#include "platform/linux/LibJpegDecoder.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace quillobe {
namespace {

constexpr size_t kChunkBytes = size_t{64} * 1024;

class JpegRows final : public RowSource {
 public:
  explicit JpegRows(std::unique_ptr<InputFile> file) : file_(std::move(file)) {}
  ~JpegRows() override { Destroy(); }
  JpegRows(const JpegRows&) = delete;
  JpegRows& operator=(const JpegRows&) = delete;

  PictureError Open();
  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }
  PictureError ReadRow(uint8_t* bgr) override;
  bool ReduceBy(int denominator) override;

 private:
  // libjpeg hands back only the pointers it was given; these structs start
  // with the libjpeg struct so the callbacks can find their way back.
  struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    JpegRows* owner;
  };
  struct SourceManager {
    jpeg_source_mgr pub;
    JpegRows* owner;
  };

  static JpegRows& OwnerOf(j_common_ptr cinfo) {
    return *reinterpret_cast<ErrorManager*>(cinfo->err)->owner;
  }
  static JpegRows& OwnerOf(j_decompress_ptr cinfo) {
    return *reinterpret_cast<SourceManager*>(cinfo->src)->owner;
  }
  [[noreturn]] static void OnErrorExit(j_common_ptr cinfo);
  static void OnMessage(j_common_ptr cinfo, int level);
  static void OnOutputMessage(j_common_ptr) {}
  static void OnInitSource(j_decompress_ptr) {}
  static boolean OnFillInput(j_decompress_ptr cinfo);
  static void OnSkipInput(j_decompress_ptr cinfo, long count);
  static void OnTermSource(j_decompress_ptr) {}

  // Runs one libjpeg call; false when it failed (failure_ says why).
  template <class Call>
  bool Guarded(Call&& call);
  PictureError Fail();
  void Destroy();
  void ConvertCmykRow(uint8_t* bgr) const;

  std::unique_ptr<InputFile> file_;
  std::vector<uint8_t> buffer_;
  std::vector<uint8_t> cmykRow_;
  jpeg_decompress_struct cinfo_{};
  ErrorManager err_{};
  SourceManager src_{};
  uint64_t filePos_ = 0;  // bytes of the file taken into buffer_ so far
  PictureError failure_ = PictureError::None;
  bool created_ = false;
  bool started_ = false;
  bool finished_ = false;
  bool cmyk_ = false;
  bool invertedCmyk_ = false;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

PictureError ErrorForMessage(int code) {
  switch (code) {
    case JERR_BAD_PRECISION:
    case JERR_CONVERSION_NOTIMPL:
    case JERR_NOTIMPL:
    case JERR_NOT_COMPILED:
      return PictureError::Unsupported;
    case JERR_IMAGE_TOO_BIG:
    case JERR_OUT_OF_MEMORY:
      return PictureError::TooLarge;
    default:
      return PictureError::Corrupt;
  }
}

void JpegRows::OnErrorExit(j_common_ptr cinfo) {
  JpegRows& self = OwnerOf(cinfo);
  if (self.failure_ == PictureError::None) self.failure_ = ErrorForMessage(cinfo->err->msg_code);
  std::longjmp(self.err_.jump, 1);
}

void JpegRows::OnMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  // A warning means libjpeg met damaged data and is guessing; only these
  // are harmless: header oddities, and stray bytes between segments that
  // many cameras and editors leave and every viewer skips.
  const int code = cinfo->err->msg_code;
  if (code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM || code == JWRN_EXTRANEOUS_DATA) return;
  JpegRows& self = OwnerOf(cinfo);
  if (self.failure_ == PictureError::None) self.failure_ = PictureError::Corrupt;
  std::longjmp(self.err_.jump, 1);
}

boolean JpegRows::OnFillInput(j_decompress_ptr cinfo) {
  JpegRows& self = OwnerOf(cinfo);
  const int64_t got = self.file_->Read(self.buffer_.data(), self.buffer_.size());
  if (got < 0) {
    self.failure_ = PictureError::ReadFailed;
    ERREXIT(cinfo, JERR_FILE_READ);
  }
  if (got == 0) {
    // Well-formed data ends with EOI before the file ends.
    self.failure_ = PictureError::Corrupt;
    ERREXIT(cinfo, JERR_INPUT_EOF);
  }
  self.filePos_ += static_cast<uint64_t>(got);
  cinfo->src->next_input_byte = self.buffer_.data();
  cinfo->src->bytes_in_buffer = static_cast<size_t>(got);
  return TRUE;
}

void JpegRows::OnSkipInput(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr& src = *cinfo->src;
  const auto n = static_cast<uint64_t>(count);
  if (n <= src.bytes_in_buffer) {
    src.next_input_byte += n;
    src.bytes_in_buffer -= static_cast<size_t>(n);
    return;
  }
  JpegRows& self = OwnerOf(cinfo);
  const uint64_t target = self.filePos_ + (n - src.bytes_in_buffer);
  src.next_input_byte = nullptr;
  src.bytes_in_buffer = 0;
  if (target > self.file_->Size() || !self.file_->Seek(target)) {
    self.failure_ = PictureError::Corrupt;
    ERREXIT(cinfo, JERR_INPUT_EOF);
  }
  self.filePos_ = target;
}

template <class Call>
bool JpegRows::Guarded(Call&& call) {
  if (setjmp(err_.jump) != 0) return false;
  call();
  return true;
}

PictureError JpegRows::Fail() {
  if (failure_ == PictureError::None) failure_ = PictureError::Corrupt;
  Destroy();
  return failure_;
}

void JpegRows::Destroy() {
  if (!created_) return;
  created_ = false;
  jpeg_destroy_decompress(&cinfo_);
}

PictureError JpegRows::Open() {
  buffer_.resize(kChunkBytes);
  const int64_t got = file_->Read(buffer_.data(), buffer_.size());
  if (got < 0) return PictureError::ReadFailed;
  if (got < 2 || buffer_[0] != 0xFF || buffer_[1] != 0xD8) return PictureError::NotAPicture;
  filePos_ = static_cast<uint64_t>(got);

  cinfo_.err = jpeg_std_error(&err_.pub);
  err_.pub.error_exit = OnErrorExit;
  err_.pub.emit_message = OnMessage;
  err_.pub.output_message = OnOutputMessage;
  err_.owner = this;
  if (!Guarded([&] { jpeg_create_decompress(&cinfo_); })) return failure_;
  created_ = true;

  src_.pub.init_source = OnInitSource;
  src_.pub.fill_input_buffer = OnFillInput;
  src_.pub.skip_input_data = OnSkipInput;
  src_.pub.resync_to_restart = jpeg_resync_to_restart;
  src_.pub.term_source = OnTermSource;
  src_.pub.next_input_byte = buffer_.data();
  src_.pub.bytes_in_buffer = static_cast<size_t>(got);
  src_.owner = this;
  cinfo_.src = &src_.pub;

  if (!Guarded([&] { jpeg_read_header(&cinfo_, TRUE); })) return Fail();
  if (!PictureSizeAllowed(cinfo_.image_width, cinfo_.image_height)) {
    failure_ = PictureError::TooLarge;
    return Fail();
  }
  switch (cinfo_.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
      cinfo_.out_color_space = JCS_EXT_BGR;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      // libjpeg turns YCCK into CMYK; CMYK into BGR is ours.
      cinfo_.out_color_space = JCS_CMYK;
      cmyk_ = true;
      // Adobe's files, the usual CMYK JPEGs, store the inks inverted.
      invertedCmyk_ = cinfo_.saw_Adobe_marker != 0;
      break;
    default:
      failure_ = PictureError::Unsupported;
      return Fail();
  }
  return ReduceBy(1) ? PictureError::None : Fail();
}

bool JpegRows::ReduceBy(int denominator) {
  if (!created_ || started_) return false;
  if (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8) return false;
  cinfo_.scale_num = 1;
  cinfo_.scale_denom = static_cast<unsigned>(denominator);
  if (!Guarded([&] { jpeg_calc_output_dimensions(&cinfo_); })) {
    Fail();
    return false;
  }
  width_ = static_cast<int32_t>(cinfo_.output_width);
  height_ = static_cast<int32_t>(cinfo_.output_height);
  return true;
}

void JpegRows::ConvertCmykRow(uint8_t* bgr) const {
  const uint8_t* p = cmykRow_.data();
  for (int32_t x = 0; x < width_; ++x, p += 4, bgr += 3) {
    unsigned c = p[0], m = p[1], y = p[2], k = p[3];
    if (!invertedCmyk_) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    // Inverted inks: red = (1 - C)(1 - K) = c * k, and so on.
    bgr[0] = static_cast<uint8_t>((y * k + 127) / 255);
    bgr[1] = static_cast<uint8_t>((m * k + 127) / 255);
    bgr[2] = static_cast<uint8_t>((c * k + 127) / 255);
  }
}

PictureError JpegRows::ReadRow(uint8_t* bgr) {
  if (failure_ != PictureError::None) return failure_;
  if (finished_ || !created_) return PictureError::Corrupt;
  if (!started_) {
    if (!Guarded([&] { jpeg_start_decompress(&cinfo_); })) return Fail();
    started_ = true;
    if (static_cast<int32_t>(cinfo_.output_width) != width_ ||
        static_cast<int32_t>(cinfo_.output_height) != height_) {
      return Fail();
    }
    if (cmyk_) cmykRow_.resize(static_cast<size_t>(width_) * 4);
  }
  JSAMPROW row = cmyk_ ? cmykRow_.data() : bgr;
  JDIMENSION got = 0;
  if (!Guarded([&] { got = jpeg_read_scanlines(&cinfo_, &row, 1); }) || got != 1) return Fail();
  if (cmyk_) ConvertCmykRow(bgr);
  if (cinfo_.output_scanline >= cinfo_.output_height) {
    // Everything after the last row (trailing markers, padding) is of no
    // use to us, so the stream is dropped rather than finished.
    finished_ = true;
    Destroy();
  }
  return PictureError::None;
}

}  // namespace

PictureError LibJpegDecoder::Open(std::unique_ptr<InputFile> file,
                                  std::unique_ptr<RowSource>& rows) {
  if (!file) return PictureError::NotFound;
  auto jpeg = std::make_unique<JpegRows>(std::move(file));
  if (PictureError e = jpeg->Open(); e != PictureError::None) return e;
  rows = std::move(jpeg);
  return PictureError::None;
}

}  // namespace quillobe
