// The stretch of pictures onto a layout of canvases (one bitmap for several
// monitors). Each picture is read once, on a thread of its own: in bands
// where it offers them, each band's reader feeding the stretchers of every
// canvas size it is fitted to, else in one reading that feeds them all.
// Their visible parts are made into held memory; the caller's thread
// composes the bitmap's rows from them as they are made and hands them to
// the sink in batches, so the whole bitmap is never held.
#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "base/Trace.h"
#include "image/MirroredRows.h"
#include "image/Parts.h"
#include "image/PixelBuffer.h"
#include "image/Resample.h"
#include "image/StretchBands.h"
#include "image/StretchPipeline.h"
#include "image/StretchPlan.h"
#include "image/Stretcher.h"
#include "image/TurnedStretcher.h"

namespace quillobe {
namespace {

using namespace halftone;  // NOLINT(google-build-using-namespace): this file drives them

// Rows composed and handed to the sink at once.
constexpr int32_t kPlacedBatch = 32;
// The caller is woken for this many rows made.
constexpr size_t kWakeRows = 16;
// Blocks of the fits' rows go to a sink that takes them in runs of at least
// this many rows, unless the rows are about to be handed.
constexpr size_t kBlockRows = 64;

// One stretch of a picture: a canvas size and rectangle, its visible part
// held as it is made.
struct Fit {
  int32_t canvasWidth = 0, canvasHeight = 0;
  DestRect dest;
  Visible vis;  // on its canvas; empty where the picture shows nowhere
  size_t columns = 0, rowBytes = 0;
  PixelBuffer rows;
  std::vector<uint8_t> made;  // for each visible row; guarded by Board::mutex
  size_t Rows() const { return static_cast<size_t>(vis.y1 - vis.y0); }
  uint8_t* Row(size_t i) { return rows.data() + i * rowBytes; }
};

// What the pictures' makers tell the caller's thread, and it them.
class Board {
 public:
  explicit Board(size_t makers) : makers_(makers) {}

  bool Stopped() const {
    const std::lock_guard lock(mutex_);
    return stop_;
  }
  // The caller is woken for a batch of rows, or the last of a band's.
  void Made(Fit& fit, size_t first, size_t count, bool wake) {
    const std::lock_guard lock(mutex_);
    std::fill_n(fit.made.begin() + static_cast<std::ptrdiff_t>(first), count, uint8_t{1});
    if (waits_ && wake) cv_.notify_one();
  }
  // A picture is done, with its error.
  void Done(PictureError e) {
    const std::lock_guard lock(mutex_);
    --makers_;
    FailLocked(e);
    cv_.notify_one();
  }
  // A part of a picture's work has failed: every other stops.
  void Fail(PictureError e) {
    const std::lock_guard lock(mutex_);
    FailLocked(e);
    cv_.notify_one();
  }
  void Stop() {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  // Waits until ready() holds (read under the lock), then runs seen(); false
  // once a maker has failed, or all are done and it still does not hold.
  template <class Ready, class Seen>
  bool WaitFor(const Ready& ready, const Seen& seen) {
    std::unique_lock lock(mutex_);
    waits_ = true;
    bool made = false;
    cv_.wait(lock, [&] { return stop_ || (made = ready()) || makers_ == 0; });
    waits_ = false;
    if (!made && !stop_) {
      // Never a success with rows left out.
      error_ = PictureError::Corrupt;
      stop_ = true;
    }
    if (stop_) return false;
    seen();
    return true;
  }
  PictureError Error() const {
    const std::lock_guard lock(mutex_);
    return error_;
  }

 private:
  void FailLocked(PictureError e) {
    if (e == PictureError::None) return;
    if (error_ == PictureError::None) error_ = e;
    stop_ = true;
  }

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  size_t makers_;
  bool waits_ = false;
  bool stop_ = false;
  PictureError error_ = PictureError::None;
};

// A fit's rows as a stretcher finishes them: copied into its held rows, or
// (made there in place) only told.
struct FitHold {
  Board* board;
  Fit* fit;
  size_t end;  // the last row this stretcher makes, and one
  PictureError operator()(int64_t y, const uint8_t* bytes) const {
    const auto i = static_cast<size_t>(y - fit->vis.y0);
    std::memcpy(fit->Row(i), bytes, fit->columns * 3);
    board->Made(*fit, i, 1, (i + 1) % kWakeRows == 0 || i + 1 == end);
    return PictureError::None;
  }
  PictureError Held(int64_t y, size_t count, const uint8_t* /*bytes*/, size_t /*stride*/) const {
    board->Made(*fit, static_cast<size_t>(y - fit->vis.y0), count, true);
    return PictureError::None;
  }
};

// The stretchers of several fits fed the same source rows.
template <class One>
class FitsStretcher {
 public:
  void Add(std::unique_ptr<One> stretcher, FitHold hold) {
    ones_.push_back({std::move(stretcher), hold});
  }
  size_t SegmentBytes() const { return 0; }
  template <class Emit>
  PictureError Take(int32_t j, const uint8_t* src, Emit&& /*emit*/) {
    for (Entry& one : ones_) {
      if (PictureError e = one.stretcher->Take(j, src, one.hold); e != PictureError::None) {
        return e;
      }
    }
    return PictureError::None;
  }

