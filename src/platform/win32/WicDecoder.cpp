// The Windows host's pictures: JPEG through the libjpeg-turbo decoder both
// builds share, everything else through Windows Imaging Component (TIFF, and
// HEIC or AVIF where the system has a codec). WIC reads through an IStream
// over the host's InputFile, the size is checked against the caps
// before any pixel is copied, and rows are converted to 24-bit BGR one band
// at a time so only the decoder itself holds the whole picture.
#include "platform/win32/WicDecoder.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <vector>

#include "image/LibJpegDecoder.h"
#include "platform/win32/WinApi.h"
// After windows.h; defines the GUIDs of wincodec.h in this file.
#include <initguid.h>
#include <wincodec.h>

namespace quillobe::win32 {
namespace {

// MinGW's wincodec.h leaves this interface out.
MIDL_INTERFACE("3B16811B-6A43-4ec9-B713-3D5A0C13B940")
IWICBitmapSourceTransform : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE CopyPixels(
      const WICRect* rect, UINT width, UINT height, WICPixelFormatGUID* format,
      WICBitmapTransformOptions transform, UINT stride, UINT bufferSize, BYTE* buffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClosestSize(UINT * width, UINT * height) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClosestPixelFormat(WICPixelFormatGUID * format) = 0;
  virtual HRESULT STDMETHODCALLTYPE DoesSupportTransform(WICBitmapTransformOptions transform,
                                                         BOOL * supported) = 0;
};
// The identifier of the declaration above as a plain value, for ReduceBy to hand to
// QueryInterface.
constexpr IID kIidSourceTransform = {
    0x3b16811b, 0x6a43, 0x4ec9, {0xb7, 0x13, 0x3d, 0x5a, 0x0c, 0x13, 0xb9, 0x40}};

// Rows converted per CopyPixels call: fewer calls into the codec without
// holding more than a strip of the picture here.
constexpr int32_t kBandRows = 16;

// An owning COM pointer, just enough for this file.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { Reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  // A move passes the one reference along without AddRef or Release; the source is left null so
  // that its destructor releases nothing.
  ComPtr(ComPtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      Reset();
      p_ = other.p_;
      other.p_ = nullptr;
    }
    return *this;
  }
  T* operator->() const { return p_; }
  T* Get() const { return p_; }
  // For out-parameters: whatever was held is released first, since the callee overwrites the
  // pointer, and the reference the callee returns is then owned here.
  T** Put() {
    Reset();
    return &p_;
  }
  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// A read-only IStream over an InputFile; remembers whether a read failed so a
// failed decode can be told apart from a damaged file.
class InputFileStream final : public IStream {
 public:
  explicit InputFileStream(std::unique_ptr<InputFile> file) : file_(std::move(file)) {}
  InputFileStream(const InputFileStream&) = delete;
  InputFileStream& operator=(const InputFileStream&) = delete;

