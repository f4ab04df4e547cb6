// Which rows of a picture being read on other threads are in place yet, so
// that a reader can follow the decoding row by row.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace quillobe {

// The picture is filled in parts, each a band of rows filled top to bottom;
// one part, the whole picture, unless SetParts says otherwise.
class RowsInPlace {
 public:
  explicit RowsInPlace(int32_t height) : firsts_{0}, ends_{0}, height_(height) {}

  // Before any row is filled: each part's first row, ascending from 0.
  void SetParts(const std::vector<int32_t>& firsts) {
    const std::lock_guard lock(mutex_);
    firsts_ = firsts;
    ends_ = firsts;
    if (waiting_ > 0) changed_.notify_all();
  }
  // The rows of `part` above `end` are in place.
  void Filled(size_t part, int32_t end) {
    const std::lock_guard lock(mutex_);
    ends_[part] = end;
    if (waiting_ > 0) changed_.notify_all();
  }
  // No more rows will come (all are in place, or the read failed).
  void Finish() {
    const std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
  }
  // Waits until row `y` is in place; false when it never will be.
  bool WaitFor(int32_t y) {
    if (y < 0 || y >= height_) return false;
    std::unique_lock lock(mutex_);
    // The parts may be set while this waits.
    const auto inPlace = [&] {
      size_t part = firsts_.size() - 1;
      while (firsts_[part] > y) --part;
      return ends_[part] > y;
    };
    ++waiting_;
    changed_.wait(lock, [&] { return inPlace() || finished_; });
    --waiting_;
    return inPlace();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int32_t> firsts_;
  std::vector<int32_t> ends_;
  int32_t height_;
  int waiting_ = 0;
  bool finished_ = false;
};

}  // namespace quillobe