 private:
  struct Entry {
    std::unique_ptr<One> stretcher;
    FitHold hold;
  };
  std::vector<Entry> ones_;
};

// Feeds `rows` rows of `fetch` to the stretcher `make` makes: on a worker
// beside the reading where a thread starts, else on this one.
template <class Fetch, class Make>
PictureError FeedStretchers(Fetch& fetch, const Make& make, int32_t srcWidth, int32_t rows,
                            size_t ringRows, bool pipelined) {
  PictureError e = PictureError::None;
  const auto noEmit = [](int64_t, const uint8_t*) { return PictureError::None; };
  using Stretch = decltype(make(Visible{}, size_t{0}, size_t{1}));
  if (pipelined) {
    Pipeline<Stretch> pipeline(Visible{0, 1, 0, 1}, {0, 1}, srcWidth, rows, ringRows);
    if (pipeline.Run(fetch, make, noEmit, e)) return e;
  }
  try {
    Stretch stretcher = make(Visible{}, 0, 1);
    std::vector<uint8_t> srcRow(static_cast<size_t>(srcWidth) * 3);
    for (int32_t j = 0; j < rows && e == PictureError::None; ++j) {
      e = fetch(srcRow.data());
      if (e == PictureError::None) e = stretcher.Take(j, srcRow.data(), noEmit);
    }
  } catch (const std::bad_alloc&) {
    return PictureError::TooLarge;
  }
  return e;
}

// The plans of a plain fit: its visible columns and rows.
struct PlainPlan {
  Fit* fit;
  AxisPlan cols, rows;
};

std::vector<PlainPlan> PlanPlain(std::span<Fit* const> fits, int32_t w, int32_t h) {
  std::vector<PlainPlan> plans;
  for (Fit* fit : fits) {
    const Visible& vis = fit->vis;
    const DestRect& dest = fit->dest;
    plans.push_back({fit, PlanColumns(w, dest.width, vis.x0 - dest.x, vis.x1 - vis.x0),
                     PlanAxis(h, dest.height, vis.y0 - dest.y, vis.y1 - vis.y0, kOne)});
  }
  return plans;
}

// The bands of a plain stretch of several fits: the source's proposed
// starts cut each fit's visible rows where its taps begin below them (as
// for one fit), and each band's reader reads what any fit's rows there
// take, the readers together every row. cuts[f] holds the n + 1 cuts of
// fit f; the bands' source rows are as stored.
struct PlainBands {
  std::vector<RowBand> read;
  std::vector<std::vector<size_t>> cuts;
};

PlainBands PlanPlainBands(const std::vector<PlainPlan>& plans, int32_t srcHeight,
                          std::vector<int32_t> starts, bool upsideDown) {
  if (upsideDown) starts = ShownStarts(std::move(starts), srcHeight);
  const size_t n = starts.size();
  PlainBands bands;
  for (const PlainPlan& plan : plans) {
    const std::vector<int32_t>& firsts = plan.rows.first;
    std::vector<size_t> cuts{0};
    for (size_t k = 1; k < n; ++k) {
      const auto from = static_cast<size_t>(
          std::lower_bound(firsts.begin(), firsts.end(), starts[k]) - firsts.begin());
      cuts.push_back(std::max(cuts.back(), from));
    }
    cuts.push_back(plan.rows.Count());
    bands.cuts.push_back(std::move(cuts));
  }
  std::vector<RowBand> read;
  std::vector<size_t> kept;
  for (size_t k = 0; k < n; ++k) {
    RowBand band{INT32_MAX, INT32_MIN};
    for (size_t f = 0; f < plans.size(); ++f) {
      const size_t from = bands.cuts[f][k], to = bands.cuts[f][k + 1];
      if (from >= to) continue;
      band.first = std::min(band.first, plans[f].rows.first[from]);
      band.end = std::max(band.end, plans[f].rows.last[to - 1] + 1);
    }
    if (band.first > band.end) band = {starts[k], starts[k]};
    read.push_back(band);
  }
  read.front().first = 0;
  read.back().end = srcHeight;
  for (size_t k = 0; k + 1 < n; ++k) read[k].end = std::max(read[k].end, read[k + 1].first);
  // A band that reads nothing makes nothing: its cut goes.
  for (size_t k = 0; k < n; ++k) {
    if (read[k].first < read[k].end) {
      kept.push_back(k);
      bands.read.push_back(upsideDown ? RowBand{srcHeight - read[k].end, srcHeight - read[k].first}
                                      : read[k]);
    }
  }
  for (std::vector<size_t>& cuts : bands.cuts) {
    std::vector<size_t> left;
    left.reserve(kept.size() + 1);
    for (const size_t k : kept) left.push_back(cuts[k]);
    left.push_back(cuts.back());
    cuts = std::move(left);
  }
  return bands;
}

// The plain stretch of the fits in bands, each band's reader on a thread of
// its own (this one making those whose thread cannot start); false, nothing
// read, where the source offers no bands.
bool MakePlainInBands(RowSource& source, PlainRows how, const std::vector<PlainPlan>& plans,
                      Board& board, PictureError& result) {
  if (std::thread::hardware_concurrency() < 2) return false;
  std::vector<int32_t> starts = source.BandStarts(0.0);
  if (starts.size() < 2) return false;
  const int32_t srcWidth = source.Width(), srcHeight = source.Height();
  const PlainBands bands = PlanPlainBands(plans, srcHeight, std::move(starts), how.upsideDown);
  const size_t n = bands.read.size();
  if (n < 2) return false;
  std::vector<std::unique_ptr<RowSource>> readers;
  if (!source.OpenBands(bands.read, readers)) return false;
  if (readers.size() != n) {
    result = PictureError::Corrupt;
    return true;
  }

  auto work = [&](size_t k) {
    RowSource& reader = *readers[k];
    auto make = [&](const Visible&, size_t, size_t) {
      FitsStretcher<BandStretcher> stretchers;
      for (size_t f = 0; f < plans.size(); ++f) {
        const size_t from = bands.cuts[f][k], to = bands.cuts[f][k + 1];
        if (from >= to) continue;
        Fit& fit = *plans[f].fit;
        stretchers.Add(
            std::make_unique<BandStretcher>(bands.read[k].first, srcWidth, srcHeight, plans[f].cols,
                                            SliceColumns(plans[f].rows, from, to),
                                            fit.vis.y0 + static_cast<int64_t>(from), how,
                                            how.upsideDown ? fit.Row(from) : nullptr),
            FitHold{&board, &fit, to});
      }
      return stretchers;
    };
    bool stopped = false;
    auto fetch = [&](uint8_t* row) {
      if (board.Stopped()) {
        stopped = true;
        return PictureError::WriteFailed;
      }
      return reader.ReadRow(row);
    };
    const PictureError e =
        FeedStretchers(fetch, make, srcWidth, reader.Height(), kBandRingRows, true);
    readers[k].reset();  // its decoder's memory goes as soon as it is done
    if (!stopped) board.Fail(e);
    return stopped ? PictureError::None : e;
  };
  std::vector<PictureError> errors(n, PictureError::None);
  RunParts(n, false, [&](size_t k) { errors[k] = work(k); });
  result = PictureError::None;
  for (const PictureError e : errors) {
    if (e != PictureError::None) {
      result = e;
      break;
    }
  }
  return true;
}

// A source row, unless the rows are no longer wanted (the failure that
// stopped them is reported by whoever had it).
PictureError ReadUnlessStopped(RowSource& source, const Board& board, uint8_t* row) {
  return board.Stopped() ? PictureError::WriteFailed : source.ReadRow(row);
}

// Every fit of one picture, from its rows as stored.
PictureError MakeFits(RowSource& stored, int orientation, std::span<Fit* const> fits,
                      Board& board) {
  const bool turned = orientation >= 5 && orientation <= 8;
  const int32_t w = stored.Width(), h = stored.Height();
  if (!PictureSizeAllowed(w, h)) return PictureError::TooLarge;
  const bool pipelined =
      int64_t{w} * h >= kPipelineMinPixels && std::thread::hardware_concurrency() > 1;
  if (turned) {
    // One reading; each stretcher makes its rows in its fit's held memory.
    std::mutex blockLock;
    auto make = [&](const Visible&, size_t, size_t) {
      FitsStretcher<TurnedStretcher> stretchers;
      for (Fit* fit : fits) {
        const Visible& vis = fit->vis;
        const DestRect& dest = fit->dest;
        stretchers.Add(
            std::make_unique<TurnedStretcher>(
                w, h, orientation, PlanColumns(h, dest.width, vis.x0 - dest.x, vis.x1 - vis.x0),
                PlanAxis(w, dest.height, vis.y0 - dest.y, vis.y1 - vis.y0, kOne), vis.x0, vis.y0,
                TurnedStretcher::Shared{fit->rows.data(), fit->rowBytes, &blockLock}, nullptr,
                nullptr),
            FitHold{&board, fit, fit->Rows()});
      }
      return stretchers;
    };
    auto fetch = [&](uint8_t* row) { return ReadUnlessStopped(stored, board, row); };
    return FeedStretchers(fetch, make, w, h, kRingRows, pipelined);
  }
  std::unique_ptr<MirroredRows> mirrored;
  if (orientation == 2) mirrored = std::make_unique<MirroredRows>(stored);
  RowSource& source = mirrored ? *mirrored : stored;
  const PlainRows how{orientation == 3 || orientation == 4, orientation == 3};
  const std::vector<PlainPlan> plans = PlanPlain(fits, w, h);
  PictureError e = PictureError::None;
  if (MakePlainInBands(source, how, plans, board, e)) return e;
  auto make = [&](const Visible&, size_t, size_t) {
    FitsStretcher<Stretcher> stretchers;
    for (const PlainPlan& plan : plans) {
      stretchers.Add(
          std::make_unique<Stretcher>(w, h, plan.cols, plan.rows, plan.fit->vis.y0, how.upsideDown,
                                      how.mirrored, how.upsideDown ? plan.fit->Row(0) : nullptr),
          FitHold{&board, plan.fit, plan.fit->Rows()});
    }
    return stretchers;
  };
  auto fetch = [&](uint8_t* row) { return ReadUnlessStopped(source, board, row); };
  return FeedStretchers(fetch, make, w, h, kRingRows, pipelined);
}

int32_t PositiveModulo(int64_t value, int64_t size) {
  return static_cast<int32_t>(((value % size) + size) % size);
}

// A canvas of a fit at (x, y) of the layout.
struct Place {
  int32_t x, y;
  Fit* fit;
};

// The background of the bounding box of the places' visible parts, where
// none of them lies, as blocks of one row repeated (`row` a bitmap row of
// it); said before, the columns outside the box.
void SendBackgroundBlocks(const std::vector<Place>& places, Bgr background, const uint8_t* row,
                          HeldRowsSink& sink) {
  struct Box {
    int64_t x0, x1, y0, y1;
  };
  std::vector<Box> boxes;
  Box all{INT64_MAX, INT64_MIN, INT64_MAX, INT64_MIN};
  std::vector<int64_t> cuts;
  for (const Place& place : places) {
    const Visible& vis = place.fit->vis;
    if (vis.Empty()) continue;
    const Box box{place.x + vis.x0, place.x + vis.x1, place.y + vis.y0, place.y + vis.y1};
    boxes.push_back(box);
    all = {std::min(all.x0, box.x0), std::max(all.x1, box.x1), std::min(all.y0, box.y0),
           std::max(all.y1, box.y1)};
    cuts.push_back(box.y0);
    cuts.push_back(box.y1);
  }
  if (boxes.empty()) return;
  sink.ExpectBackgroundOutside(static_cast<int32_t>(all.x0), static_cast<int32_t>(all.x1),
                               background);
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  for (size_t c = 0; c + 1 < cuts.size(); ++c) {
    const int64_t y0 = cuts[c], y1 = cuts[c + 1];
    std::vector<std::pair<int64_t, int64_t>> spans;
    for (const Box& box : boxes) {
      if (box.y0 <= y0 && y1 <= box.y1) spans.emplace_back(box.x0, box.x1);
    }
    std::sort(spans.begin(), spans.end());
    int64_t x = all.x0;
    spans.emplace_back(all.x1, all.x1);
    for (const auto& [from, to] : spans) {
      if (from > x) {
        sink.WriteHeldBlock(static_cast<int32_t>(x), static_cast<int32_t>(y0),
                            static_cast<int32_t>(from - x), static_cast<int32_t>(y1 - y0), row, 0);
      }
      x = std::max(x, to);
    }
  }
}

}  // namespace

PictureError StretchHalftonePlaced(std::span<const PlacedPicture> pictures, int32_t width,
                                   int32_t height, Bgr background, int32_t shiftX, int32_t shiftY,
                                   HeldRowsSink& sink) {
  if (width <= 0 || height <= 0) return PictureError::None;
  // The fits: one for each picture's canvases of one size and rectangle,
  // its visible part held.
  std::vector<std::unique_ptr<Fit>> fits;
  std::vector<std::vector<Fit*>> fitsOf(pictures.size());
  std::vector<Place> places;
  try {
    for (size_t p = 0; p < pictures.size(); ++p) {
      const PlacedPicture& picture = pictures[p];
      const bool turned = picture.orientation >= 5 && picture.orientation <= 8;
      const int32_t shownWidth = turned ? picture.stored->Height() : picture.stored->Width();
      const int32_t shownHeight = turned ? picture.stored->Width() : picture.stored->Height();
      for (const PlacedCanvas& canvas : picture.canvases) {
        // The rows are composed in place: a canvas must lie on the bitmap.
        if (canvas.x < 0 || canvas.y < 0 || canvas.width < 0 || canvas.height < 0 ||
            int64_t{canvas.x} + canvas.width > width ||
            int64_t{canvas.y} + canvas.height > height) {
          return PictureError::WriteFailed;
        }
        Fit* same = nullptr;
        for (Fit* fit : fitsOf[p]) {
          if (fit->canvasWidth == canvas.width && fit->canvasHeight == canvas.height &&
              fit->dest == canvas.dest) {
            same = fit;
          }
        }
        if (same == nullptr) {
          auto fit = std::make_unique<Fit>();
          fit->canvasWidth = canvas.width;
          fit->canvasHeight = canvas.height;
          fit->dest = canvas.dest;
          if (canvas.width > 0 && canvas.height > 0 && shownWidth > 0 && shownHeight > 0) {
            fit->vis = ClipToCanvas(canvas.dest, canvas.width, canvas.height);
          }
          if (fit->vis.Empty()) fit->vis = Visible{};
          fit->columns = static_cast<size_t>(fit->vis.x1 - fit->vis.x0);
          fit->rowBytes = Stretcher::RowBytes(fit->columns);
          if (!fit->vis.Empty()) {
            // In huge pages, as a single fit's held destination is.
            fit->rows = PixelBuffer::Held(fit->Rows() * fit->rowBytes);
            fit->made.assign(fit->Rows(), 0);
            fitsOf[p].push_back(fit.get());
          }
          same = fit.get();
          fits.push_back(std::move(fit));
        }
        places.push_back({canvas.x, canvas.y, same});
      }
    }
  } catch (const std::bad_alloc&) {
    return PictureError::TooLarge;
  }

  // Each picture on a thread of its own; where none starts, made whole
  // before the rows are handed.
  std::vector<size_t> making;
  for (size_t p = 0; p < pictures.size(); ++p) {
    if (!fitsOf[p].empty()) making.push_back(p);
  }
  Board board(making.size());
  auto make = [&](size_t p) {
    PictureError e = PictureError::None;
    try {
      e = MakeFits(*pictures[p].stored, pictures[p].orientation, fitsOf[p], board);
    } catch (const std::bad_alloc&) {
      e = PictureError::TooLarge;
    }
    TraceStep("placed picture made");
    board.Done(e);
  };
  std::vector<std::thread> threads(making.size());
  for (size_t i = 0; i < making.size(); ++i) {
    const size_t p = making[i];
    if (!StartPartThread(threads[i], [&make, p] { make(p); })) make(p);
  }

  const size_t rowBytes = static_cast<size_t>(width) * 3;
  std::vector<uint8_t> backgroundRow(rowBytes);
  for (size_t i = 0; i < rowBytes; i += 3) {
    backgroundRow[i] = background.b;
    backgroundRow[i + 1] = background.g;
    backgroundRow[i + 2] = background.r;
  }
  std::vector<uint8_t> batch;
  PictureError e = PictureError::None;
  try {
    batch.resize(rowBytes * kPlacedBatch);
  } catch (const std::bad_alloc&) {
    e = PictureError::TooLarge;
  }
  // A sink that takes blocks (a desktop's upload) gets each fit's rows where
  // it lies as soon as they are made, the background between the canvases
  // once: the rows that follow in order then bring it nothing new. Only
  // where nothing wraps, so that every block is one rectangle.
  const bool blocks = e == PictureError::None && sink.TakesBlocks() && shiftX == 0 && shiftY == 0;
  std::vector<std::vector<uint8_t>> blocked(fits.size());
  std::vector<std::vector<uint8_t>> seen(fits.size());
  if (blocks) {
    for (size_t f = 0; f < fits.size(); ++f) {
      blocked[f].assign(fits[f]->made.size(), 0);
      seen[f].assign(fits[f]->made.size(), 0);
    }
    SendBackgroundBlocks(places, background, backgroundRow.data(), sink);
  }
  // A place's visible rows among the layout's rows [y, end), as its fit's.
  const auto fitRows = [](const Place& place, int64_t y, int64_t end) {
    const Visible& vis = place.fit->vis;
    const int64_t first = std::max<int64_t>(y - place.y, vis.y0);
    const int64_t last = std::min<int64_t>(end - place.y, vis.y1);
    return std::pair<int64_t, int64_t>{first - vis.y0, last - vis.y0};
  };
  // Runs of rows made since the last look, as blocks at every place of
  // their fit: runs of kBlockRows and more (fewer, larger blocks cost the
  // upload less), and any that the layout's rows [lo, hi), about to be
  // handed, show.
  const auto sendBlocks = [&](int64_t lo, int64_t hi) {
    for (size_t f = 0; f < fits.size(); ++f) {
      Fit& fit = *fits[f];
      std::vector<uint8_t>& done = blocked[f];
      for (size_t i = 0; i < done.size();) {
        if (done[i] != 0 || seen[f][i] == 0) {
          ++i;
          continue;
        }
        size_t end = i;
        while (end < done.size() && done[end] == 0 && seen[f][end] != 0) ++end;
        bool wanted = end - i >= kBlockRows;
        for (const Place& place : places) {
          if (place.fit != &fit) continue;
          const int64_t top = place.y + fit.vis.y0;
          wanted = wanted ||
                   (top + static_cast<int64_t>(i) < hi && top + static_cast<int64_t>(end) > lo);
        }
        if (wanted) {
          std::fill(done.begin() + static_cast<std::ptrdiff_t>(i),
                    done.begin() + static_cast<std::ptrdiff_t>(end), uint8_t{1});
          for (const Place& place : places) {
            if (place.fit != &fit) continue;
            sink.WriteHeldBlock(
                static_cast<int32_t>(place.x + fit.vis.x0),
                static_cast<int32_t>(place.y + fit.vis.y0 + static_cast<int64_t>(i)),
                static_cast<int32_t>(fit.columns), static_cast<int32_t>(end - i), fit.Row(i),
                fit.rowBytes);
          }
        }
        i = end;
      }
    }
  };
  for (int32_t row = 0; row < height && e == PictureError::None;) {
    // The bitmap's rows [row, row + count) show the layout's [y, y + count).
    const int32_t y = PositiveModulo(int64_t{row} + shiftY, height);
    const int32_t count = std::min({kPlacedBatch, height - row, height - y});
    bool fresh = false;  // rows made that are not yet blocks
    const auto rowsMade = [&] {
      for (const Place& place : places) {
        const auto [first, end] = fitRows(place, y, int64_t{y} + count);
        for (int64_t i = first; i < end; ++i) {
          if (place.fit->made[static_cast<size_t>(i)] == 0) return false;
        }
      }
      return true;
    };
    const auto ready = [&] {
      if (rowsMade()) return true;
      if (!blocks) return false;
      for (size_t f = 0; f < fits.size() && !fresh; ++f) {
        const std::vector<uint8_t>& rows = fits[f]->made;
        for (size_t i = 0; i + kBlockRows <= rows.size() && !fresh; i += kBlockRows) {
          fresh = blocked[f][i] == 0 && rows[i] != 0 && rows[i + kBlockRows - 1] != 0;
        }
      }
      return fresh;
    };
    bool made = false;
    if (!board.WaitFor(ready, [&] {
          made = rowsMade();
          for (size_t f = 0; blocks && f < fits.size(); ++f) seen[f] = fits[f]->made;
        })) {
      break;
    }
    if (blocks) sendBlocks(made ? y : 0, made ? int64_t{y} + count : 0);
    if (!made) continue;
    for (int32_t i = 0; i < count; ++i) {
      uint8_t* out = batch.data() + static_cast<size_t>(i) * rowBytes;
      std::memcpy(out, backgroundRow.data(), rowBytes);
      for (const Place& place : places) {
        const auto [first, end] = fitRows(place, int64_t{y} + i, int64_t{y} + i + 1);
        if (first >= end) continue;
        Fit& fit = *place.fit;
        const uint8_t* from = fit.Row(static_cast<size_t>(first));
        // The place's columns, wrapped where they run past the bitmap's edge.
        const auto x = static_cast<size_t>(PositiveModulo(place.x + fit.vis.x0 - shiftX, width));
        const size_t before = std::min(fit.columns, static_cast<size_t>(width) - x);
        std::memcpy(out + x * 3, from, before * 3);
        std::memcpy(out, from + before * 3, (fit.columns - before) * 3);
      }
    }
    e = sink.WriteWholeRows(row, count, batch.data(), rowBytes);
    row += count;
  }
  TraceStep("placed rows handed");
  if (e != PictureError::None) board.Stop();
  for (std::thread& thread : threads) {
    if (thread.joinable()) thread.join();
  }
  // The sink reads the fits' blocks no more.
  if (blocks) sink.EndHeld();
  if (e == PictureError::None) e = board.Error();
  return e;
}

}  // namespace quillobe