  bool ReadFailed() const { return readFailed_; }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISequentialStream) ||
        IsEqualIID(iid, IID_IStream)) {
      *out = static_cast<IStream*>(this);
      // By COM's rules a pointer handed out carries its own reference, which the receiver
      // releases.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the object may be gone by the return.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // ISequentialStream
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG n, ULONG* got) override {
    // The file may return fewer bytes than asked, so the loop goes on until n bytes, the end (0)
    // or an error (negative). Asked for 100 bytes with 60 left, it reports 60 and returns S_FALSE,
    // which is how a stream signals a short read without failing.
    ULONG total = 0;
    while (total < n) {
      const int64_t count = file_->Read(static_cast<char*>(buffer) + total, n - total);
      if (count < 0) {
        readFailed_ = true;
        if (got) *got = total;
        return STG_E_READFAULT;
      }
      if (count == 0) break;
      total += static_cast<ULONG>(count);
      position_ += static_cast<uint64_t>(count);
    }
    if (got) *got = total;
    return total == n ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override {
    return STG_E_ACCESSDENIED;
  }

  // IStream
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* to) override {
    int64_t base = 0;
    switch (origin) {
      case STREAM_SEEK_SET:
        base = 0;
        break;
      case STREAM_SEEK_CUR:
        base = static_cast<int64_t>(position_);
        break;
      case STREAM_SEEK_END:
        base = static_cast<int64_t>(file_->Size());
        break;
      default:
        return STG_E_INVALIDFUNCTION;
    }
    // The base is not negative, so only a forward move can overflow, and that is tested before the
    // sum is formed. A move to before the start is refused: from position 100, a move of -150
    // gives -50.
    if ((move.QuadPart > 0 && base > LLONG_MAX - move.QuadPart) || base + move.QuadPart < 0) {
      return STG_E_INVALIDFUNCTION;
    }
    const uint64_t target = static_cast<uint64_t>(base + move.QuadPart);
    // The host's files seek only within themselves; past the end reads
    // nothing anyway.
    if (!file_->Seek(std::min(target, file_->Size()))) {
      readFailed_ = true;
      return STG_E_SEEKERROR;
    }
    // The position is clamped like the file's own: in a file of 1000 bytes a seek to 1500 lands
    // on, and reports, 1000. The two must agree, as STREAM_SEEK_CUR counts from this field.
    position_ = std::min(target, file_->Size());
    if (to) to->QuadPart = position_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                   ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  // Writes are refused, so there is never anything to commit and success is the true answer.
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    // Clearing the record also leaves its name pointer null, so the caller has no string to free,
    // whatever the flag said.
    std::memset(stat, 0, sizeof *stat);
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = file_->Size();
    stat->grfMode = STGM_READ;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  virtual ~InputFileStream() = default;  // only Release deletes

  // Starts at one for the creator: WicDecoder::Open gives that reference up once Decode has
  // returned, and a WicRowSource takes its own.
  std::atomic<ULONG> refs_{1};
  std::unique_ptr<InputFile> file_;
  uint64_t position_ = 0;
  // Once set it stays set, so every later error of this stream is reported as a failed read.
  bool readFailed_ = false;
};

// The stream's own record comes before the codec's code: whatever a codec makes of a failed read,
// the caller hears ReadFailed. Codes not listed here count as a damaged picture.
PictureError ErrorFor(HRESULT hr, const InputFileStream& stream) {
  if (stream.ReadFailed()) return PictureError::ReadFailed;
  switch (hr) {
    case WINCODEC_ERR_COMPONENTNOTFOUND:
    case WINCODEC_ERR_UNKNOWNIMAGEFORMAT:
      return PictureError::NotAPicture;
    case WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT:
    case WINCODEC_ERR_UNSUPPORTEDOPERATION:
      return PictureError::Unsupported;
    case E_OUTOFMEMORY:
    case WINCODEC_ERR_IMAGESIZEOUTOFRANGE:
      return PictureError::TooLarge;
    default:
      return PictureError::Corrupt;
  }
}

uint32_t BigEndian16(const uint8_t* p) { return static_cast<uint32_t>(p[0] << 8 | p[1]); }
// The bytes 00 00 07 80 give 0 << 16 | 0x0780, which is 1920.
uint32_t BigEndian32(const uint8_t* p) { return BigEndian16(p) << 16 | BigEndian16(p + 2); }

// All or nothing: an end of file before n bytes is a failure just as an error is. It moves the
// file's position, so callers must seek back to 0 before they pass the file on.
bool ReadAt(InputFile& file, uint64_t offset, uint8_t* buffer, size_t n) {
  if (!file.Seek(offset)) return false;
  size_t got = 0;
  while (got < n) {
    const int64_t count = file.Read(buffer + got, n - got);
    if (count <= 0) return false;
    got += static_cast<size_t>(count);
  }
  return true;
}

