// libjpeg-turbo behind the row-source interface. libjpeg reports fatal
// errors by calling error_exit, which must not return: it longjmps back to
// the guarded call. No frame between the setjmp and the longjmp owns an
// object with a destructor, so the jump skips nothing that must run.
#include "image/LibJpegDecoder.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "image/JpegScan.h"
#include "image/Parts.h"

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

// A file's bytes, read into memory on a thread of its own while the bands'
// decoders take them as they come; shared by the decoders, which may
// outlive the source that made them.
class ArrivingBytes {
 public:
  explicit ArrivingBytes(size_t size) : bytes_(size) {}
  ~ArrivingBytes() {
    {
      const std::lock_guard lock(mutex_);
      abandoned_ = true;
    }
    if (reading_.joinable()) reading_.join();
  }
  ArrivingBytes(const ArrivingBytes&) = delete;
  ArrivingBytes& operator=(const ArrivingBytes&) = delete;

  // Reads the whole file from its start, on a thread of its own where one
  // starts, else here and now.
  void Fill(std::unique_ptr<InputFile> file) {
    file_ = std::move(file);
    try {
      reading_ = std::thread([this] { Read(); });
    } catch (const std::system_error&) {
      Read();
    }
  }
  const uint8_t* Data() const { return bytes_.data(); }
  size_t Size() const { return bytes_.size(); }
  // Waits for bytes beyond the first `from`; how many are in then (none
  // beyond `from` where the file ends there or could not be read).
  size_t WaitBeyond(size_t from) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return arrived_ > from || ended_; });
    return arrived_;
  }
  // Whether reading the file failed (rather than finding it shorter).
  bool HasFailed() {
    const std::lock_guard lock(mutex_);
    return failed_;
  }

 private:
  void Read() {
    constexpr size_t kReadBytes = size_t{1} << 20;
    bool ok = file_->Seek(0);
    for (size_t at = 0; ok && at < bytes_.size();) {
      const int64_t got = file_->Read(bytes_.data() + at, std::min(kReadBytes, bytes_.size() - at));
      if (got <= 0) {
        // Shorter than it was: the decoders find the end where it stops.
        ok = got == 0;
        break;
      }
      at += static_cast<size_t>(got);
      const std::lock_guard lock(mutex_);
      arrived_ = at;
      changed_.notify_all();
      if (abandoned_) break;
    }
    file_.reset();
    const std::lock_guard lock(mutex_);
    ended_ = true;
    failed_ = !ok;
    changed_.notify_all();
  }

  PixelBuffer bytes_;
  std::unique_ptr<InputFile> file_;  // on the reading thread
  std::thread reading_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_.
  size_t arrived_ = 0;
  bool ended_ = false;
  bool failed_ = false;
  bool abandoned_ = false;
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
  std::vector<int32_t> BandStarts(double rowWork) override;
  bool OpenBands(std::span<const RowBand> bands,
                 std::vector<std::unique_ptr<RowSource>>& readers) override;
  // Passes over the next `rows` rows without making their pixels.
  PictureError Skip(int32_t rows);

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
  PictureError Finish();
  bool BandsPossible();
  int PartsFor();
  int32_t RowsPerBlockRow() const;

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
  bool headerRead_ = false;
  bool started_ = false;
  bool finishing_ = false;
  bool finished_ = false;
  bool cmyk_ = false;
  bool invertedCmyk_ = false;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

// The rows [first, end) of a picture, decoded from the file's bytes in
// memory by a decompressor of their own, which passes over the rows above
// them first. Opened by the first ReadRow, on the thread that reads.
class JpegBand final : public RowSource {
 public:
  JpegBand(std::shared_ptr<ArrivingBytes> bytes, int denominator, int32_t width, int32_t height,
           RowBand band)
      : bytes_(std::move(bytes)),
        denominator_(denominator),
        width_(width),
        height_(height),
        band_(band),
        next_(band.first) {}
  int32_t Width() const override { return width_; }
  int32_t Height() const override { return band_.end - band_.first; }
  PictureError ReadRow(uint8_t* bgr) override {
    if (failure_ != PictureError::None) return failure_;
    if (next_ >= band_.end) return PictureError::Corrupt;
    try {
      if (!rows_) failure_ = Begin();
      if (failure_ == PictureError::None) failure_ = rows_->ReadRow(bgr);
    } catch (const std::bad_alloc&) {
      failure_ = PictureError::TooLarge;
    }
    if (failure_ != PictureError::None || ++next_ == band_.end) rows_.reset();
    return failure_;
  }

