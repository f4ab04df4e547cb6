// The writing threads of the working bitmap's rows.
#include "image/SinkThread.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

namespace quillobe {
namespace {

// Rows come in bursts (a held destination all at once): a ring of a MiB
// lets each side run on for long stretches, and each is woken for
// a batch of rows, a third of the ring, not for every one.
constexpr size_t kRingBytes = size_t{1} << 20;
// A floor for wide rows: from 5462 pixels across (16386 bytes a row) a MiB holds fewer than 64
// rows, so the ring then grows past a MiB. It also keeps the wake batch at 21 rows or more.
constexpr size_t kMinRingRows = 64;
// Blocks held for the sinks that take them, at most (the caller waits).
constexpr size_t kMaxBlockBytes = size_t{4} << 20;

}  // namespace

SinkThread::SinkThread(RowSink& sink, int32_t width, RowSink* beside)
    : rowBytes_(static_cast<size_t>(width > 0 ? width : 0) * 3), segmentEnd_(rowBytes_ / 3) {
  readers_[0].sink = &sink;
  if (beside != nullptr) {
    readers_[1].sink = beside;
    count_ = 2;
  }
  for (size_t i = 0; i < count_; ++i) readers_[i].takesBlocks = readers_[i].sink->TakesBlocks();
  try {
    // A width of 1000 gives 3000 bytes a row, so 349 rows in the ring and a wake batch of 116. The
    // inner max keeps a zero width from dividing by zero.
    ringRows_ = std::max(kMinRingRows, kRingBytes / std::max<size_t>(rowBytes_, 1));
    wakeBatch_ = ringRows_ / 3;
    // Not cleared: every row is written before it is read.
    ring_.reset(new uint8_t[ringRows_ * rowBytes_]);
    ys_.resize(ringRows_);
  } catch (const std::bad_alloc&) {
    return;  // written on the caller's thread, then
  }
  size_t started = 0;
  try {
    for (; started < count_; ++started) {
      Reader& reader = readers_[started];
      // The thread holds this object and its element of readers_ by reference, so neither may move
      // or go away before the join.
      reader.thread = std::thread([this, &reader] { Work(reader); });
    }
    threaded_ = true;
  } catch (const std::system_error&) {
    // Nothing is queued yet: the threads that did start end at once, and
    // the rows are written on the caller's thread.
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      for (size_t i = 0; i < started; ++i) readers_[i].cv.notify_one();
    }
    for (size_t i = 0; i < started; ++i) readers_[i].thread.join();
    closing_ = false;
  }
}

SinkThread::~SinkThread() { Finish(); }

// The columns and the colour are kept here as well, because held rows arrive without their
// background. Hand paints that background only once, so a colour set after the first held rows
// would not reach them.
void SinkThread::ExpectBackgroundOutside(int32_t first, int32_t end, Bgr background) {
  const auto width = static_cast<int64_t>(rowBytes_ / 3);
  segmentFirst_ = static_cast<size_t>(std::clamp<int64_t>(first, 0, width));
  segmentEnd_ = static_cast<size_t>(std::clamp<int64_t>(end, first, width));
  background_ = background;
  for (size_t i = 0; i < count_; ++i)
    readers_[i].sink->ExpectBackgroundOutside(first, end, background);
}

PictureError SinkThread::WriteHeldRows(int32_t y, int32_t count, const uint8_t* bgr,
                                       size_t stride) {
  return Hand(Held{y, count, bgr, stride, false});
}

PictureError SinkThread::WriteWholeRows(int32_t y, int32_t count, const uint8_t* bgr,
                                        size_t stride) {
  return Hand(Held{y, count, bgr, stride, true});
}