// Some decoders (Wine's among them) decode the whole picture as soon as they
// are created, so the caps are checked on the declared size first, for the
// formats whose headers say it plainly.
bool DeclaredSizeAllowed(InputFile& file) {
  // 26 bytes reach just past the farthest field read below, the BMP height at offsets 22 to 25.
  uint8_t head[26] = {};
  // A shorter file is read only as far as it goes; each format test below requires the `n` that
  // its fields need.
  const size_t n = file.Size() < sizeof head ? static_cast<size_t>(file.Size()) : sizeof head;
  if (!ReadAt(file, 0, head, n)) return true;  // WIC reports what it finds
  uint32_t width = 0, height = 0;
  if (n >= 24 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) {
    // The 8-byte signature is followed by the IHDR chunk's length and type, 4 bytes each, so width
    // and height stand at 16 and 20.
    width = BigEndian32(head + 16);
    height = BigEndian32(head + 20);
  } else if (n >= 10 &&
             (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0)) {
    // Little-endian, unlike PNG: the bytes 80 07 give 0x0780, or 1920.
    width = static_cast<uint32_t>(head[6] | head[7] << 8);
    height = static_cast<uint32_t>(head[8] | head[9] << 8);
  } else if (n >= 26 && head[0] == 'B' && head[1] == 'M') {
    // Signed, because a BMP stored top-down has a negative height. The top byte is made unsigned
    // before its shift, as 0x80 << 24 would not fit an int.
    const auto le32 = [&](int i) {
      return static_cast<int32_t>(static_cast<uint32_t>(head[i]) | head[i + 1] << 8 |
                                  head[i + 2] << 16 | static_cast<uint32_t>(head[i + 3]) << 24);
    };
    if (le32(14) < 40) return true;  // an OS/2 header: 16-bit sizes, within the caps
    // Held in 64 bits so that the height can be negated below even when it is -2147483648.
    const int64_t w = le32(18), h = le32(22);
    if (w <= 0 || h == 0) return true;
    return PictureSizeAllowed(w, h < 0 ? -h : h);
  } else {
    return true;
  }
  // No size is for WIC to judge; its own size is checked again before any
  // pixel is copied.
  if (width == 0 || height == 0) return true;
  return PictureSizeAllowed(width, height);
}

