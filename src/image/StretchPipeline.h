// The streamed stretch's workers: a stretcher fed from a ring of source
// rows on threads of its own, so that the decoder never waits for it.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "image/Parts.h"
#include "image/Picture.h"
#include "image/StretchPlan.h"

namespace quillobe::halftone {

// Large stretches run on worker threads, beside the decoding of the rows,
// which otherwise waits for them. The caller's thread only reads the source;
// the workers get copies of the rows, stretch them and hand the finished
// rows to the sink themselves, so that writing them (the file, the desktop's
// upload) is off the decoder's way too. Where the destination is large,
// several workers share it by columns (strips), each taking every source
// row; a row goes to the sink once every strip has made its part. The sink
// is never called from two threads at once.
constexpr int64_t kPipelineMinPixels = int64_t{1} << 20;
constexpr int64_t kStripsMinPixels = int64_t{1} << 20;
constexpr size_t kRingRows = 256;
// Each side is woken for batches of rows, not for each one.
constexpr int32_t kWakeBatch = 48;
static_assert(kWakeBatch < static_cast<int32_t>(kRingRows));
// Finished rows waiting for the other strips' parts.
constexpr size_t kAssembledRows = 64;

inline std::atomic<int> forcedStrips{0};

template <class Stretch>
class Pipeline {
 public:
  // Strip k makes the visible columns [columns[k], columns[k + 1]) of each
  // visible row; y0 is the first visible row's canvas row. The ring holds
  // `ringRows` source rows (more than kWakeBatch).
  Pipeline(const Visible& vis, std::vector<size_t> columns, int32_t srcWidth, int32_t srcHeight,
           size_t ringRows = kRingRows)
      : vis_(vis),
        columns_(std::move(columns)),
        strips_(columns_.size() - 1),
        segmentBytes_(static_cast<size_t>(vis.x1 - vis.x0) * 3),
        srcHeight_(srcHeight),
        srcBytes_(static_cast<size_t>(srcWidth) * 3),
        ringRows_(ringRows),
        // Not cleared: every row is written before it is read.
        srcRing_(new uint8_t[ringRows_ * srcBytes_]),
        workers_(strips_) {
    if (strips_ > 1) {
      assembled_.reset(new uint8_t[kAssembledRows * segmentBytes_]);
      parts_.assign(kAssembledRows, 0);
    }
  }

  // fetch(row) fills a source row; make(vis, from, to) makes a strip's
  // stretcher, on its worker (beside the first rows' decoding); emit(canvasY,
  // bytes) takes a finished row, on a worker. Returns false when the
  // threads could not be started (nothing was read).
  template <class Fetch, class Make, class Emit>
  bool Run(Fetch&& fetch, Make& make, Emit&& emit, PictureError& result) {
    size_t started = 0;
    for (; started < workers_.size(); ++started) {
      if (!StartPartThread(workers_[started].thread,
                           [this, started, &make, &emit] { Work(started, make, emit); })) {
        Stop();
        for (size_t k = 0; k < started; ++k) workers_[k].thread.join();
        return false;
      }
    }
    result = Feed(fetch);
    if (result != PictureError::None) Stop();
    for (Worker& worker : workers_) worker.thread.join();
    if (result == PictureError::None) result = workerError_;
    return true;
  }

 private:
  struct Worker {
    std::thread thread;
    std::condition_variable cv;
    // Guarded by mutex_.
    int32_t consumed = 0;  // source rows this worker is done with
    int32_t wanted = 0;    // it sleeps until this many rows are fetched
    bool waits = false;
  };

  void Stop() {
    std::lock_guard lock(mutex_);
    StopLocked();
  }
  void StopLocked() {
    stop_ = true;
    for (Worker& worker : workers_) worker.cv.notify_one();
    partsCv_.notify_all();
  }

  int32_t Ring() const { return static_cast<int32_t>(ringRows_); }
  int32_t Consumed() const {
    int32_t least = srcHeight_;
    for (const Worker& worker : workers_) least = std::min(least, worker.consumed);
    return least;
  }

  // The conditions each side sleeps on; the other side wakes it only when
  // one holds, so a wake-up (a system call) comes once per batch of rows.
  bool CallerMayGo() const { return stop_ || produced_ - Consumed() <= Ring() - kWakeBatch; }

  template <class Fetch>
  PictureError Feed(Fetch& fetch) {
    std::unique_lock lock(mutex_);
    for (int32_t j = 0; j < srcHeight_; ++j) {
      if (produced_ - Consumed() >= Ring()) {
        callerWaits_ = true;
        callerCv_.wait(lock, [&] { return CallerMayGo(); });
        callerWaits_ = false;
      }
      if (stop_) return PictureError::None;  // a worker failed; Run reports why
      uint8_t* row = srcRing_.get() + static_cast<size_t>(j) % ringRows_ * srcBytes_;
      lock.unlock();
      PictureError e = fetch(row);
      lock.lock();
      if (e != PictureError::None) return e;
      ++produced_;
      for (Worker& worker : workers_) {
        if (worker.waits && produced_ >= worker.wanted) worker.cv.notify_one();
      }
    }
    return PictureError::None;
  }