 private:
  PictureError Begin() {
    rows_ = std::make_unique<JpegRows>(bytes_);
    if (PictureError e = rows_->Open(); e != PictureError::None) return e;
    // The same file, so the same frame: anything else is damage.
    if (!rows_->ReduceBy(denominator_) || rows_->Width() != width_ || rows_->Height() != height_) {
      return PictureError::Corrupt;
    }
    return band_.first > 0 ? rows_->Skip(band_.first) : PictureError::None;
  }

  std::shared_ptr<ArrivingBytes> bytes_;
  int denominator_;
  int32_t width_, height_;
  RowBand band_;
  int32_t next_;
  std::unique_ptr<JpegRows> rows_;
  PictureError failure_ = PictureError::None;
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
  // are harmless: header oddities, and stray bytes between the segments
  // before the first scan, which many cameras and editors leave and every
  // viewer skips. Scan data left over after the blocks means the codes went
  // out of step with them and the rows are wrong, except for the few bytes
  // some encoders pad a scan's end with.
  const int code = cinfo->err->msg_code;
  JpegRows& self = OwnerOf(cinfo);
  if (code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM) return;
  if (code == JWRN_EXTRANEOUS_DATA &&
      (!self.headerRead_ || cinfo->err->msg_parm.i[0] <= static_cast<int>(kJpegScanPaddingBytes))) {
    return;
  }
  if (self.failure_ == PictureError::None) self.failure_ = PictureError::Corrupt;
  std::longjmp(self.err_.jump, 1);
}