// Hands out 24-bit BGR rows from top to bottom out of a small band buffer, which ReadRow refills
// through FillBand. The pixels come from the format converter, or straight from the codec once
// ReduceBy has succeeded.
class WicRowSource final : public RowSource {
 public:
  WicRowSource(ComPtr<IWICBitmapDecoder> decoder, ComPtr<IWICBitmapFrameDecode> frame,
               ComPtr<IWICBitmapSource> converted, InputFileStream* stream, int32_t width,
               int32_t height)
      : decoder_(std::move(decoder)),
        frame_(std::move(frame)),
        converted_(std::move(converted)),
        stream_(stream),
        width_(width),
        height_(height) {
    // The source outlives Decode, after which Open drops the creator's reference, so it needs one
    // of its own.
    stream_->AddRef();
  }
  ~WicRowSource() override {
    // Released by hand, users before what they read from: members are destroyed only after this
    // body, which would put them after the stream's release.
    converted_.Reset();
    transform_.Reset();
    frame_.Reset();
    decoder_.Reset();
    stream_->Release();
  }
  WicRowSource(const WicRowSource&) = delete;
  WicRowSource& operator=(const WicRowSource&) = delete;

  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }

  // Works once, and only before the first row is read, since it changes the size and origin of all
  // rows. Members change only after every check has passed, so after a refusal the source still
  // delivers the full picture.
  bool ReduceBy(int denominator) override {
    if (nextRow_ != 0 || transform_ || (denominator != 2 && denominator != 4 && denominator != 8)) {
      return false;
    }
    ComPtr<IWICBitmapSourceTransform> transform;
    if (FAILED(frame_->QueryInterface(kIidSourceTransform,
                                      reinterpret_cast<void**>(transform.Put())))) {
      return false;
    }
    // Rounded up, so a partial block at the edge still gets a pixel: 1001 wide reduced by 8 is
    // (1001 + 7) / 8 = 126.
    const UINT wantW = static_cast<UINT>((width_ + denominator - 1) / denominator);
    const UINT wantH = static_cast<UINT>((height_ + denominator - 1) / denominator);
    UINT w = wantW, h = wantH;
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    BOOL rotate0 = FALSE;
    // The codec overwrites the size and format with the nearest it can do, so both are compared
    // with what was asked. BGR is required because FillBand copies the transform's output without
    // the converter, and the unrotated copy because that is what FillBand requests.
    if (FAILED(transform->GetClosestSize(&w, &h)) || w != wantW || h != wantH ||
        FAILED(transform->GetClosestPixelFormat(&format)) ||
        !IsEqualGUID(format, GUID_WICPixelFormat24bppBGR) ||
        FAILED(transform->DoesSupportTransform(WICBitmapTransformRotate0, &rotate0)) || !rotate0) {
      return false;
    }
    transform_ = std::move(transform);
    width_ = static_cast<int32_t>(wantW);
    height_ = static_cast<int32_t>(wantH);
    return true;
  }

  // Writes Width() * 3 bytes with no padding. The first error is kept and returned by every later
  // call; reading past the last row counts as such an error.
  PictureError ReadRow(uint8_t* bgr) override {
    if (error_ != PictureError::None) return error_;
    if (nextRow_ >= height_) return error_ = PictureError::Corrupt;
    // The empty band at the start (0 >= 0 + 0) makes the first call fill it. A picture of 40 rows
    // is fetched in bands starting at 0, 16 and 32, the last with 8 rows.
    if (nextRow_ >= bandTop_ + bandRows_) {
      if (PictureError e = FillBand(); e != PictureError::None) return error_ = e;
    }
    const size_t stride = static_cast<size_t>(width_) * 3;
    // Row 18 in the band starting at 16 lies two strides into the buffer.
    std::memcpy(bgr, band_.data() + stride * static_cast<size_t>(nextRow_ - bandTop_), stride);
    ++nextRow_;
    return PictureError::None;
  }

 private:
  PictureError FillBand() {
    const size_t stride = static_cast<size_t>(width_) * 3;
    // Keeps the stride and the size of a full band within the UINT that CopyPixels takes, so the
    // casts below lose nothing.
    if (stride > UINT_MAX / kBandRows) return PictureError::TooLarge;
    const int32_t rows = std::min(kBandRows, height_ - nextRow_);
    band_.resize(stride * static_cast<size_t>(rows));
    // After a reduction both the row and the width are in reduced pixels, matching the picture
    // size passed to the transform.
    const WICRect rect{0, nextRow_, width_, rows};
    HRESULT hr;
    if (transform_) {
      WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
      hr = transform_->CopyPixels(&rect, static_cast<UINT>(width_), static_cast<UINT>(height_),
                                  &format, WICBitmapTransformRotate0, static_cast<UINT>(stride),
                                  static_cast<UINT>(band_.size()), band_.data());
    } else {
      hr = converted_->CopyPixels(&rect, static_cast<UINT>(stride), static_cast<UINT>(band_.size()),
                                  band_.data());
    }
    if (FAILED(hr)) return ErrorFor(hr, *stream_);
    // Recorded only after a successful copy, so these fields never describe rows that were not
    // delivered.
    bandTop_ = nextRow_;
    bandRows_ = rows;
    return PictureError::None;
  }

  ComPtr<IWICBitmapDecoder> decoder_;
  ComPtr<IWICBitmapFrameDecode> frame_;
  ComPtr<IWICBitmapSource> converted_;
  ComPtr<IWICBitmapSourceTransform> transform_;
  // Counted by hand, in the constructor and the destructor.
  InputFileStream* stream_;
  int32_t width_, height_;
  int32_t nextRow_ = 0;
  int32_t bandTop_ = 0, bandRows_ = 0;
  std::vector<uint8_t> band_;
  PictureError error_ = PictureError::None;
};

