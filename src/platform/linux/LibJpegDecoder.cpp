// libjpeg-turbo behind the row-source interface. libjpeg reports fatal
// errors by calling error_exit, which must not return: it longjmps back to
// the guarded call. No frame between the setjmp and the longjmp owns an
// object with a destructor, so the jump skips nothing that must run.
#include "platform/linux/LibJpegDecoder.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace quillobe {
namespace {

constexpr size_t kChunkBytes = size_t{64} * 1024;

// A large picture is decoded in bands at once, each by a decoder of its
// own over the file's bytes in memory: one that starts lower down first
// runs through the compressed data above its band without making pixels,
// which takes about half the time of decoding it.
constexpr int64_t kPartsMinPixels = int64_t{1} << 21;
// The file is held in memory for the bands: not one far larger than its
// pixels (a JPEG takes well under three bytes a pixel).
constexpr uint64_t kPartsMaxFileBytesPerPixel = 3;
constexpr int kMaxParts = 4;
constexpr double kSkipCost = 0.4;
std::atomic<int> chosenParts{0};

// A file's bytes, read into memory on one thread while the bands' decoders
// take them as they come.
class ArrivingBytes {
 public:
  explicit ArrivingBytes(size_t size) : bytes_(size) {}
  uint8_t* Data() { return bytes_.data(); }
  size_t Size() const { return bytes_.size(); }
  // The first `count` bytes are in.
  void Arrived(size_t count) {
    const std::lock_guard lock(mutex_);
    arrived_ = count;
    changed_.notify_all();
  }
  // No more will come.
  void Failed() {
    const std::lock_guard lock(mutex_);
    failed_ = true;
    changed_.notify_all();
  }
  // Waits for bytes beyond the first `from`; how many are in then (none
  // beyond `from` at the end of the file or after a failed read).
  size_t WaitBeyond(size_t from) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return arrived_ > from || arrived_ == bytes_.size() || failed_; });
    return arrived_;
  }
  bool HasFailed() {
    const std::lock_guard lock(mutex_);
    return failed_;
  }

 private:
  PixelBuffer bytes_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t arrived_ = 0;
  bool failed_ = false;
};

class JpegRows final : public RowSource {
 public:
  explicit JpegRows(std::unique_ptr<InputFile> file) : file_(std::move(file)) {}
  // A decoder of one band, over the whole file's bytes.
  explicit JpegRows(std::shared_ptr<ArrivingBytes> bytes) : bytes_(std::move(bytes)) {}
  ~JpegRows() override { Destroy(); }
  JpegRows(const JpegRows&) = delete;
  JpegRows& operator=(const JpegRows&) = delete;

  PictureError Open();
  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }
  PictureError ReadRow(uint8_t* bgr) override;
  bool ReduceBy(int denominator) override;
  PictureError ReadInto(Picture& picture, RowsInPlace* inPlace) override;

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
  PictureError Start();
  PictureError Skip(int32_t rows);
  int PartsFor();
  PictureError ReadParts(Picture& picture, RowsInPlace* inPlace, int parts);

  std::unique_ptr<InputFile> file_;  // null when reading bytes_
  std::shared_ptr<ArrivingBytes> bytes_;
  int denominator_ = 1;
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
  if (!self.file_) {
    const size_t in = self.bytes_->WaitBeyond(self.filePos_);
    if (in <= self.filePos_) {
      self.failure_ = self.bytes_->HasFailed() ? PictureError::ReadFailed : PictureError::Corrupt;
      ERREXIT(cinfo, JERR_INPUT_EOF);
    }
    cinfo->src->next_input_byte = self.bytes_->Data() + self.filePos_;
    cinfo->src->bytes_in_buffer = in - self.filePos_;
    self.filePos_ = in;
    return TRUE;
  }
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
  if (!self.file_) {
    // The next fill waits for the bytes from there.
    if (target > self.bytes_->Size()) {
      self.failure_ = PictureError::Corrupt;
      ERREXIT(cinfo, JERR_INPUT_EOF);
    }
    self.filePos_ = target;
    return;
  }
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
  const uint8_t* first = nullptr;
  int64_t got = 0;
  if (file_) {
    buffer_.resize(kChunkBytes);
    got = file_->Read(buffer_.data(), buffer_.size());
    first = buffer_.data();
  } else {
    got = static_cast<int64_t>(bytes_->WaitBeyond(0));
    first = bytes_->Data();
    if (got == 0 && bytes_->HasFailed()) return PictureError::ReadFailed;
  }
  if (got < 0) return PictureError::ReadFailed;
  if (got < 2 || first[0] != 0xFF || first[1] != 0xD8) return PictureError::NotAPicture;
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
  src_.pub.next_input_byte = first;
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
  denominator_ = denominator;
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