// Posts one description of the rows in held_, marks it untaken for each reader and sleeps until
// all have taken it. Since it does not return earlier, held_ is never overwritten while a reader
// still needs it.
PictureError SinkThread::Hand(const Held& held) {
  if (!heldRows_) {
    // Each sink's own canvas row, the background outside the held columns.
    try {
      // One row per reader, because both threads may be filling theirs at the same moment.
      heldRows_.reset(new uint8_t[count_ * rowBytes_]);
    } catch (const std::bad_alloc&) {
      return PictureError::TooLarge;
    }
    for (size_t i = 0; i < count_; ++i) {
      uint8_t* row = heldRows_.get() + i * rowBytes_;
      for (size_t x = 0; x < rowBytes_; x += 3) {
        row[x] = background_.b;
        row[x + 1] = background_.g;
        row[x + 2] = background_.r;
      }
      readers_[i].heldRow = row;
    }
  }
  if (!threaded_) {
    for (size_t i = 0; i < count_; ++i) {
      Reader& reader = readers_[i];
      if (reader.error == PictureError::None) reader.error = TakeHeld(reader, held);
    }
    return readers_[0].error;
  }
  std::unique_lock lock(mutex_);
  if (readers_[0].error != PictureError::None) return readers_[0].error;
  held_ = held;
  for (size_t i = 0; i < count_; ++i) {
    readers_[i].heldTaken = false;
    // A reader that is not waiting needs no signal: it finds the held rows itself once its queued
    // rows are written.
    if (readers_[i].waits) readers_[i].cv.notify_one();
  }
  // The bytes are the caller's again once every sink is done with them.
  callerWaits_ = true;
  callerCv_.wait(lock, [&] {
    for (size_t i = 0; i < count_; ++i) {
      if (!readers_[i].heldTaken) return false;
    }
    return true;
  });
  callerWaits_ = false;
  return readers_[0].error;
}

// Runs without the lock. Only the held columns are copied into the reader's row, so the background
// Hand painted around them survives from row to row. With a canvas 10 wide and held columns 2 to
// 7, 15 bytes go in at offset 6 of 30.
PictureError SinkThread::TakeHeld(Reader& reader, const Held& held) const {
  uint8_t* row = reader.heldRow;
  uint8_t* segment = row + segmentFirst_ * 3;
  const size_t bytes = (segmentEnd_ - segmentFirst_) * 3;
  // Held columns as wide as the canvas are the whole row already.
  const bool whole = held.whole || bytes == rowBytes_;
  for (int32_t i = 0; i < held.count; ++i) {
    const uint8_t* source = held.bgr + static_cast<size_t>(i) * held.stride;
    if (!whole) std::memcpy(segment, source, bytes);
    if (PictureError e = reader.sink->WriteRow(held.y + i, whole ? source : row);
        e != PictureError::None) {
      return e;
    }
  }
  return PictureError::None;
}

bool SinkThread::TakesBlocks() const {
  for (size_t i = 0; i < count_; ++i) {
    if (readers_[i].takesBlocks) return true;
  }
  return false;
}

void SinkThread::WriteBlock(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* bgr,
                            size_t stride) {
  if (width <= 0 || height <= 0) return;
  if (!threaded_) {
    for (size_t i = 0; i < count_; ++i) {
      Reader& reader = readers_[i];
      if (reader.takesBlocks && reader.error == PictureError::None) {
        reader.sink->WriteBlock(x, y, width, height, bgr, stride);
      }
    }
    return;
  }
  const auto rowBytes = static_cast<size_t>(width) * 3;
  Block block{x, y, width, height, {}};
  try {
    block.bgr.resize(rowBytes * static_cast<size_t>(height));
  } catch (const std::bad_alloc&) {
    // A sink missing a block cannot show the picture: it has failed.
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < count_; ++i) {
      Reader& reader = readers_[i];
      if (reader.takesBlocks && reader.error == PictureError::None) {
        // WriteBlock returns nothing, so a failure of the first sink surfaces from the next
        // WriteRow, held rows or Finish.
        reader.error = PictureError::WriteFailed;
      }
    }
    return;
  }
  for (int32_t row = 0; row < height; ++row) {
    std::memcpy(block.bgr.data() + static_cast<size_t>(row) * rowBytes,
                bgr + static_cast<size_t>(row) * stride, rowBytes);
  }
  // The copy is packed: its rows lie width * 3 bytes apart, whatever the caller's stride was.
  block.stride = rowBytes;
  QueueBlock(std::move(block));
}

