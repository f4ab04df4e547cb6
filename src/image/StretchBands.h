// The stretch in bands: where the source can be read in several bands at
// once (a large JPEG: see RowSource::OpenBands), each band is read and
// stretched on a thread of its own into one held destination, and the
// caller's thread hands the destination's rows to the sink as they are
// ready. One driver serves every orientation; what differs is how the bands
// are cut and what each band's stretcher makes:
//   - a plain or upside-down picture: bands of the visible rows, each made
//     whole from the source rows its taps touch (the top band's rows go to
//     the sink as they are made, each lower band's once the bands above
//     are done);
//   - a turned picture: bands of its stored rows, which are bands of the
//     destination's columns, every row ready once every band is done.
// A band's reader runs from the first source row it needs to the last (a
// row or two read twice where bands meet), the readers together reading
// every source row, so damage anywhere fails the stretch as it fails a
// single reading; every band is made with the single reading's plans,
// sliced, so the pixels are the same.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "base/Trace.h"
#include "image/Parts.h"
#include "image/Picture.h"
#include "image/PixelBuffer.h"
#include "image/Resample.h"
#include "image/StretchPipeline.h"
#include "image/StretchPlan.h"
#include "image/Stretcher.h"
#include "image/TurnedStretcher.h"

namespace quillobe::halftone {

// Each plain band's pipeline has a ring of this many source rows.
constexpr size_t kBandRingRows = 128;
static_assert(kWakeBatch < static_cast<int32_t>(kBandRingRows));
// Held rows go to the sink in batches of at least this many.
constexpr int32_t kHandBatch = 32;

// One band of a banded stretch: the source rows its reader gives, and the
// visible rows [firstRow, endRow) of the held destination it makes.
struct StretchBand {
  RowBand read;
  size_t firstRow = 0, endRow = 0;
  int32_t Rows() const { return static_cast<int32_t>(endRow - firstRow); }
};

// Where the bands' rows go: `sink`, with held rows at once to `held` where
// it is given; the sink's blocks (when it takes them) sent by the caller's
// thread as a band's rows are made where `callerBlocks`, else by the bands'
// own stretchers. The destination's rows are `rowBytes` apart, its visible
// row 0 at canvas row y0, its columns from canvas column x0, `columns` wide.
struct BandOutput {
  RowSink& sink;
  HeldRowsSink* held;
  bool callerBlocks;
  size_t visibleRows, rowBytes;
  int64_t x0, y0;
  size_t columns;
};

// The steps of a banded stretch QUILLOBE_TRACE shows, or null.
struct BandTrace {
  const char* opened;
  const char* done[4];  // of the first bands
  const char* handed;
};

// What a band's work is told and tells: Stopped() once another band has
// failed (the work then ends with no error of its own, its rows unmade);
// Made(count) as it finishes its next `count` rows, in order.
class BandProgress {
 public:
  virtual bool Stopped() const = 0;
  virtual void Made(int32_t count) = 0;

