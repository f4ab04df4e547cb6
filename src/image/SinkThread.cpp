// The writing thread of the working bitmap's rows.
#include "image/SinkThread.h"

#include <cstring>
#include <system_error>

namespace quillobe {
namespace {

constexpr size_t kRingRows = 64;
// Each side is woken for a batch of rows, not for every one.
constexpr size_t kWakeBatch = 24;

}  // namespace

SinkThread::SinkThread(RowSink& sink, int32_t width)
    : sink_(sink), rowBytes_(static_cast<size_t>(width > 0 ? width : 0) * 3) {
  try {
    ring_.resize(kRingRows * rowBytes_);
    ys_.resize(kRingRows);
    thread_ = std::thread([this] { Work(); });
  } catch (const std::system_error&) {
    // Written on the caller's thread, then.
  }
}

SinkThread::~SinkThread() { Finish(); }

PictureError SinkThread::WriteRow(int32_t y, const uint8_t* bgr) {
  if (!thread_.joinable()) {
    if (error_ == PictureError::None) error_ = sink_.WriteRow(y, bgr);
    return error_;
  }
  std::unique_lock lock(mutex_);
  if (queued_ - written_ == kRingRows) {
    callerWaits_ = true;
    callerCv_.wait(lock, [&] { return queued_ - written_ <= kRingRows - kWakeBatch; });
    callerWaits_ = false;
  }
  if (error_ != PictureError::None) return error_;
  const size_t slot = queued_ % kRingRows;
  lock.unlock();
  std::memcpy(ring_.data() + slot * rowBytes_, bgr, rowBytes_);
  ys_[slot] = y;
  lock.lock();
  ++queued_;
  if (writerWaits_ && queued_ - written_ >= kWakeBatch) writerCv_.notify_one();
  return PictureError::None;
}

PictureError SinkThread::Finish() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      if (writerWaits_) writerCv_.notify_one();
    }
    thread_.join();
  }
  return error_;
}

void SinkThread::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queued_ == written_) {
      if (closing_) return;
      writerWaits_ = true;
      writerCv_.wait(lock, [&] { return queued_ - written_ >= kWakeBatch || closing_; });
      writerWaits_ = false;
      continue;
    }
    const size_t slot = written_ % kRingRows;
    // After a failure the rows are only taken off the ring.
    const bool failed = error_ != PictureError::None;
    lock.unlock();
    const PictureError e =
        failed ? PictureError::None : sink_.WriteRow(ys_[slot], ring_.data() + slot * rowBytes_);
    lock.lock();
    if (error_ == PictureError::None) error_ = e;
    ++written_;
    if (callerWaits_ && queued_ - written_ <= kRingRows - kWakeBatch) callerCv_.notify_one();
  }
}

}  // namespace quillobe
