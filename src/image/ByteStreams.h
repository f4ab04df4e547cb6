// Input and output files over bytes in memory: used by the test host, the
// fuzz targets and anywhere a picture is read from or written to a buffer.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/Host.h"

namespace quillobe {

// Reads exactly n bytes, or fails (at the end of the file too).
inline bool ReadExactly(InputFile& file, void* buffer, size_t n) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (n > 0) {
    const int64_t got = file.Read(out, n);
    if (got <= 0) return false;
    out += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

class BytesInputFile final : public InputFile {
 public:
  explicit BytesInputFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  BytesInputFile(const uint8_t* data, size_t n) : bytes_(data, data + n) {}
  int64_t Read(void* buffer, size_t n) override {
    size_t left = pos_ < bytes_.size() ? bytes_.size() - pos_ : 0;
    size_t count = std::min(n, left);
    if (count > 0) std::memcpy(buffer, bytes_.data() + pos_, count);
    pos_ += count;
    return static_cast<int64_t>(count);
  }
  bool Seek(uint64_t offset) override {
    pos_ = static_cast<size_t>(std::min<uint64_t>(offset, bytes_.size()));
    return offset <= bytes_.size();
  }
  uint64_t Size() const override { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
  size_t pos_ = 0;
};

// Collects what is written; Commit hands the bytes to `onCommit`.
class BytesOutputFile final : public OutputFile {
 public:
  using CommitFn = std::function<bool(std::vector<uint8_t>&&)>;
  explicit BytesOutputFile(CommitFn onCommit) : onCommit_(std::move(onCommit)) {}
  bool Write(const void* data, size_t n) override {
    if (pos_ + n > bytes_.size()) bytes_.resize(pos_ + n);
    if (n > 0) std::memcpy(bytes_.data() + pos_, data, n);
    pos_ += n;
    return true;
  }
  bool Seek(uint64_t offset) override {
    pos_ = static_cast<size_t>(offset);
    return true;
  }
  bool Commit() override { return onCommit_ && onCommit_(std::move(bytes_)); }

 private:
  CommitFn onCommit_;
  std::vector<uint8_t> bytes_;
  size_t pos_ = 0;
};

}  // namespace quillobe