void SinkThread::WriteHeldBlock(int32_t x, int32_t y, int32_t width, int32_t height,
                                const uint8_t* bgr, size_t stride) {
  if (!threaded_) return WriteBlock(x, y, width, height, bgr, stride);
  if (width <= 0 || height <= 0) return;
  // The byte vector stays empty, so a held block adds nothing to blockBytes_ and never waits for
  // room.
  QueueBlock(Block{x, y, width, height, {}, bgr, stride});
}

void SinkThread::EndHeld() {
  if (!threaded_) return;
  std::unique_lock lock(mutex_);
  callerWaits_ = true;
  callerCv_.wait(lock, [&] {
    for (size_t i = 0; i < count_; ++i) {
      if (BlocksFor(readers_[i])) return false;  // taken once written
    }
    return true;
  });
  callerWaits_ = false;
}

void SinkThread::QueueBlock(Block block) {
  const size_t bytes = block.bgr.size();
  std::unique_lock lock(mutex_);
  // With 3 MiB queued, a 2 MiB block waits until at most 2 MiB remain. A block larger than the
  // whole limit is let in once nothing else is held, as it would otherwise wait for ever.
  if (bytes > 0 && blockBytes_ > 0 && blockBytes_ + bytes > kMaxBlockBytes) {
    callerWaits_ = true;
    callerCv_.wait(lock, [&] { return blockBytes_ == 0 || blockBytes_ + bytes <= kMaxBlockBytes; });
    callerWaits_ = false;
  }
  blocks_.push_back(std::move(block));
  ++blocksQueued_;
  blockBytes_ += bytes;
  for (size_t i = 0; i < count_; ++i) {
    Reader& reader = readers_[i];
    // A single block wakes its reader, whereas rows wait for a batch.
    if (reader.takesBlocks && reader.waits) reader.cv.notify_one();
  }
}

// Call with mutex_ held. The counts are running totals, so the front block has number
// blocksDropped_. With 3 dropped and readers at 5 and 4, block 3 goes and block 4 stays for the
// slower reader.
void SinkThread::DropTakenBlocks() {
  while (!blocks_.empty()) {
    for (size_t i = 0; i < count_; ++i) {
      if (readers_[i].takesBlocks && readers_[i].blocksTaken <= blocksDropped_) return;
    }
    blockBytes_ -= blocks_.front().bgr.size();
    blocks_.pop_front();
    ++blocksDropped_;
  }
}

// Call with mutex_ held. Ring slots of rows below this count are free to be written again.
size_t SinkThread::Slowest() const {
  size_t slowest = readers_[0].taken;
  for (size_t i = 1; i < count_; ++i) slowest = std::min(slowest, readers_[i].taken);
  return slowest;
}

PictureError SinkThread::WriteRow(int32_t y, const uint8_t* bgr) {
  if (!threaded_) {
    for (size_t i = 0; i < count_; ++i) {
      Reader& reader = readers_[i];
      if (reader.error == PictureError::None) reader.error = reader.sink->WriteRow(y, bgr);
    }
    return readers_[0].error;
  }
  std::unique_lock lock(mutex_);
  // In a ring of 349 rows with a batch of 116, a full ring makes the caller sleep until 233 or
  // fewer are left, so it wakes to a run of free slots and not to one.
  if (queued_ - Slowest() == ringRows_) {
    callerWaits_ = true;
    callerCv_.wait(lock, [&] { return queued_ - Slowest() <= ringRows_ - wakeBatch_; });
    callerWaits_ = false;
  }
  if (readers_[0].error != PictureError::None) return readers_[0].error;
  const size_t slot = queued_ % ringRows_;
  // The copy needs no lock: readers do not touch this slot until queued_ passes it, and only the
  // caller raises queued_.
  lock.unlock();
  std::memcpy(ring_.get() + slot * rowBytes_, bgr, rowBytes_);
  ys_[slot] = y;
  lock.lock();
  ++queued_;
  for (size_t i = 0; i < count_; ++i) {
    Reader& reader = readers_[i];
    // Fewer rows than a batch may sit in the ring while the reader sleeps; a block, held rows or
    // Finish then sets it going.
    if (reader.waits && queued_ - reader.taken >= wakeBatch_) reader.cv.notify_one();
  }
  return PictureError::None;
}