// Belongs to one thread: it initialises COM where it is constructed, and the matching
// CoUninitialize must run on that same thread.
class WicDecoder final : public PictureDecoder {
 public:
  WicDecoder() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // S_FALSE: already initialised on this thread, which still needs its
    // matching uninitialise; RPC_E_CHANGED_MODE: a multithreaded apartment,
    // also fine for WIC, and nothing to undo.
    comInitialised_ = SUCCEEDED(hr);
  }
  ~WicDecoder() override {
    // The factory has to go while COM is still up; left to its member destructor, it would be
    // released after CoUninitialize.
    factory_.Reset();
    if (comInitialised_) CoUninitialize();
  }
  WicDecoder(const WicDecoder&) = delete;
  WicDecoder& operator=(const WicDecoder&) = delete;

  // Takes the file over whatever the outcome. `rows` is emptied first and set only by a successful
  // Decode, so it is null after every error.
  PictureError Open(std::unique_ptr<InputFile> file, std::unique_ptr<RowSource>& rows) override {
    rows.reset();
    if (!file) return PictureError::NotFound;
    if (file->Size() == 0) return PictureError::NotAPicture;
    if (!DeclaredSizeAllowed(*file)) return PictureError::TooLarge;
    if (!file->Seek(0)) return PictureError::ReadFailed;
    // Made on first use and kept for later pictures; after a failure the pointer is still null and
    // the next call tries again.
    if (!factory_ && FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_IWICImagingFactory,
                                             reinterpret_cast<void**>(factory_.Put())))) {
      return PictureError::Unsupported;
    }
    auto* stream = new InputFileStream(std::move(file));
    PictureError result = Decode(*stream, rows);
    // On success the row source holds its own reference and the stream lives on; after a failure
    // this lets go of the creator's.
    stream->Release();
    return result;
  }

 private:
  PictureError Decode(InputFileStream& stream, std::unique_ptr<RowSource>& rows) {
    ComPtr<IWICBitmapDecoder> decoder;
    HRESULT hr = factory_->CreateDecoderFromStream(&stream, nullptr, WICDecodeMetadataCacheOnDemand,
                                                   decoder.Put());
    if (FAILED(hr)) return ErrorFor(hr, stream);
    ComPtr<IWICBitmapFrameDecode> frame;
    // Only the first frame is used, so an animated GIF or a TIFF of several pages gives its first
    // picture.
    if (FAILED(hr = decoder->GetFrame(0, frame.Put()))) return ErrorFor(hr, stream);
    UINT width = 0, height = 0;
    if (FAILED(hr = frame->GetSize(&width, &height))) return ErrorFor(hr, stream);
    // Before any pixel is decoded or converted.
    if (!PictureSizeAllowed(width, height)) return PictureError::TooLarge;

    ComPtr<IWICFormatConverter> converter;
    if (FAILED(hr = factory_->CreateFormatConverter(converter.Put()))) return ErrorFor(hr, stream);
    // This only sets the conversion up; pixels are converted as FillBand asks for them. The target
    // format has no palette, hence the null one.
    hr = converter->Initialize(frame.Get(), GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone,
                               nullptr, 0.0, WICBitmapPaletteTypeCustom);
    if (FAILED(hr)) {
      // At this point the code means that no converter handles the frame's pixel format. The file
      // was already recognised as a picture, so ErrorFor's NotAPicture would be wrong.
      return hr == WINCODEC_ERR_COMPONENTNOTFOUND ? PictureError::Unsupported
                                                  : ErrorFor(hr, stream);
    }
    ComPtr<IWICBitmapSource> converted;
    if (FAILED(hr = converter->QueryInterface(IID_IWICBitmapSource,
                                              reinterpret_cast<void**>(converted.Put())))) {
      return ErrorFor(hr, stream);
    }
    rows = std::make_unique<WicRowSource>(
        std::move(decoder), std::move(frame), std::move(converted), &stream,
        static_cast<int32_t>(width), static_cast<int32_t>(height));
    return PictureError::None;
  }

  bool comInitialised_ = false;
  ComPtr<IWICImagingFactory> factory_;
};

// The libraries both builds bundle first, so a picture decodes to the same
// pixels, banded and reduced as on Linux; WIC reads the rest.
class Win32PictureDecoder final : public PictureDecoder {
 public:
  // Chooses by content, not by file name: a JPEG starts with the bytes FF D8. A file too short or
  // unreadable for this test goes to WicDecoder, which reports the error.
  PictureError Open(std::unique_ptr<InputFile> file, std::unique_ptr<RowSource>& rows) override {
    rows.reset();
    if (!file) return PictureError::NotFound;
    uint8_t head[2] = {};
    const bool jpeg = ReadAt(*file, 0, head, sizeof head) && head[0] == 0xFF && head[1] == 0xD8;
    // The test above moved the position, and the decoders are to start from the first byte.
    if (!file->Seek(0)) return PictureError::ReadFailed;
    return jpeg ? jpeg_.Open(std::move(file), rows) : wic_.Open(std::move(file), rows);
  }

 private:
  LibJpegDecoder jpeg_;
  WicDecoder wic_;
};

}  // namespace

// The WIC half is built along with the rest, so COM is initialised on the calling thread even if
// only JPEGs are opened; the decoder should be destroyed on that thread too.
std::unique_ptr<PictureDecoder> MakePictureDecoder() {
  return std::make_unique<Win32PictureDecoder>();
}

}  // namespace quillobe::win32