  template <class Make, class Emit>
  void Work(size_t k, Make& make, Emit& emit) {
    Worker& self = workers_[k];
    std::unique_ptr<Stretch> made;
    try {
      made.reset(new Stretch(make(vis_, columns_[k], columns_[k + 1])));
    } catch (const std::bad_alloc&) {
      std::lock_guard lock(mutex_);
      if (!stop_) workerError_ = PictureError::TooLarge;
      StopLocked();
      self.consumed = srcHeight_;
      if (callerWaits_) callerCv_.notify_one();
      return;
    }
    Stretch& stretcher = *made;
    const size_t offset = columns_[k] * 3;
    // A strip's part of a row goes into the row being assembled; the strip
    // that completes the oldest rows emits them, one strip at a time.
    auto emitPart = [&](int64_t y, const uint8_t* bytes) {
      const auto i = static_cast<size_t>(y - vis_.y0);
      std::unique_lock lock(mutex_);
      partsCv_.wait(lock, [&] { return stop_ || i - emitted_ < kAssembledRows; });
      if (stop_) return PictureError::WriteFailed;  // not reported: stopped for another reason
      const size_t slot = i % kAssembledRows;
      lock.unlock();
      std::memcpy(assembled_.get() + slot * segmentBytes_ + offset, bytes,
                  stretcher.SegmentBytes());
      lock.lock();
      ++parts_[slot];
      if (emitting_) return PictureError::None;
      emitting_ = true;
      PictureError e = PictureError::None;
      while (e == PictureError::None && !stop_ && parts_[emitted_ % kAssembledRows] == strips_) {
        const size_t ready = emitted_ % kAssembledRows;
        lock.unlock();
        e = emit(vis_.y0 + static_cast<int64_t>(emitted_),
                 assembled_.get() + ready * segmentBytes_);
        lock.lock();
        parts_[ready] = 0;
        ++emitted_;
        partsCv_.notify_all();
      }
      emitting_ = false;
      return e;
    };
    std::unique_lock lock(mutex_);
    for (int32_t j = 0; j < srcHeight_ && !stop_; ++j) {
      if (produced_ <= j) {
        self.wanted = std::min(j + kWakeBatch, srcHeight_);
        self.waits = true;
        self.cv.wait(lock, [&] { return stop_ || produced_ >= self.wanted; });
        self.waits = false;
        if (stop_) break;
      }
      const uint8_t* row = srcRing_.get() + static_cast<size_t>(j) % ringRows_ * srcBytes_;
      lock.unlock();
      PictureError e =
          strips_ == 1 ? stretcher.Take(j, row, emit) : stretcher.Take(j, row, emitPart);
      lock.lock();
      if (e != PictureError::None) {
        if (!stop_) workerError_ = e;
        StopLocked();
        break;
      }
      ++self.consumed;
      if (callerWaits_ && CallerMayGo()) callerCv_.notify_one();
    }
    // Done (or stopped): the caller is not kept waiting for this one.
    self.consumed = srcHeight_;
    if (callerWaits_) callerCv_.notify_one();
  }

  const Visible vis_;
  const std::vector<size_t> columns_;
  const size_t strips_;
  const size_t segmentBytes_;
  const int32_t srcHeight_;
  const size_t srcBytes_;
  const size_t ringRows_;
  std::unique_ptr<uint8_t[]> srcRing_;
  std::unique_ptr<uint8_t[]> assembled_;  // kAssembledRows rows of segmentBytes_
  std::vector<Worker> workers_;
  std::mutex mutex_;
  std::condition_variable callerCv_;
  std::condition_variable partsCv_;  // strips wait for a row to assemble into
  // Guarded by mutex_.
  std::vector<size_t> parts_;  // strips done with each row being assembled
  size_t emitted_ = 0;         // visible rows emitted
  bool emitting_ = false;
  int32_t produced_ = 0;  // source rows fetched
  bool callerWaits_ = false;
  bool stop_ = false;
  PictureError workerError_ = PictureError::None;
};

// How many strips share a stretch of `vis` (see Pipeline). Rows a decoder
// makes come slower than one worker stretches them: more would only wait.
inline size_t StripsFor(const Visible& vis, const RowSource& source) {
  const int forced = forcedStrips.load(std::memory_order_relaxed);
  const auto columns = static_cast<size_t>(vis.x1 - vis.x0);
  if (forced > 0) return std::min(static_cast<size_t>(forced), columns);
  if (!source.QuickRows() || (vis.x1 - vis.x0) * (vis.y1 - vis.y0) < kStripsMinPixels ||
      columns < 256 || std::thread::hardware_concurrency() < 4) {
    return 1;
  }
  return 2;
}

}  // namespace quillobe::halftone