PictureError JpegRows::Start() {
  if (!Guarded([&] { jpeg_start_decompress(&cinfo_); })) return Fail();
  started_ = true;
  if (static_cast<int32_t>(cinfo_.output_width) != width_ ||
      static_cast<int32_t>(cinfo_.output_height) != height_) {
    return Fail();
  }
  if (cmyk_) cmykRow_.resize(static_cast<size_t>(width_) * 4);
  return PictureError::None;
}

PictureError JpegRows::ReadRow(uint8_t* bgr) {
  if (failure_ != PictureError::None) return failure_;
  if (finished_ || !created_) return PictureError::Corrupt;
  if (!started_) {
    if (PictureError e = Start(); e != PictureError::None) return e;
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

// Passes over the next `rows` rows without making their pixels.
PictureError JpegRows::Skip(int32_t rows) {
  if (failure_ != PictureError::None) return failure_;
  if (!created_ || started_ || rows <= 0 || rows >= height_) return PictureError::Corrupt;
  if (PictureError e = Start(); e != PictureError::None) return e;
  JDIMENSION skipped = 0;
  if (!Guarded([&] { skipped = jpeg_skip_scanlines(&cinfo_, static_cast<JDIMENSION>(rows)); }) ||
      skipped != static_cast<JDIMENSION>(rows)) {
    return Fail();
  }
  return PictureError::None;
}

// A single scan can be entered part way down; a progressive or multi-scan
// file is decoded whole before its first row in any case.
int JpegRows::PartsFor() {
  int parts = chosenParts.load();
  if (parts == 0) {
    if (int64_t{width_} * height_ < kPartsMinPixels) return 1;
    parts = static_cast<int>(std::min<unsigned>(std::thread::hardware_concurrency(), kMaxParts));
  }
  if (!file_ || started_ || !created_ || jpeg_has_multiple_scans(&cinfo_) ||
      file_->Size() >
          kPartsMaxFileBytesPerPixel * uint64_t{cinfo_.image_width} * cinfo_.image_height) {
    return 1;
  }
  const int lines = static_cast<int>(cinfo_.max_v_samp_factor * cinfo_.min_DCT_scaled_size);
  return std::clamp(std::min(parts, height_ / std::max(lines, 1) / 2), 1, kMaxParts);
}

PictureError JpegRows::ReadInto(Picture& picture, RowsInPlace* inPlace) {
  const int parts = PartsFor();
  if (parts <= 1) return RowSource::ReadInto(picture, inPlace);
  return ReadParts(picture, inPlace, parts);
}

PictureError JpegRows::ReadParts(Picture& picture, RowsInPlace* inPlace, int parts) {
  // The whole file, for every band's decoder, read as they start.
  std::shared_ptr<ArrivingBytes> bytes;
  try {
    bytes = std::make_shared<ArrivingBytes>(static_cast<size_t>(file_->Size()));
  } catch (const std::bad_alloc&) {
    return RowSource::ReadInto(picture, inPlace);
  }
  if (!file_->Seek(0)) return PictureError::ReadFailed;
  // Bands of whole rows of blocks, sized so that each band's decoder,
  // running through the data above it and then making its own rows, takes
  // about as long as the others.
  const int32_t lines = static_cast<int32_t>(cinfo_.max_v_samp_factor * cinfo_.min_DCT_scaled_size);
  std::unique_ptr<InputFile> file = std::move(file_);
  Destroy();
  std::vector<double> reach(static_cast<size_t>(parts) + 1, 0.0);
  for (size_t k = 1; k < reach.size(); ++k) reach[k] = reach[k - 1] * (1.0 - kSkipCost) + 1.0;
  std::vector<int32_t> firsts;
  for (int k = 0; k < parts; ++k) {
    const double share = reach[static_cast<size_t>(k)] / reach.back();
    firsts.push_back(static_cast<int32_t>(share * height_ / lines) * lines);
  }
  firsts.erase(std::unique(firsts.begin(), firsts.end()), firsts.end());
  if (inPlace != nullptr) inPlace->SetParts(firsts);

  std::vector<PictureError> errors(firsts.size(), PictureError::None);
  std::atomic<bool> stop{false};
  const int denominator = denominator_;
  auto decodePart = [&](size_t part) {
    const int32_t first = firsts[part];
    const int32_t end = part + 1 < firsts.size() ? firsts[part + 1] : height_;
    JpegRows rows(bytes);
    PictureError e = rows.Open();
    if (e == PictureError::None &&
        (!rows.ReduceBy(denominator) || rows.Width() != width_ || rows.Height() != height_)) {
      e = PictureError::Corrupt;
    }
    if (e == PictureError::None && first > 0) e = rows.Skip(first);
    for (int32_t y = first; e == PictureError::None && y < end && !stop; ++y) {
      e = rows.ReadRow(picture.Row(y));
      if (e == PictureError::None && inPlace != nullptr && ((y + 1) % lines == 0 || y + 1 == end)) {
        inPlace->Filled(part, y + 1);
      }
    }
    return e;
  };
  auto decode = [&](size_t part) {
    PictureError e = PictureError::None;
    try {
      e = decodePart(part);
    } catch (const std::bad_alloc&) {
      e = PictureError::TooLarge;
    }
    if (e != PictureError::None) stop = true;
    errors[part] = e;
  };
  std::vector<std::thread> helpers;
  size_t onHelpers = 0;
  for (; onHelpers < firsts.size(); ++onHelpers) {
    try {
      helpers.emplace_back(decode, onHelpers);
    } catch (const std::system_error&) {
      break;
    }
  }
  constexpr size_t kReadBytes = size_t{1} << 20;
  PictureError readError = PictureError::None;
  for (size_t at = 0; at < bytes->Size();) {
    const int64_t got = file->Read(bytes->Data() + at, std::min(kReadBytes, bytes->Size() - at));
    if (got <= 0) {
      // Shorter than it was: the decoders find the end where it stops.
      readError = got < 0 ? PictureError::ReadFailed : PictureError::None;
      bytes->Failed();
      break;
    }
    at += static_cast<size_t>(got);
    bytes->Arrived(at);
  }
  for (size_t part = onHelpers; part < firsts.size(); ++part) decode(part);
  for (std::thread& helper : helpers) helper.join();
  if (readError != PictureError::None) return readError;
  for (PictureError e : errors) {
    if (e != PictureError::None) return e;
  }
  return PictureError::None;
}

}  // namespace

void UseJpegDecodeParts(int parts) { chosenParts = std::clamp(parts, 0, kMaxParts); }

PictureError LibJpegDecoder::Open(std::unique_ptr<InputFile> file,
                                  std::unique_ptr<RowSource>& rows) {
  if (!file) return PictureError::NotFound;
  auto jpeg = std::make_unique<JpegRows>(std::move(file));
  if (PictureError e = jpeg->Open(); e != PictureError::None) return e;
  rows = std::move(jpeg);
  return PictureError::None;
}

}  // namespace quillobe