// The threads empty their queues before they end. A second call, such as the destructor's, finds
// no threads and only repeats the result.
PictureError SinkThread::Finish() {
  if (threaded_) {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      for (size_t i = 0; i < count_; ++i) {
        if (readers_[i].waits) readers_[i].cv.notify_one();
      }
    }
    // Joined outside the lock, which the threads need in order to finish.
    for (size_t i = 0; i < count_; ++i) readers_[i].thread.join();
    threaded_ = false;
    count_ = 1;  // later rows (there should be none) go to the sink alone
  }
  return readers_[0].error;
}

// Each turn takes the first thing there is: a block, then a queued row, then held rows once the
// ring is empty for this reader. The lock is let go around every call to the sink, so the caller
// and the other reader can go on.
void SinkThread::Work(Reader& reader) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (BlocksFor(reader)) {
      // Not dropped before this reader has taken it; the deque keeps its
      // place while others are added.
      const Block& block = blocks_[reader.blocksTaken - blocksDropped_];
      // A failed reader still counts its blocks as taken; otherwise they would never be dropped
      // and the caller could wait for ever.
      const bool failed = reader.error != PictureError::None;
      lock.unlock();
      if (!failed) {
        reader.sink->WriteBlock(block.x, block.y, block.width, block.height,
                                block.held != nullptr ? block.held : block.bgr.data(),
                                block.stride);
      }
      lock.lock();
      ++reader.blocksTaken;
      DropTakenBlocks();
      if (callerWaits_) callerCv_.notify_one();
      continue;
    }
    if (queued_ == reader.taken && HeldFor(reader)) {
      // After the rows before them.
      const Held held = held_;
      const bool failed = reader.error != PictureError::None;
      lock.unlock();
      const PictureError e = failed ? PictureError::None : TakeHeld(reader, held);
      lock.lock();
      if (reader.error == PictureError::None) reader.error = e;
      reader.heldTaken = true;
      if (callerWaits_) callerCv_.notify_one();
      continue;
    }
    if (queued_ == reader.taken) {
      // Reached only with no block, held row or queued row left, so closing loses nothing.
      if (closing_) return;
      reader.waits = true;
      reader.cv.wait(lock, [&] {
        return queued_ - reader.taken >= wakeBatch_ || closing_ || BlocksFor(reader) ||
               HeldFor(reader);
      });
      reader.waits = false;
      continue;
    }
    const size_t slot = reader.taken % ringRows_;
    // After a failure the rows are only taken off the ring.
    const bool failed = reader.error != PictureError::None;
    // The slot keeps its bytes while unlocked, because taken has not moved yet and the caller
    // cannot reuse it.
    lock.unlock();
    const PictureError e = failed
                               ? PictureError::None
                               : reader.sink->WriteRow(ys_[slot], ring_.get() + slot * rowBytes_);
    lock.lock();
    // The first failure is kept.
    if (reader.error == PictureError::None) reader.error = e;
    ++reader.taken;
    // The same condition as the caller's wait in WriteRow, so a caller waiting for room is not
    // woken for each row.
    if (callerWaits_ && queued_ - Slowest() <= ringRows_ - wakeBatch_) callerCv_.notify_one();
  }
}

}  // namespace quillobe
