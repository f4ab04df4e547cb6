// The writing thread: every row reaches the sink once, in order, with its
// bytes; the sink's first failure comes back and no row follows it there.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/SinkThread.h"

namespace quillobe {
namespace {

// Stands in for a real row sink and keeps what it is handed, so that the tests can compare it
// afterwards. Each test feeds rows through WriteRow, calls Finish and only then reads the two
// vectors, since until then another thread may still be appending to them. The failing row is
// answered before anything is recorded, so with no row after it the count kept equals the failing
// index.
class Recorder final : public RowSink {
 public:
  explicit Recorder(int32_t failAt = -1) : failAt_(failAt) {}
  PictureError WriteRow(int32_t y, const uint8_t* bgr) override {
    if (y == failAt_) return PictureError::WriteFailed;
    ys.push_back(y);
    firstBytes.push_back(bgr[0]);
    return PictureError::None;
  }
  std::vector<int32_t> ys;
  std::vector<uint8_t> firstBytes;

 private:
  // Only this one row fails. A later row would be accepted and recorded, so a count above failAt_
  // exposes it. The default -1 matches no row, as the rows start at 0.
  int32_t failAt_;
};

TEST(SinkThread, EveryRowReachesTheSinkInOrderAndAFailureStopsThem) {
  constexpr int32_t kWidth = 5, kRows = 500;
  std::vector<uint8_t> row(kWidth * 3);
  {
    Recorder sink;
    SinkThread thread(sink, kWidth);
    for (int32_t y = 0; y < kRows; ++y) {
      // The one buffer is refilled for every row, so bytes still read from it after WriteRow
      // returned could show a later row's value. Row 300 is filled with 44.
      std::memset(row.data(), y & 0xFF, row.size());
      ASSERT_EQ(thread.WriteRow(y, row.data()), PictureError::None);
    }
    EXPECT_EQ(thread.Finish(), PictureError::None);
    ASSERT_EQ(sink.ys.size(), static_cast<size_t>(kRows));
    for (int32_t y = 0; y < kRows; ++y) {
      EXPECT_EQ(sink.ys[static_cast<size_t>(y)], y);
      EXPECT_EQ(sink.firstBytes[static_cast<size_t>(y)], y & 0xFF);
    }
  }
  Recorder failing(/*failAt=*/100);
  SinkThread thread(failing, kWidth);
  PictureError last = PictureError::None;
  // The failure may come back some rows after row 100, so the firm checks are on Finish and on the
  // recorded count.
  for (int32_t y = 0; y < kRows && last == PictureError::None; ++y) {
    last = thread.WriteRow(y, row.data());
  }
  EXPECT_EQ(thread.Finish(), PictureError::WriteFailed);
  EXPECT_EQ(failing.ys.size(), 100u) << "nothing after the failed row";
}

// A second sink takes the same rows on its own thread: neither waits for
// the other's failure, and only the first sink's failure is reported.
TEST(SinkThread, ASecondSinkGetsEveryRowAndItsFailureIsNotReported) {
  constexpr int32_t kWidth = 7, kRows = 400;
  std::vector<uint8_t> row(kWidth * 3);
  for (const int32_t failAt : {-1, 0, 150}) {
    SCOPED_TRACE(failAt);
    Recorder sink;
    Recorder beside(failAt);
    SinkThread thread(sink, kWidth, &beside);
    for (int32_t y = 0; y < kRows; ++y) {
      std::memset(row.data(), (y * 7) & 0xFF, row.size());
      ASSERT_EQ(thread.WriteRow(y, row.data()), PictureError::None);
    }
    EXPECT_EQ(thread.Finish(), PictureError::None);
    ASSERT_EQ(sink.ys.size(), static_cast<size_t>(kRows));
    for (int32_t y = 0; y < kRows; ++y) {
      EXPECT_EQ(sink.ys[static_cast<size_t>(y)], y);
      EXPECT_EQ(sink.firstBytes[static_cast<size_t>(y)], (y * 7) & 0xFF);
    }
    // A failure at 0 leaves no rows, one at 150 leaves rows 0 to 149, and -1 leaves all 400.
    const size_t besideRows = failAt < 0 ? kRows : static_cast<size_t>(failAt);
    ASSERT_EQ(beside.ys.size(), besideRows) << "nothing after its failed row";
    for (size_t y = 0; y < besideRows; ++y) EXPECT_EQ(beside.ys[y], static_cast<int32_t>(y));
  }
  Recorder failing(/*failAt=*/120);
  Recorder beside;
  SinkThread thread(failing, kWidth, &beside);
  PictureError last = PictureError::None;
  for (int32_t y = 0; y < kRows && last == PictureError::None; ++y) {
    last = thread.WriteRow(y, row.data());
  }
  EXPECT_EQ(thread.Finish(), PictureError::WriteFailed);
  EXPECT_EQ(failing.ys.size(), 120u);
}

}  // namespace
}  // namespace quillobe
