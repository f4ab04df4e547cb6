// The bytes of a picture. Unlike a std::vector, a large buffer is not
// zero-filled when made: it comes zeroed from the system, page by page as
// it is first touched, so a picture that a decoder or a turn is about to
// write whole costs no pass over its memory before the first pixel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillobe {

class PixelBuffer {
 public:
  using value_type = uint8_t;
  using size_type = size_t;
  using iterator = uint8_t*;
  using const_iterator = const uint8_t*;

  PixelBuffer() = default;
  // `size` bytes, all zero.
  explicit PixelBuffer(size_t size);
  // The same, for a large picture kept a while (the one being edited): in
  // huge pages where the system has them, which it hands out and takes back
  // far quicker than ordinary ones. A copy is an ordinary buffer.
  static PixelBuffer Held(size_t size);
  PixelBuffer(const PixelBuffer& other);
  PixelBuffer& operator=(const PixelBuffer& other);
  PixelBuffer(PixelBuffer&& other) noexcept
      : data_(other.data_), size_(other.size_), capacity_(other.capacity_), mapped_(other.mapped_) {
    other.data_ = nullptr;
    other.size_ = 0;
    other.capacity_ = 0;
    other.mapped_ = false;
  }
  PixelBuffer& operator=(PixelBuffer&& other) noexcept;
  ~PixelBuffer() { Release(); }

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint8_t& operator[](size_t i) { return data_[i]; }
  const uint8_t& operator[](size_t i) const { return data_[i]; }
  iterator begin() { return data_; }
  iterator end() { return data_ + size_; }
  const_iterator begin() const { return data_; }
  const_iterator end() const { return data_ + size_; }
  // Keeps the first bytes; any added are zero. The memory stays where the
  // new size fits in it (a buffer resized for every paint keeps its pages).
  void resize(size_t size);

  friend bool operator==(const PixelBuffer& a, const PixelBuffer& b);

 private:
  void Release() noexcept;

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool mapped_ = false;  // by Held, given back to the system itself
};

// Has the system hand over every page of the buffer now, so that whoever
// writes it later does not wait for them. The bytes stay as they were.
void TouchPages(PixelBuffer& buffer);

}  // namespace quillobe
