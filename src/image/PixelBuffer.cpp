#include "image/PixelBuffer.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace quillobe {
namespace {

// calloc takes fresh pages from the system for a large block and does not
// clear them again (they come zeroed).
uint8_t* Allocate(size_t size) {
  if (size == 0) return nullptr;
  void* p = std::calloc(size, 1);
  if (p == nullptr) throw std::bad_alloc();
  return static_cast<uint8_t*>(p);
}

#ifdef __linux__
// Huge pages come 2 MiB at a time: a 72 MB picture takes 36 page faults
// instead of 18,000, and gives its memory back as quickly.
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kHugeMin = size_t{8} << 20;

size_t MappedSize(size_t size) { return (size + kHugePage - 1) / kHugePage * kHugePage; }

// Anonymous memory (zeroed) on a huge-page boundary, marked for huge pages;
// null when the system gives none.
uint8_t* MapHuge(size_t size) {
  const size_t mapped = MappedSize(size);
  void* p =
      mmap(nullptr, mapped + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto* start = static_cast<uint8_t*>(p);
  const auto at = reinterpret_cast<uintptr_t>(start);
  const size_t lead = (kHugePage - at % kHugePage) % kHugePage;
  if (lead > 0) munmap(start, lead);
  munmap(start + lead + mapped, kHugePage - lead);
  // Only advice: without it the memory is ordinary pages.
  madvise(start + lead, mapped, MADV_HUGEPAGE);
  return start + lead;
}
#endif

}  // namespace

PixelBuffer::PixelBuffer(size_t size) : data_(Allocate(size)), size_(size), capacity_(size) {}

PixelBuffer PixelBuffer::Held(size_t size) {
  PixelBuffer buffer;
#ifdef __linux__
  if (size >= kHugeMin) {
    buffer.data_ = MapHuge(size);
    if (buffer.data_ == nullptr) throw std::bad_alloc();
    buffer.size_ = size;
    buffer.capacity_ = size;
    buffer.mapped_ = true;
    return buffer;
  }
#endif
  return PixelBuffer(size);
}

PixelBuffer::PixelBuffer(const PixelBuffer& other)
    : data_(Allocate(other.size_)), size_(other.size_), capacity_(other.size_) {
  if (size_ != 0) std::memcpy(data_, other.data_, size_);
}

PixelBuffer& PixelBuffer::operator=(const PixelBuffer& other) {
  if (this != &other) *this = PixelBuffer(other);
  return *this;
}

PixelBuffer& PixelBuffer::operator=(PixelBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    mapped_ = other.mapped_;
    other.data_ = nullptr;
    other.size_ = 0;
    other.capacity_ = 0;
    other.mapped_ = false;
  }
  return *this;
}

void PixelBuffer::resize(size_t size) {
  if (size <= capacity_) {
    if (size > size_) std::memset(data_ + size_, 0, size - size_);
    size_ = size;
    return;
  }
  PixelBuffer bigger(size);
  if (const size_t kept = std::min(size, size_); kept != 0) {
    std::memcpy(bigger.data_, data_, kept);
  }
  *this = std::move(bigger);
}

bool operator==(const PixelBuffer& a, const PixelBuffer& b) {
  return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_) == 0);
}

void TouchPages(PixelBuffer& buffer) {
  constexpr size_t kPage = 4096;
  uint8_t* p = buffer.data();
  for (size_t at = 0; at < buffer.size(); at += kPage) {
    // One write access: a plain read first would map the zero page and
    // then fault again on the write.
    std::atomic_ref<uint8_t>(p[at]).fetch_or(0, std::memory_order_relaxed);
  }
}

void PixelBuffer::Release() noexcept {
#ifdef __linux__
  if (mapped_) munmap(data_, MappedSize(capacity_));
#endif
  if (!mapped_) std::free(data_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
  mapped_ = false;
}

}  // namespace quillobe
