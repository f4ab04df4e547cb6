// Rows written on a thread of their own, so that whatever makes them (the
// stretch) does not wait while they go to a file or a desktop.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "image/Picture.h"

namespace quillobe {

// Copies each row into a ring that a thread of its own empties into `sink`,
// in order; WriteRow waits only while the ring is full. `sink` is called
// from that thread alone (or from the caller's, when no thread can start).
class SinkThread final : public RowSink {
 public:
  SinkThread(RowSink& sink, int32_t width);
  ~SinkThread() override;
  SinkThread(const SinkThread&) = delete;
  SinkThread& operator=(const SinkThread&) = delete;

  // The first failure the sink has reported so far, else None.
  PictureError WriteRow(int32_t y, const uint8_t* bgr) override;
  // Passed on at once: call it before the first row.
  void ExpectBackgroundOutside(int32_t first, int32_t end, Bgr background) override {
    sink_.ExpectBackgroundOutside(first, end, background);
  }
  // Waits until every row has gone to the sink; its first failure, else None.
  PictureError Finish();

 private:
  void Work();

  RowSink& sink_;
  size_t rowBytes_;
  std::vector<uint8_t> ring_;
  std::vector<int32_t> ys_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable writerCv_;  // the thread waits for rows
  std::condition_variable callerCv_;  // the caller waits for room
  // Guarded by mutex_.
  size_t queued_ = 0;   // rows handed over
  size_t written_ = 0;  // rows the sink has taken
  bool writerWaits_ = false;
  bool callerWaits_ = false;
  bool closing_ = false;
  PictureError error_ = PictureError::None;
};

}  // namespace quillobe