boolean JpegRows::OnFillInput(j_decompress_ptr cinfo) {
  JpegRows& self = OwnerOf(cinfo);
  // Every row is made: a file that stops without its EOI lost nothing.
  static const JOCTET kEoi[] = {0xFF, JPEG_EOI};
  const auto endWithEoi = [&]() -> boolean {
    cinfo->src->next_input_byte = kEoi;
    cinfo->src->bytes_in_buffer = sizeof kEoi;
    return TRUE;
  };
  if (!self.file_) {
    const size_t in = self.bytes_->WaitBeyond(self.filePos_);
    if (in <= self.filePos_) {
      if (self.finishing_ && !self.bytes_->HasFailed()) return endWithEoi();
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
    if (self.finishing_) return endWithEoi();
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

  if (!Guarded([&] { jpeg_read_header(&cinfo_, TRUE); })) {
    // A frame over the caps is what the user is told of, even when the
    // headers after it are damaged or missing (the frame's size is set
    // once its header is read).
    if (cinfo_.image_width != 0 && !PictureSizeAllowed(cinfo_.image_width, cinfo_.image_height)) {
      failure_ = PictureError::TooLarge;
    }
    return Fail();
  }
  headerRead_ = true;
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
  if (cinfo_.output_scanline >= cinfo_.output_height) return Finish();
  return PictureError::None;
}

// Read up to the EOI: damage after the last block (scan data the blocks
// did not use) shows only there. What follows the EOI is not read.
PictureError JpegRows::Finish() {
  finishing_ = true;
  if (!Guarded([&] { (void)jpeg_finish_decompress(&cinfo_); })) return Fail();
  finished_ = true;
  Destroy();
  return PictureError::None;
}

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
// file is decoded whole before its first row in any case. The file is held
// in memory for the bands.
bool JpegRows::BandsPossible() {
  return file_ && !started_ && created_ && !jpeg_has_multiple_scans(&cinfo_) &&
         file_->Size() <=
             kPartsMaxFileBytesPerPixel * uint64_t{cinfo_.image_width} * cinfo_.image_height;
}

// Bands start on whole rows of blocks.
int32_t JpegRows::RowsPerBlockRow() const {
  return std::max(static_cast<int32_t>(cinfo_.max_v_samp_factor * cinfo_.min_DCT_scaled_size), 1);
}

int JpegRows::PartsFor() {
  int parts = chosenParts.load();
  if (parts == 0) {
    if (int64_t{width_} * height_ < kPartsMinPixels) return 1;
    parts = static_cast<int>(std::min<unsigned>(std::thread::hardware_concurrency(), kMaxParts));
  }
  if (!BandsPossible()) return 1;
  return std::clamp(std::min(parts, height_ / RowsPerBlockRow() / 2), 1, kMaxParts);
}

std::vector<int32_t> JpegRows::BandStarts(double rowWork) {
  const int parts = PartsFor();
  if (parts <= 1) return {};
  // Sized so that each band's decoder, running through the data above it
  // and then making its own rows (and doing its caller's work with them),
  // takes about as long as the others.
  const int32_t lines = RowsPerBlockRow();
  const double skipShare = kSkipCost / (1.0 + std::max(rowWork, 0.0));
  std::vector<double> reach(static_cast<size_t>(parts) + 1, 0.0);
  for (size_t k = 1; k < reach.size(); ++k) reach[k] = reach[k - 1] * (1.0 - skipShare) + 1.0;
  std::vector<int32_t> firsts;
  for (int k = 0; k < parts; ++k) {
    const double share = reach[static_cast<size_t>(k)] / reach.back();
    firsts.push_back(static_cast<int32_t>(share * height_ / lines) * lines);
  }
  firsts.erase(std::unique(firsts.begin(), firsts.end()), firsts.end());
  if (firsts.size() <= 1) return {};
  return firsts;
}

bool JpegRows::OpenBands(std::span<const RowBand> bands,
                         std::vector<std::unique_ptr<RowSource>>& readers) {
  if (bands.empty() || !BandsPossible()) return false;
  for (const RowBand band : bands) {
    if (band.first < 0 || band.first >= band.end || band.end > height_) return false;
  }
  std::vector<std::unique_ptr<RowSource>> opened;
  std::shared_ptr<ArrivingBytes> bytes;
  try {
    bytes = std::make_shared<ArrivingBytes>(static_cast<size_t>(file_->Size()));
    for (const RowBand band : bands) {
      opened.push_back(std::make_unique<JpegBand>(bytes, denominator_, width_, height_, band));
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  Destroy();
  bytes->Fill(std::move(file_));
  readers = std::move(opened);
  return true;
}

PictureError JpegRows::ReadInto(Picture& picture, RowsInPlace* inPlace) {
  const std::vector<int32_t> firsts = BandStarts(0.0);
  const int32_t lines = firsts.empty() ? 1 : RowsPerBlockRow();
  std::vector<RowBand> bands;
  for (size_t k = 0; k < firsts.size(); ++k) {
    bands.push_back({firsts[k], k + 1 < firsts.size() ? firsts[k + 1] : height_});
  }
  std::vector<std::unique_ptr<RowSource>> readers;
  if (bands.empty() || !OpenBands(bands, readers)) return RowSource::ReadInto(picture, inPlace);
  if (inPlace != nullptr) inPlace->SetParts(firsts);

  std::vector<PictureError> errors(bands.size(), PictureError::None);
  std::atomic<bool> stop{false};
  auto decode = [&](size_t part) {
    const RowBand band = bands[part];
    PictureError e = PictureError::None;
    for (int32_t y = band.first; e == PictureError::None && y < band.end && !stop; ++y) {
      e = readers[part]->ReadRow(picture.Row(y));
      if (e == PictureError::None && inPlace != nullptr &&
          ((y + 1) % lines == 0 || y + 1 == band.end)) {
        inPlace->Filled(part, y + 1);
      }
    }
    readers[part].reset();
    if (e != PictureError::None) stop = true;
    errors[part] = e;
  };
  // The caller's thread decodes the top band.
  RunParts(bands.size(), true, decode);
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