 protected:
  ~BandProgress() = default;
};

// Runs the bands: work(k, reader, destination, progress) makes band k from
// its reader into the held destination (every band's rows) and returns its
// error. False, nothing read, where the bands cannot be had (the memory for
// the destination, the readers): the stretch is then made from one reading.
template <class Emit, class Work>
bool StretchBands(RowSource& source, const std::vector<StretchBand>& bands, const BandOutput& out,
                  Emit& emit, Work& work, PictureError& result, const BandTrace* trace = nullptr) {
  const size_t n = bands.size();
  PixelBuffer destination;
  try {
    // In huge pages: the bands would otherwise take thousands of page
    // faults, and they give the memory back as quickly.
    destination = PixelBuffer::Held(out.visibleRows * out.rowBytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::vector<RowBand> wanted(n);
  for (size_t k = 0; k < n; ++k) wanted[k] = bands[k].read;
  std::vector<std::unique_ptr<RowSource>> readers;
  if (!source.OpenBands(wanted, readers)) return false;
  if (trace != nullptr) TraceStep(trace->opened);
  if (readers.size() != n) {
    result = PictureError::Corrupt;
    return true;
  }

  struct State final : BandProgress {
    std::thread thread;
    bool started = false;
    std::mutex* mutex = nullptr;
    std::condition_variable* madeCv = nullptr;
    const bool* callerWaits = nullptr;
    const std::atomic<bool>* stop = nullptr;
    int32_t rows = 0;
    // Guarded by *mutex.
    int32_t made = 0;
    bool done = false;
    PictureError error = PictureError::None;

    bool Stopped() const override { return stop->load(std::memory_order_relaxed); }
    void Made(int32_t count) override {
      const std::lock_guard lock(*mutex);
      made += count;
      if (*callerWaits && (made % kHandBatch == 0 || made == rows)) madeCv->notify_one();
    }
  };
  std::vector<State> states(n);
  std::mutex mutex;
  std::condition_variable madeCv;  // the caller waits for rows
  bool callerWaits = false;
  std::atomic<bool> stop{false};
  for (size_t k = 0; k < n; ++k) {
    states[k].mutex = &mutex;
    states[k].madeCv = &madeCv;
    states[k].callerWaits = &callerWaits;
    states[k].stop = &stop;
    states[k].rows = bands[k].Rows();
  }

  auto run = [&](size_t k) {
    State& state = states[k];
    PictureError e = PictureError::None;
    try {
      e = work(k, *readers[k], destination.data(), state);
    } catch (const std::bad_alloc&) {
      e = PictureError::TooLarge;
    }
    readers[k].reset();  // its decoder's memory goes as soon as it is done
    if (trace != nullptr && k < std::size(trace->done)) TraceStep(trace->done[k]);
    const std::lock_guard lock(mutex);
    if (e != PictureError::None) {
      state.error = e;
      stop = true;
    }
    state.done = true;
    madeCv.notify_one();
  };
  for (size_t k = 0; k < n; ++k) {
    // Where none starts, the caller's thread makes the band in its turn.
    states[k].started = StartPartThread(states[k].thread, [&run, k] { run(k); });
  }

  // The rows go to the sink from here, in order, each once every band that
  // makes part of it has made it; blocks of every band's rows as they are
  // made, where the caller sends them.
  const bool blocks = out.callerBlocks && out.sink.TakesBlocks();
  const auto covers = [&](size_t k, size_t row) {
    return bands[k].firstRow <= row && row < bands[k].endRow;
  };
  std::vector<int32_t> made(n, 0);
  std::vector<int32_t> blocked(n, 0);  // rows sent as blocks
  size_t handed = 0;                   // visible rows handed to the sink
  // The rows from `handed` that are ready, and where the bands making the
  // row at `handed` (and no other) end.
  auto readyEnd = [&](size_t& limit) {
    size_t end = out.visibleRows;
    limit = out.visibleRows;
    for (size_t k = 0; k < n; ++k) {
      if (covers(k, handed)) {
        end = std::min(end, bands[k].firstRow + static_cast<size_t>(made[k]));
        limit = std::min(limit, bands[k].endRow);
      } else if (bands[k].firstRow > handed) {
        end = std::min(end, bands[k].firstRow);
        limit = std::min(limit, bands[k].firstRow);
      }
    }
    return end;
  };
  const auto ready = [](size_t end, size_t from, size_t limit) {
    return end - from >= static_cast<size_t>(kHandBatch) || (end == limit && from < end);
  };
  // Guarded by mutex: whether the caller has anything to do.
  auto workFor = [&] {
    if (stop) return true;
    for (size_t k = 0; k < n; ++k) made[k] = states[k].made;
    size_t limit = 0;
    const size_t end = readyEnd(limit);
    if (ready(end, handed, limit)) return true;
    for (size_t k = 0; k < n; ++k) {
      // A band done that will never make the row at `handed`.
      if (covers(k, handed) && states[k].done &&
          bands[k].firstRow + static_cast<size_t>(made[k]) <= handed) {
        return true;
      }
      if (blocks && ready(static_cast<size_t>(made[k]), static_cast<size_t>(blocked[k]),
                          static_cast<size_t>(bands[k].Rows()))) {
        return true;
      }
    }
    return false;
  };
  PictureError handError = PictureError::None;
  std::vector<bool> done(n);
  while (handed < out.visibleRows) {
    for (size_t k = 0; k < n; ++k) {
      if (covers(k, handed) && !states[k].started && !states[k].done) run(k);
    }
    {
      std::unique_lock lock(mutex);
      callerWaits = true;
      madeCv.wait(lock, workFor);
      callerWaits = false;
      if (stop) break;
      for (size_t k = 0; k < n; ++k) done[k] = states[k].done;
    }
    for (size_t k = 0; blocks && k < n; ++k) {
      if (!ready(static_cast<size_t>(made[k]), static_cast<size_t>(blocked[k]),
                 static_cast<size_t>(bands[k].Rows()))) {
        continue;
      }
      const size_t row = bands[k].firstRow + static_cast<size_t>(blocked[k]);
      const auto y = static_cast<int32_t>(out.y0 + static_cast<int64_t>(row));
      const uint8_t* bytes = destination.data() + row * out.rowBytes;
      const auto x = static_cast<int32_t>(out.x0), width = static_cast<int32_t>(out.columns);
      if (out.held != nullptr) {
        out.held->WriteHeldBlock(x, y, width, made[k] - blocked[k], bytes, out.rowBytes);
      } else {
        out.sink.WriteBlock(x, y, width, made[k] - blocked[k], bytes, out.rowBytes);
      }
      blocked[k] = made[k];
    }
    size_t limit = 0;
    const size_t end = readyEnd(limit);
    if (ready(end, handed, limit)) {
      handError = EmitHeld(emit, out.y0 + static_cast<int64_t>(handed), end - handed,
                           destination.data() + handed * out.rowBytes, out.rowBytes);
      if (handError != PictureError::None) break;
      handed = end;
      continue;
    }
    for (size_t k = 0; k < n; ++k) {
      // Never a success with rows left out.
      if (covers(k, handed) && done[k] &&
          bands[k].firstRow + static_cast<size_t>(made[k]) <= handed) {
        handError = PictureError::Corrupt;
      }
    }
    if (handError != PictureError::None) break;
  }
  if (handError != PictureError::None) stop = true;
  for (State& state : states) {
    if (state.thread.joinable()) state.thread.join();
  }
  if (trace != nullptr) TraceStep(trace->handed);
  // The sink reads the blocks' bytes no more.
  if (out.sink.TakesBlocks() && out.held != nullptr) out.held->EndHeld();
  result = handError;
  for (const State& state : states) {
    if (result != PictureError::None) break;
    result = state.error;
  }
  return true;
}

// How a plain stretch reads its rows (see Stretcher).
struct PlainRows {
  bool upsideDown = false;
  bool mirrored = false;
};

// A stretcher fed the rows of a band of its source: row j of the band is
// source row first + j.
class BandStretcher {
 public:
  BandStretcher(int32_t first, int32_t srcWidth, int32_t srcHeight, AxisPlan cols, AxisPlan rows,
                int64_t y0, PlainRows how, uint8_t* into)
      : first_(first),
        stretcher_(srcWidth, srcHeight, std::move(cols), std::move(rows), y0, how.upsideDown,
                   how.mirrored, into) {}
  size_t SegmentBytes() const { return stretcher_.SegmentBytes(); }
  template <class Emit>
  PictureError Take(int32_t j, const uint8_t* src, Emit&& emit) {
    return stretcher_.Take(first_ + j, src, emit);
  }

 private:
  int32_t first_;
  Stretcher stretcher_;
};

// The first shown rows of the bands a picture stored upside down offers
// (`starts`, its stored rows' bands), from the top.
std::vector<int32_t> ShownStarts(std::vector<int32_t> starts, int32_t srcHeight);

// The bands of a plain stretch: the visible rows of `rows` made wholly
// below each band the source proposes, and the source rows each band's
// reader reads; empty where the bands would not share the work. Upside
// down, the source's bands are the shown rows' bands from the bottom.
std::vector<StretchBand> PlanRowBands(const AxisPlan& rows, int32_t srcHeight,
                                      std::vector<int32_t> starts, bool upsideDown);

// The plain stretch of the visible part in bands; false, nothing read,
// where the source offers none that would share the work. A sink that takes
// blocks gets every band's rows as blocks as they are made, each before its
// rows.
template <class Emit>
bool StretchPlainInBands(RowSource& source, PlainRows how, DestRect dest, const Visible& vis,
                         RowSink& sink, HeldRowsSink* held, Emit& emit, PictureError& result) {
  if (std::thread::hardware_concurrency() < 2) return false;
  const std::vector<int32_t> starts = source.BandStarts(0.0);
  if (starts.size() < 2) return false;
  const int32_t srcWidth = source.Width();
  const int32_t srcHeight = source.Height();
  const AxisPlan cols = PlanColumns(srcWidth, dest.width, vis.x0 - dest.x, vis.x1 - vis.x0);
  const AxisPlan rows = PlanAxis(srcHeight, dest.height, vis.y0 - dest.y, vis.y1 - vis.y0, kOne);
  const std::vector<StretchBand> bands = PlanRowBands(rows, srcHeight, starts, how.upsideDown);
  if (bands.empty()) return false;
  const size_t segmentBytes = cols.Count() * 3;
  // Upside down, the stretchers make their rows in place.
  const size_t rowBytes = Stretcher::RowBytes(cols.Count());

  // Band k from its reader into its rows, through a pipeline of its own.
  auto work = [&](size_t k, RowSource& reader, uint8_t* destination, BandProgress& progress) {
    const StretchBand& band = bands[k];
    uint8_t* heldRows = destination + band.firstRow * rowBytes;
    const int64_t y0 = vis.y0 + static_cast<int64_t>(band.firstRow);
    Visible bandVis = vis;
    bandVis.y0 = y0;
    bandVis.y1 = y0 + band.Rows();
    auto make = [&](const Visible&, size_t, size_t) {
      return BandStretcher(band.read.first, srcWidth, srcHeight, cols,
                           SliceColumns(rows, band.firstRow, band.endRow), y0, how,
                           how.upsideDown ? heldRows : nullptr);
    };
    bool stopped = false;
    auto fetch = [&](uint8_t* row) {
      if (progress.Stopped()) {
        stopped = true;
        return PictureError::WriteFailed;
      }
      return reader.ReadRow(row);
    };
    // Rows made one by one, or (upside down) all at once in place.
    struct Hold {
      BandProgress& progress;
      uint8_t* rows;
      int64_t y0;
      size_t segmentBytes, rowBytes;
      PictureError operator()(int64_t y, const uint8_t* bytes) const {
        std::memcpy(rows + static_cast<size_t>(y - y0) * rowBytes, bytes, segmentBytes);
        progress.Made(1);
        return PictureError::None;
      }
      PictureError Held(int64_t, size_t count, const uint8_t*, size_t) const {
        progress.Made(static_cast<int32_t>(count));
        return PictureError::None;
      }
    } hold{progress, heldRows, y0, segmentBytes, rowBytes};
    PictureError e = PictureError::None;
    Pipeline<BandStretcher> pipeline(bandVis, {0, cols.Count()}, srcWidth, reader.Height(),
                                     kBandRingRows);
    if (!pipeline.Run(fetch, make, hold, e)) {
      BandStretcher stretcher = make(bandVis, 0, cols.Count());
      std::vector<uint8_t> srcRow(static_cast<size_t>(srcWidth) * 3);
      for (int32_t j = 0; j < reader.Height() && e == PictureError::None; ++j) {
        e = fetch(srcRow.data());
        if (e == PictureError::None) e = stretcher.Take(j, srcRow.data(), hold);
      }
    }
    return stopped ? PictureError::None : e;
  };
  const BandOutput out{sink, held, true, rows.Count(), rowBytes, vis.x0, vis.y0, cols.Count()};
  return StretchBands(source, bands, out, emit, work, result);
}

// A turned band's thread also stretches every row it decodes, which costs
// about four fifths of decoding it: balanced for decoding alone, the top
// band (which skips nothing and so is given the most rows) would finish
// well after the others.
constexpr double kTurnedRowWork = 0.8;

// A turned picture's stretch in bands of its stored rows, where the source
// offers them: each band's stretcher makes the destination columns whose
// taps begin in its rows, blocks of them going to the sink (under one lock)
// as they are finished, and every row is handed once every band is done.
// False, nothing read, where the source offers none.
template <class Emit>
bool StretchTurnedInBands(RowSource& stored, int orientation, DestRect dest, const Visible& vis,
                          RowSink& sink, HeldRowsSink* held, Emit& emit, PictureError& result) {
  const std::vector<int32_t> starts = stored.BandStarts(kTurnedRowWork);
  if (starts.size() < 2) return false;
  const int32_t storedWidth = stored.Width();
  const int32_t storedHeight = stored.Height();
  const bool ascending = orientation == 5 || orientation == 8;
  const AxisPlan cols = PlanColumns(storedHeight, dest.width, vis.x0 - dest.x, vis.x1 - vis.x0);
  const size_t count = cols.Count();
  const auto visibleRows = static_cast<size_t>(vis.y1 - vis.y0);
  // The destination columns in the order their stored rows come, and the
  // first and last stored row each takes (neither ever decreases).
  auto column = [&](size_t i) { return ascending ? i : count - 1 - i; };
  auto firstRow = [&](size_t c) {
    return ascending ? cols.first[c] : storedHeight - 1 - cols.last[c];
  };
  auto lastRow = [&](size_t c) {
    return ascending ? cols.last[c] : storedHeight - 1 - cols.first[c];
  };
  struct Columns {
    size_t from = 0, to = 0;  // destination columns, in the order stored rows come
  };
  std::vector<Columns> columns;
  std::vector<StretchBand> bands;
  for (size_t i = 0, k = 0; i < count; ++i) {
    const int32_t first = firstRow(column(i));
    const bool opens = bands.empty() || (k + 1 < starts.size() && first >= starts[k + 1]);
    while (k + 1 < starts.size() && first >= starts[k + 1]) ++k;
    if (opens) {
      columns.push_back(Columns{i, i});
      bands.push_back(StretchBand{RowBand{first, first}, 0, visibleRows});
    }
    columns.back().to = i + 1;
    bands.back().read.end = std::max(bands.back().read.end, lastRow(column(i)) + 1);
  }
  if (bands.size() < 2) return false;
  bands.front().read.first = 0;
  bands.back().read.end = storedHeight;
  for (size_t k = 0; k + 1 < bands.size(); ++k) {
    bands[k].read.end = std::max(bands[k].read.end, bands[k + 1].read.first);
  }

  const size_t rowBytes = count * 3;
  RowSink* blocks = sink.TakesBlocks() ? &sink : nullptr;
  std::mutex blockLock;
  // Each band's stretcher is made on its thread, beside the others'.
  auto work = [&](size_t k, RowSource& reader, uint8_t* destination, BandProgress& progress) {
    const size_t from = ascending ? columns[k].from : count - columns[k].to;
    const size_t to = ascending ? columns[k].to : count - columns[k].from;
    const TurnedStretcher::Shared shared{destination + from * 3, rowBytes, &blockLock};
    TurnedStretcher stretcher(
        storedWidth, storedHeight, orientation, SliceColumns(cols, from, to),
        PlanAxis(storedWidth, dest.height, vis.y0 - dest.y, vis.y1 - vis.y0, kOne),
        vis.x0 + static_cast<int64_t>(from), vis.y0, shared, blocks, held);
    std::vector<uint8_t> line(static_cast<size_t>(storedWidth) * 3);
    const RowBand band = bands[k].read;
    for (int32_t r = band.first; r < band.end; ++r) {
      if (progress.Stopped()) return PictureError::None;
      if (PictureError e = reader.ReadRow(line.data()); e != PictureError::None) return e;
      stretcher.Add(r, line.data());
    }
    progress.Made(static_cast<int32_t>(visibleRows));
    return PictureError::None;
  };
  static constexpr BandTrace kTrace{
      "turned bands opened",
      {"turned band 1 done", "turned band 2 done", "turned band 3 done", "turned band 4 done"},
      "turned bands handed"};
  const BandOutput out{sink, held, false, visibleRows, rowBytes, vis.x0, vis.y0, count};
  return StretchBands(stored, bands, out, emit, work, result, &kTrace);
}

}  // namespace quillobe::halftone
