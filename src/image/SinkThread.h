// Rows written on threads of their own, so that whatever makes them (the
// stretch) does not wait while they go to a file or a desktop.
#pragma once

#include <array>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "image/Picture.h"
#include "image/Resample.h"

namespace quillobe {

// Copies each row once into a ring that a thread of its own empties into
// `sink`, in order; WriteRow waits only while the ring is full. A second
// sink, `beside`, takes the same rows on a second thread, so the two do not
// wait for each other; its failures are its own affair (it is told no more
// rows after one). Each sink is called from its thread alone (or from the
// caller's, when no thread can start).
class SinkThread final : public HeldRowsSink {
 public:
  SinkThread(RowSink& sink, int32_t width, RowSink* beside = nullptr);
  ~SinkThread() override;
  SinkThread(const SinkThread&) = delete;
  SinkThread& operator=(const SinkThread&) = delete;

  // The first failure `sink` has reported so far, else None.
  PictureError WriteRow(int32_t y, const uint8_t* bgr) override;
  // Passed on at once: call it before the first row.
  void ExpectBackgroundOutside(int32_t first, int32_t end, Bgr background) override;
  // Each sink takes the held rows on its thread straight from `bgr`, after
  // the rows and blocks before them; returns once all have, with the first
  // failure of `sink`, else None.
  PictureError WriteHeldRows(int32_t y, int32_t count, const uint8_t* bgr, size_t stride) override;
  PictureError WriteWholeRows(int32_t y, int32_t count, const uint8_t* bgr, size_t stride) override;
  // Blocks go, copied, to the sinks that take them, on their threads, before
  // the rows queued with them.
  bool TakesBlocks() const override;
  void WriteBlock(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* bgr,
                  size_t stride) override;
  // Held blocks are not copied: the sinks read them where they lie.
  void WriteHeldBlock(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* bgr,
                      size_t stride) override;
  void EndHeld() override;
  // Waits until every row has gone to the sinks; the first failure of
  // `sink`, else None.
  PictureError Finish();

 private:
  struct Block {
    int32_t x = 0, y = 0, width = 0, height = 0;
    std::vector<uint8_t> bgr;       // rows of width * 3 bytes
    const uint8_t* held = nullptr;  // or the caller's, rows `stride` apart
    size_t stride = 0;
  };

  void QueueBlock(Block block);

  struct Reader {
    RowSink* sink = nullptr;
    bool takesBlocks = false;
    std::thread thread;
    std::condition_variable cv;  // the thread waits for rows
    uint8_t* heldRow = nullptr;  // a canvas row of its own for held rows
    // Guarded by mutex_.
    size_t taken = 0;  // rows this sink is done with
    size_t blocksTaken = 0;
    bool heldTaken = true;  // the held rows, when there are any
    bool waits = false;
    PictureError error = PictureError::None;
  };

  struct Held {
    int32_t y = 0, count = 0;
    const uint8_t* bgr = nullptr;
    size_t stride = 0;
    bool whole = false;  // every column of each row, not the held ones alone
  };

  PictureError Hand(const Held& held);

  void Work(Reader& reader);
  PictureError TakeHeld(Reader& reader, const Held& held) const;
  bool HeldFor(const Reader& reader) const { return !reader.heldTaken; }
  size_t Slowest() const;
  bool BlocksFor(const Reader& reader) const {
    return reader.takesBlocks && reader.blocksTaken < blocksQueued_;
  }
  void DropTakenBlocks();

  size_t rowBytes_;
  // What ExpectBackgroundOutside said, for the held rows.
  size_t segmentFirst_ = 0, segmentEnd_ = 0;
  Bgr background_;
  std::unique_ptr<uint8_t[]> heldRows_;  // a canvas row for each reader
  size_t ringRows_ = 0;
  size_t wakeBatch_ = 0;
  std::unique_ptr<uint8_t[]> ring_;
  std::vector<int32_t> ys_;
  std::array<Reader, 2> readers_;
  size_t count_ = 1;  // readers in use
  bool threaded_ = false;
  std::mutex mutex_;
  std::condition_variable callerCv_;  // the caller waits for room
  // Guarded by mutex_.
  size_t queued_ = 0;         // rows handed over
  std::deque<Block> blocks_;  // not yet taken by every sink that takes them
  size_t blocksQueued_ = 0;   // blocks handed over
  size_t blocksDropped_ = 0;  // blocks taken by all and let go
  size_t blockBytes_ = 0;     // held in blocks_
  Held held_;                 // valid while some reader has not taken it
  bool callerWaits_ = false;
  bool closing_ = false;
};

}  // namespace quillobe
