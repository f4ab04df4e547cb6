// The halftone stretch: exact results where the arithmetic must be exact
// (uniform colours, equal sizes, simple averages and interpolations), a
// floating-point model of the mapping for everything else, clipping against
// the unclipped result, and the streaming contract (each source row read
// once in order, canvas rows written once in order).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "image/Orientation.h"
#include "image/PlannedFaults.h"
#include "image/Resample.h"
#include "image/SinkThread.h"
#include "support/TestPictures.h"

namespace quillobe {
namespace {

using testing::MakeGradient;

// Deterministic noise: every pixel unrelated to its neighbours.
Picture MakeNoise(int32_t width, int32_t height, uint32_t seed) {
  // Three bytes are drawn per pixel from one running state, so the same seed and size give the
  // same picture on each run and a failing case can be repeated.
  Picture p(width, height);
  uint32_t state = seed;
  for (uint8_t& byte : p.bgr) {
    // Unsigned arithmetic wraps modulo 2^32, which this generator relies on. The byte is taken
    // from the top of the state because the low bits of such a sequence repeat after very few
    // steps.
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return p;
}

// Source weights for destination pixel i along one direction, in doubles.
std::vector<std::pair<int, double>> ModelWeights(int srcLen, int dstLen, int i) {
  // The weights returned add up to 1 apart from rounding in the doubles. Shrinking and enlarging
  // use different rules, and equal lengths fall into the enlarging branch.
  std::vector<std::pair<int, double>> taps;
  if (dstLen < srcLen) {
    // When shrinking, pixel i covers the stretch [lo, hi) of the source, and each source pixel
    // counts by how much of it lies inside. With 5 pixels going to 2, pixel 0 covers 0 to 2.5 and
    // gets weights 0.4, 0.4 and 0.2; pixel 1 covers 2.5 to 5 and gets 0.2, 0.4 and 0.4.
    const double lo = static_cast<double>(i) * srcLen / dstLen;
    const double hi = static_cast<double>(i + 1) * srcLen / dstLen;
    for (int j = static_cast<int>(std::floor(lo)); j < srcLen && j < hi; ++j) {
      const double overlap = std::min<double>(hi, j + 1) - std::max<double>(lo, j);
      // The overlap is divided by the covered length, which makes the weights an average. A source
      // pixel that merely touches the edge gets no tap.
      if (overlap > 0) taps.push_back({j, overlap / (hi - lo)});
    }
  } else {
    // Pixel centres lie at half positions, so the centre of pixel i is mapped to the source and
    // moved back by a half to become an index. With equal lengths u comes out as i, leaving one
    // tap of weight 1, which is a plain copy.
    double u = (i + 0.5) * srcLen / dstLen - 0.5;
    // Centres that fall outside the first or last source centre are held there, so the border
    // pixels repeat instead of being extrapolated.
    u = std::clamp(u, 0.0, static_cast<double>(srcLen - 1));
    const int j = std::min(static_cast<int>(std::floor(u)), srcLen - 1);
    const double f = u - j;
    taps.push_back({j, 1 - f});
    // The second tap is left out when u is a whole number. That also keeps j + 1 in range: at the
    // clamped maximum u is srcLen - 1 and f is 0, so no tap past the last pixel is made.
    if (f > 0) taps.push_back({j + 1, f});
  }
  return taps;
}

// Builds the expected picture straight from the definition: the weights down and across are
// multiplied for each pair of taps, and the sum is rounded once at the end. It recomputes the
// column weights for every pixel, so it suits small pictures.
Picture ModelStretch(const Picture& src, int dw, int dh) {
  Picture out(dw, dh);
  for (int y = 0; y < dh; ++y) {
    const auto rows = ModelWeights(src.height, dh, y);
    for (int x = 0; x < dw; ++x) {
      const auto cols = ModelWeights(src.width, dw, x);
      double sum[3] = {0, 0, 0};
      for (const auto& [sy, wy] : rows) {
        for (const auto& [sx, wx] : cols) {
          const uint8_t* p = src.Row(sy) + static_cast<size_t>(sx) * 3;
          for (int c = 0; c < 3; ++c) sum[c] += p[c] * wx * wy;
        }
      }
      uint8_t* q = out.Row(y) + static_cast<size_t>(x) * 3;
      // The weights add up to 1 within rounding, so the sum stays in the range of a byte. lround
      // takes halves upwards here, as the sums are not negative.
      for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>(std::lround(sum[c]));
    }
  }
  return out;
}

// Gives the largest difference in any one colour byte. Both pictures must have the same
// dimensions, since the bytes are paired by index over the size of the first. The bytes are
// promoted to int before subtracting, so the difference can be negative and abs works.
int MaxDifference(const Picture& a, const Picture& b) {
  int worst = 0;
  for (size_t i = 0; i < a.bgr.size(); ++i) worst = std::max(worst, std::abs(a.bgr[i] - b.bgr[i]));
  return worst;
}

// Runs the in-place stretch on a canvas filled with the background first. The fill matters because
// that overload leaves pixels outside the rectangle as they were, while the streaming one is given
// the background and writes it itself.
Picture Stretched(const Picture& src, int32_t canvasWidth, int32_t canvasHeight, DestRect dest,
                  Bgr background = {}) {
  Picture canvas(canvasWidth, canvasHeight, background);
  StretchHalftone(src, canvas, dest);
  return canvas;
}

// Records the order of the rows it is asked for and given.
class CountingSource final : public RowSource {
 public:
  // A failAt of n lets n rows through and fails the next request. The default of -1 never matches,
  // because the count starts at 0 and grows.
  explicit CountingSource(const Picture& p, int32_t failAt = -1) : rows_(p), failAt_(failAt) {}
  int32_t Width() const override { return rows_.Width(); }
  int32_t Height() const override { return rows_.Height(); }
  PictureError ReadRow(uint8_t* bgr) override {
    // Tested before the count goes up, so reads holds the rows delivered, not the requests made.
    // Once the limit is reached it no longer moves, and every later request fails too.
    if (reads == failAt_) return PictureError::Corrupt;
    ++reads;
    return rows_.ReadRow(bgr);
  }
  int32_t reads = 0;

 private:
  PictureRowSource rows_;
  int32_t failAt_;
};

// Keeps both what was written and the order it came in, so a test can tell a right picture written
// in the wrong order, or a row written twice, from a proper run.
class RecordingSink final : public RowSink {
 public:
  RecordingSink(int32_t width, int32_t height, int32_t failAt = -1)
      : picture(width, height), failAt_(failAt) {}
  PictureError WriteRow(int32_t y, const uint8_t* bgr) override {
    // The number of rows accepted so far decides the failure, not the row's y. A sink with failAt
    // 2 takes two rows and refuses the third, leaving order at size 2. Tests compare that size
    // with failAt to show that nothing was written after the failure.
    if (static_cast<int32_t>(order.size()) == failAt_) return PictureError::WriteFailed;
    order.push_back(y);
    // Copies a full stride of the canvas, so the caller must hand over a row as wide as the sink's
    // picture.
    std::memcpy(picture.Row(y), bgr, picture.Stride());
    return PictureError::None;
  }
  Picture picture;
  std::vector<int32_t> order;

 private:
  int32_t failAt_;
};

// One stretch over a whole canvas. The name becomes part of the test's name, so it must be unique
// in its table and hold only characters allowed there.
struct SizeCase {
  const char* name;
  int32_t srcWidth, srcHeight, destWidth, destHeight;
};

// The two directions are chosen apart from each other, so each mix of shrinking and enlarging is
// met. The nearly equal sizes have ratios such as 101 to 100, where a small error in position
// builds up along the row. The strong shrink averages over 333 source columns for each result
// column.
const SizeCase kSizes[] = {
    {"ShrinkBothWays", 37, 23, 11, 7},
    {"EnlargeBothWays", 5, 4, 23, 17},
    {"ShrinkAcrossEnlargeDown", 40, 6, 13, 19},
    {"EnlargeAcrossShrinkDown", 6, 40, 19, 13},
    {"NearlyEqualShrink", 101, 100, 100, 99},
    {"NearlyEqualEnlarge", 99, 100, 100, 101},
    {"ToOnePixel", 17, 9, 1, 1},
    {"FromOnePixel", 1, 1, 9, 5},
    {"StrongShrink", 1000, 3, 3, 1},
};

class StretchSizes : public ::testing::TestWithParam<SizeCase> {};

// This holds only if the weights of every pixel add up to exactly one in the stretch's own
// arithmetic. Weights slightly short of that would turn 254 into 253, hence a channel near the top
// of the range.
TEST_P(StretchSizes, UniformColourStaysExactlyThatColour) {
  const SizeCase& c = GetParam();
  const Bgr colour{17, 200, 254};
  const Picture src(c.srcWidth, c.srcHeight, colour);
  const Picture out =
      Stretched(src, c.destWidth, c.destHeight, DestRect{0, 0, c.destWidth, c.destHeight});
  for (int32_t y = 0; y < out.height; ++y) {
    for (int32_t x = 0; x < out.width; ++x) ASSERT_EQ(out.At(x, y), colour) << x << "," << y;
  }
}

// The model rounds once from doubles, while the stretch may round differently on the way, so one
// level is allowed. Noise makes a wrong tap visible, which a smooth picture could hide inside that
// tolerance.
TEST_P(StretchSizes, FollowsTheAreaAndCentreModelWithinOneLevel) {
  const SizeCase& c = GetParam();
  const Picture src = MakeNoise(c.srcWidth, c.srcHeight, 7);
  const Picture out =
      Stretched(src, c.destWidth, c.destHeight, DestRect{0, 0, c.destWidth, c.destHeight});
  EXPECT_LE(MaxDifference(out, ModelStretch(src, c.destWidth, c.destHeight)), 1);
}

// Names each case after its table entry instead of a number, so a failure reads as, for example,
// Resample/StretchSizes and then ShrinkBothWays.
INSTANTIATE_TEST_SUITE_P(Resample, StretchSizes, ::testing::ValuesIn(kSizes),
                         [](const auto& param) { return std::string(param.param.name); });

// Noise has no two neighbours alike by design, so even a shift of a fraction of a pixel would
// change the bytes.
TEST(StretchHalftone, EqualSizeCopiesPixelForPixel) {
  const Picture src = MakeNoise(31, 17, 3);
  EXPECT_EQ(Stretched(src, 31, 17, DestRect{0, 0, 31, 17}).bgr, src.bgr);
}

TEST(StretchHalftone, ShrinkByTwoAveragesEachBlockRounded) {
  // Blocks of four: 10+11+12+14 = 47 -> 11.75 -> 12; 0+0+0+2 -> 0.5 -> 1.
  Picture src(4, 4);
  // Only blue varies; green and red stay constant and must come through unchanged. Two of the
  // blocks average to exactly a half, 0.5 and 2.5, where rounding to the nearest even number would
  // give 0 and 2 instead of the expected 1 and 3.
  const uint8_t blue[4][4] = {{10, 11, 0, 0}, {12, 14, 0, 2}, {255, 255, 1, 2}, {255, 254, 3, 4}};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) src.Set(x, y, Bgr{blue[y][x], 100, 0});
  }
  const Picture out = Stretched(src, 2, 2, DestRect{0, 0, 2, 2});
  EXPECT_EQ(out.At(0, 0), (Bgr{12, 100, 0}));
  EXPECT_EQ(out.At(1, 0), (Bgr{1, 100, 0}));
  EXPECT_EQ(out.At(0, 1), (Bgr{255, 100, 0}));  // 254.75
  EXPECT_EQ(out.At(1, 1), (Bgr{3, 100, 0}));    // 2.5 rounds up
}

TEST(StretchHalftone, EnlargeInterpolatesBetweenPixelCentres) {
  // Centres of 4 pixels over 2: -0.25 (clamped), 0.25, 0.75, 1.25 (clamped).
  Picture src(2, 1);
  // The channels run in different directions and over different ranges, so swapped channels or
  // swapped neighbours would show.
  src.Set(0, 0, Bgr{0, 255, 100});
  src.Set(1, 0, Bgr{255, 0, 200});
  const Picture out = Stretched(src, 4, 1, DestRect{0, 0, 4, 1});
  EXPECT_EQ(out.At(0, 0), (Bgr{0, 255, 100}));
  EXPECT_EQ(out.At(1, 0), (Bgr{64, 191, 125}));  // 63.75, 191.25, 125
  // The mirror of the pixel before, with weights 0.25 and 0.75: 191.25, 63.75 and 175.
  EXPECT_EQ(out.At(2, 0), (Bgr{191, 64, 175}));
  EXPECT_EQ(out.At(3, 0), (Bgr{255, 0, 200}));
}

struct ClipCase {
  const char* name;
  DestRect dest;
};

// All are placed on a canvas of 20 by 15. The first also runs past the right edge, since -7 + 30
// is 23. The last reaches to column -28 + 30 = 2 and row -20 + 21 = 1, so just two pixels in the
// top left corner are visible.
const ClipCase kClips[] = {
    {"NegativeX", {-7, 2, 30, 12}},
    {"NegativeY", {3, -9, 14, 25}},
    {"PastRightAndBottom", {10, 8, 19, 13}},
    {"LargerThanCanvasOnEverySide", {-15, -4, 50, 25}},
    {"OnlyACornerVisible", {-28, -20, 30, 21}},
};

class StretchClipping : public ::testing::TestWithParam<ClipCase> {};

// Clipping may hide pixels but must not change the scale or phase of the rest. The same rectangle
// is therefore stretched once on a canvas of its own size, and the visible pixels are looked up
// there.
TEST_P(StretchClipping, VisiblePartMatchesTheUnclippedStretch) {
  const DestRect dest = GetParam().dest;
  const Picture src = MakeGradient(23, 14);
  const Bgr background{1, 2, 3};
  const Picture clipped = Stretched(src, 20, 15, dest, background);
  const Picture whole =
      Stretched(src, dest.width, dest.height, DestRect{0, 0, dest.width, dest.height});
  for (int32_t y = 0; y < 15; ++y) {
    for (int32_t x = 0; x < 20; ++x) {
      // Turns a canvas position into one inside the rectangle. For a rectangle at -7, 2 the canvas
      // pixel 0, 0 becomes 7, -2, which lies above it and must be background.
      const int32_t u = x - dest.x, v = y - dest.y;
      const bool inside = u >= 0 && v >= 0 && u < dest.width && v < dest.height;
      ASSERT_EQ(clipped.At(x, y), inside ? whole.At(u, v) : background) << x << "," << y;
    }
  }
}

// The two overloads get the same source, rectangle and background, so any difference comes from
// the way the rows are fed through, in particular where the rectangle starts above or left of the
// canvas.
TEST_P(StretchClipping, StreamingAndInPlaceAgreePixelForPixel) {
  const DestRect dest = GetParam().dest;
  const Picture src = MakeNoise(23, 14, 11);
  const Bgr background{9, 8, 7};
  CountingSource source(src);
  RecordingSink sink(20, 15);
  ASSERT_EQ(StretchHalftone(source, 20, 15, background, dest, sink), PictureError::None);
  EXPECT_EQ(sink.picture.bgr, Stretched(src, 20, 15, dest, background).bgr);
}

INSTANTIATE_TEST_SUITE_P(Resample, StretchClipping, ::testing::ValuesIn(kClips),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(StretchHalftone, StreamingReadsEachSourceRowOnceAndWritesCanvasRowsInOrder) {
  const Picture src = MakeNoise(40, 33, 5);
  // The first rectangle lies inside the canvas and shrinks. The second enlarges downwards and
  // shows just its rows 40 to 55 of 90, which draw on source rows 14 to 20.
  for (const DestRect dest : {DestRect{5, 3, 20, 9}, DestRect{-3, -40, 30, 90}}) {
    CountingSource source(src);
    RecordingSink sink(32, 16);
    ASSERT_EQ(StretchHalftone(source, 32, 16, Bgr{1, 1, 1}, dest, sink), PictureError::None);
    // All 33 rows are read even when the crop needs none of the last ones, so the source is left
    // at its end in both cases.
    EXPECT_EQ(source.reads, src.height);
    ASSERT_EQ(sink.order.size(), 16u);
    for (int32_t y = 0; y < 16; ++y) EXPECT_EQ(sink.order[static_cast<size_t>(y)], y);
  }
}

TEST(StretchHalftone, StreamingFillsBackgroundOutsideTheRectangle) {
  const Picture src(6, 6, Bgr{200, 200, 200});
  const Bgr background{58, 110, 165};
  CountingSource source(src);
  RecordingSink sink(10, 8);
  ASSERT_EQ(StretchHalftone(source, 10, 8, background, DestRect{2, 3, 5, 4}, sink),
            PictureError::None);
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 10; ++x) {
      // The rectangle is half open: it starts at 2, 3 and is 5 by 4, so it covers columns 2 to 6
      // and rows 3 to 6.
      const bool inside = x >= 2 && x < 7 && y >= 3 && y < 7;
      ASSERT_EQ(sink.picture.At(x, y), (inside ? Bgr{200, 200, 200} : background)) << x << "," << y;
    }
  }
}

// The canvas is noise and the source a single colour, so a write one pixel outside the rectangle
// would show as a black pixel among the noise.
TEST(StretchHalftone, InPlaceLeavesTheCanvasOutsideTheRectangle) {
  const Picture canvasBefore = MakeNoise(12, 9, 21);
  Picture canvas = canvasBefore;
  StretchHalftone(Picture(5, 5, Bgr{0, 0, 0}), canvas, DestRect{3, 2, 4, 3});
  for (int32_t y = 0; y < 9; ++y) {
    for (int32_t x = 0; x < 12; ++x) {
      const bool inside = x >= 3 && x < 7 && y >= 2 && y < 5;
      ASSERT_EQ(canvas.At(x, y), (inside ? Bgr{} : canvasBefore.At(x, y))) << x << "," << y;
    }
  }
}

TEST(StretchHalftone, EmptyOrOffCanvasRectangleDrawsNothing) {
  const Picture src = MakeNoise(8, 8, 2);
  const Bgr background{4, 5, 6};
  // A width of zero, a negative height, a rectangle starting at column 10 just past the right
  // edge, and one ending at row 0 just above the top. The last two touch the canvas edge without
  // covering a pixel, which tests the half-open bounds.
  for (const DestRect dest : {DestRect{0, 0, 0, 5}, DestRect{0, 0, 5, -1}, DestRect{10, 0, 5, 5},
                              DestRect{0, -5, 5, 5}}) {
    EXPECT_EQ(Stretched(src, 10, 6, dest, background).bgr, Picture(10, 6, background).bgr);
    CountingSource source(src);
    RecordingSink sink(10, 6);
    ASSERT_EQ(StretchHalftone(source, 10, 6, background, dest, sink), PictureError::None);
    EXPECT_EQ(sink.picture.bgr, Picture(10, 6, background).bgr);
    // Nothing is drawn, yet the sink still gets all six canvas rows, so whatever it writes is
    // complete.
    EXPECT_EQ(sink.order.size(), 6u);
  }
}

// The caller gets the error of the side that failed, unchanged. The source gives five of its eight
// rows before failing, and the sink takes two of its four.
TEST(StretchHalftone, StreamingReportsASourceOrSinkFailure) {
  const Picture src = MakeNoise(8, 8, 2);
  CountingSource source(src, /*failAt=*/5);
  RecordingSink sink(4, 4);
  EXPECT_EQ(StretchHalftone(source, 4, 4, Bgr{}, DestRect{0, 0, 4, 4}, sink),
            PictureError::Corrupt);
  CountingSource whole(src);
  RecordingSink failing(4, 4, /*failAt=*/2);
  EXPECT_EQ(StretchHalftone(whole, 4, 4, Bgr{}, DestRect{0, 0, 4, 4}, failing),
            PictureError::WriteFailed);
}

// Large pictures are stretched beside the reading of their rows.
TEST(StretchHalftone, LargeStreamingStretchMatchesInPlaceAndStopsOnFailure) {
  const Picture src = MakeNoise(1300, 900, 17);
  // Cropped on both sides, showing columns 20 to 719 of 760, with background above row 40 and
  // below row 459. The large path therefore has to handle margins and crops too.
  const DestRect dest{-20, 40, 760, 420};
  const Bgr background{58, 110, 165};
  CountingSource source(src);
  RecordingSink sink(700, 520);
  ASSERT_EQ(StretchHalftone(source, 700, 520, background, dest, sink), PictureError::None);
  EXPECT_EQ(source.reads, 900);
  EXPECT_EQ(sink.picture.bgr, Stretched(src, 700, 520, dest, background).bgr);
  for (size_t y = 0; y < sink.order.size(); ++y) EXPECT_EQ(sink.order[y], static_cast<int32_t>(y));

  CountingSource failingSource(src, /*failAt=*/500);
  RecordingSink unused(700, 520);
  EXPECT_EQ(StretchHalftone(failingSource, 700, 520, background, dest, unused),
            PictureError::Corrupt);
  // Row 0 and row 519 are background rows above and below the rectangle, while 100 and 300 lie
  // inside it, so the failure is met in each kind of row.
  for (int32_t failAt : {0, 100, 300, 519}) {
    CountingSource wholeSource(src);
    RecordingSink failingSink(700, 520, failAt);
    EXPECT_EQ(StretchHalftone(wholeSource, 700, 520, background, dest, failingSink),
              PictureError::WriteFailed);
    // Exactly the rows before the failure arrived, so no row was sent on after the sink had
    // refused one.
    EXPECT_EQ(failingSink.order.size(), static_cast<size_t>(failAt));
  }
}

// A turned or mirrored picture is stretched from its stored rows: the same
// pixels, row order and reads as turning it first and stretching the result,
// for every orientation, shrinking (few and many taps) and enlarging, with
// margins and crops, and on the worker thread for a large one.
struct OrientedCase {
  // The stored size is that of the picture before turning, while canvas and rectangle belong to
  // the picture as shown. For orientations 5 to 8 the stored rows become columns, so storedHeight
  // is stretched to dest.width.
  const char* name;
  int32_t storedWidth, storedHeight, canvasWidth, canvasHeight;
  DestRect dest;
};

// Each size is run in several orientations, so one entry stands for more than one kind of stretch.
// EqualSize turns 13 by 9 into its 9 by 13 rectangle without scaling when the picture is turned;
// unturned, it shrinks across and enlarges down. One test looks up LargeOnTheWorker by name, so
// renaming it would drop that check.
const OrientedCase kOriented[] = {
    {"ShrinkWithMargins", 37, 23, 20, 30, {2, 3, 15, 24}},
    {"ShrinkManyTaps", 97, 61, 12, 16, {1, 0, 9, 14}},
    {"EnlargeCropped", 7, 5, 40, 30, {3, -6, 25, 35}},
    {"EqualSize", 13, 9, 9, 13, {0, 0, 9, 13}},
    {"ShrinkOneWayEnlargeTheOther", 50, 6, 26, 24, {-4, 2, 30, 20}},
    {"LargerThanTheCanvas", 31, 19, 25, 25, {-10, -7, 40, 40}},
    {"OnePixelWide", 1, 9, 10, 4, {1, 1, 8, 2}},
    {"SeventeenColumnsManyRows", 90, 70, 40, 60, {3, 2, 17, 45}},
    {"LargeOnTheWorker", 1400, 800, 700, 520, {20, -5, 300, 530}},
};

// Bands of canvas rows made apart, in any order, are the whole stretch;
// each takes only the source rows it needs, and stops when one never comes.
TEST(StretchHalftone, BandsOfRowsMakeTheWholeStretch) {
  const Picture src = MakeNoise(301, 203, 7);
  struct Case {
    const char* name;
    int32_t canvasWidth, canvasHeight;
    DestRect dest;
  };
  const Case cases[] = {
      {"Shrunk", 97, 61, {0, 0, 97, 61}},
      {"Enlarged", 640, 420, {0, 0, 640, 420}},
      {"ClippedAndPlaced", 120, 90, {-30, 11, 150, 71}},
  };
  for (const Case& c : cases) {
    Picture whole(c.canvasWidth, c.canvasHeight, Bgr{1, 2, 3});
    StretchHalftone(src, whole, c.dest);
    Picture banded(c.canvasWidth, c.canvasHeight, Bgr{1, 2, 3});
    // The cuts are uneven on purpose. For a canvas of 61 rows they are 0, 1, 20, 31 and 61, so one
    // band is a single row. The rectangle is given whole each time, and only the range of canvas
    // rows changes.
    const int32_t cuts[] = {0, 1, c.canvasHeight / 3, c.canvasHeight / 2 + 1, c.canvasHeight};
    // The bands are made from the bottom up, which would go wrong if one relied on anything left
    // behind by the band above it.
    for (int k = 3; k >= 0; --k) {
      int32_t lowest = src.height;
      // The callback is asked for each source row before it is used and answers whether that row
      // is there. Here it always is, and the callback just notes the topmost row asked for.
      ASSERT_TRUE(StretchHalftoneRows(src, banded, c.dest, cuts[k], cuts[k + 1], [&](int32_t row) {
        lowest = std::min(lowest, row);
        return true;
      }));
      // These two bands start at a third of the canvas or lower. For the shrunk case that is
      // canvas row 20, which begins near source row 66, so asking for row 0 would mean reading
      // rows it does not use.
      if (k >= 2) {
        EXPECT_GT(lowest, 0) << c.name << ": the lower bands skip the top rows";
      }
    }
    EXPECT_TRUE(banded.bgr == whole.bgr) << c.name;
  }

  // The callback refuses from row 50 on. The stretch must give up with false at that first
  // refusal, so 50 is also the last row it asked for.
  Picture canvas(97, 61);
  int32_t asked = 0;
  EXPECT_FALSE(StretchHalftoneRows(src, canvas, DestRect{0, 0, 97, 61}, 0, 61, [&](int32_t row) {
    asked = row;
    return row < 50;
  }));
  EXPECT_EQ(asked, 50);
}

TEST(StretchHalftoneOriented, MatchesTurningFirstForEveryOrientation) {
  const Bgr background{58, 110, 165};
  for (const OrientedCase& c : kOriented) {
    const Picture stored = MakeNoise(c.storedWidth, c.storedHeight, 29);
    // Orientations 1 to 4 keep width and height, 5 to 8 swap them. The expected result comes from
    // turning the whole picture in memory first.
    for (int orientation = 1; orientation <= 8; ++orientation) {
      SCOPED_TRACE(std::string(c.name) + ", orientation " + std::to_string(orientation));
      const Picture shown = ApplyOrientation(stored, orientation);
      CountingSource turnedFirst(shown);
      RecordingSink expected(c.canvasWidth, c.canvasHeight);
      ASSERT_EQ(
          StretchHalftone(turnedFirst, c.canvasWidth, c.canvasHeight, background, c.dest, expected),
          PictureError::None);
      CountingSource asStored(stored);
      RecordingSink actual(c.canvasWidth, c.canvasHeight);
      ASSERT_EQ(StretchHalftoneOriented(asStored, orientation, c.canvasWidth, c.canvasHeight,
                                        background, c.dest, actual),
                PictureError::None);
      // The rows counted are stored rows, so for a turned picture this is the height before
      // turning, not the height as shown.
      EXPECT_EQ(asStored.reads, c.storedHeight);
      EXPECT_EQ(actual.order, expected.order);
      // No tolerance here: both ways must take the same taps and round alike, not merely come
      // close.
      EXPECT_EQ(MaxDifference(actual.picture, expected.picture), 0);
    }
  }
}

// The loops built for each instruction set give the plain loops' pixels.
TEST(StretchHalftone, EveryInstructionSetGivesTheSamePixels) {
  const Bgr background{58, 110, 165};
  // Stretches every case with whichever kernels are in force when it is called. The results come
  // in a fixed order, five orientations to a case, so result 7 is the second case in orientation
  // 3.
  auto stretchAll = [&] {
    std::vector<Picture> results;
    for (const OrientedCase& c : kOriented) {
      const Picture stored = MakeNoise(c.storedWidth, c.storedHeight, 31);
      for (int orientation : {1, 2, 3, 6, 8}) {
        CountingSource source(stored);
        RecordingSink sink(c.canvasWidth, c.canvasHeight);
        EXPECT_EQ(StretchHalftoneOriented(source, orientation, c.canvasWidth, c.canvasHeight,
                                          background, c.dest, sink),
                  PictureError::None);
        results.push_back(std::move(sink.picture));
      }
    }
    return results;
  };
  // The choice of kernels stays in force for later stretches. It is set to the plain loops first
  // to obtain the reference.
  ASSERT_TRUE(UseStretchKernels(StretchKernels::Plain));
  const std::vector<Picture> plain = stretchAll();
  int compared = 0;
  for (StretchKernels set : {StretchKernels::Sse41, StretchKernels::Avx2}) {
    // A set that cannot be used here is passed over rather than failed, as the test must also run
    // on processors without it.
    if (!UseStretchKernels(set)) continue;
    ++compared;
    const std::vector<Picture> results = stretchAll();
    ASSERT_EQ(results.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i) {
      EXPECT_EQ(results[i].bgr, plain[i].bgr) << "set " << static_cast<int>(set) << ", case " << i;
    }
  }
  // Put back before the skip below, which returns from the test at once and would otherwise leave
  // a chosen set active for the tests that follow.
  UseStretchKernels(StretchKernels::Best);
  if (compared == 0) GTEST_SKIP() << "no vector instruction set on this processor";
}

// A stretch shared by strips of columns on several threads gives the pixels
// and row order of one, for every count (more strips than columns too), and
// stops on a failure of the source or the sink as one does.
TEST(StretchHalftone, EveryStripCountGivesTheSamePixels) {
  const Bgr background{58, 110, 165};
  for (const OrientedCase& c : kOriented) {
    const Picture stored = MakeNoise(c.storedWidth, c.storedHeight, 37);
    for (int orientation : {1, 2, 3, 4, 6}) {
      // The expected picture is made anew for each orientation under setting 0, the one the test
      // also leaves behind, because the inner loop has changed the count by the time the next
      // orientation starts.
      UseStretchStrips(0);
      CountingSource source(stored);
      RecordingSink expected(c.canvasWidth, c.canvasHeight);
      ASSERT_EQ(StretchHalftoneOriented(source, orientation, c.canvasWidth, c.canvasHeight,
                                        background, c.dest, expected),
                PictureError::None);
      // The rectangles here are between 8 and 40 columns wide except for the large one of 300, so
      // 64 asks for more strips than most of them have columns.
      for (int strips : {1, 2, 3, 5, 64}) {
        SCOPED_TRACE(std::string(c.name) + ", orientation " + std::to_string(orientation) +
                     ", strips " + std::to_string(strips));
        UseStretchStrips(strips);
        CountingSource again(stored);
        RecordingSink actual(c.canvasWidth, c.canvasHeight);
        ASSERT_EQ(StretchHalftoneOriented(again, orientation, c.canvasWidth, c.canvasHeight,
                                          background, c.dest, actual),
                  PictureError::None);
        EXPECT_EQ(again.reads, c.storedHeight);
        EXPECT_EQ(actual.order, expected.order);
        EXPECT_EQ(actual.picture.bgr, expected.picture.bgr);
      }
    }
  }
  const Picture stored = MakeNoise(1400, 800, 3);
  // The rectangle fills the full height of the canvas, so each failing row below is one that the
  // strips had a share in, with no plain background row among them.
  const DestRect dest{20, 0, 600, 520};
  for (int orientation : {1, 3}) {
    UseStretchStrips(3);
    CountingSource failingSource(stored, /*failAt=*/400);
    RecordingSink sink(700, 520);
    EXPECT_EQ(StretchHalftoneOriented(failingSource, orientation, 700, 520, Bgr{}, dest, sink),
              PictureError::Corrupt);
    for (int32_t failAt : {0, 100, 519}) {
      CountingSource source(stored);
      RecordingSink failingSink(700, 520, failAt);
      EXPECT_EQ(StretchHalftoneOriented(source, orientation, 700, 520, Bgr{}, dest, failingSink),
                PictureError::WriteFailed);
      EXPECT_EQ(failingSink.order.size(), static_cast<size_t>(failAt));
    }
  }
  // The count outlives the test, so it is reset for the tests after this one.
  UseStretchStrips(0);
}

// Takes blocks: paints them onto a canvas of its own, counting how often
// each pixel is painted, how many rows had come before the last block, and
// whether blocks had painted each row's named columns as it came.
class BlockSink final : public RowSink {
 public:
  BlockSink(int32_t width, int32_t height)
      : rows(width, height),
        blocks(width, height),
        painted(rows.bgr.size() / 3, 0),
        rowPainted(static_cast<size_t>(height), false) {}
  bool TakesBlocks() const override { return true; }
  void ExpectBackgroundOutside(int32_t from, int32_t to, Bgr) override {
    first = from;
    end = to;
  }
  void WriteBlock(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* bgr,
                  size_t stride) override {
    if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    rowsBeforeLastBlock = received;
    for (int32_t r = 0; r < height; ++r) {
      for (int32_t c = 0; c < width; ++c) {
        const uint8_t* p = bgr + static_cast<size_t>(r) * stride + static_cast<size_t>(c) * 3;
        blocks.Set(x + c, y + r, Bgr{p[0], p[1], p[2]});
        ++painted[static_cast<size_t>(y + r) * static_cast<size_t>(rows.width) +
                  static_cast<size_t>(x + c)];
      }
    }
  }
  PictureError WriteRow(int32_t y, const uint8_t* bgr) override {
    ++received;
    std::memcpy(rows.Row(y), bgr, rows.Stride());
    bool all = first < end;
    for (int32_t x = first; x < end; ++x) all = all && painted[Index(x, y)] > 0;
    rowPainted[static_cast<size_t>(y)] = all;
    return PictureError::None;
  }
  size_t Index(int32_t x, int32_t y) const {
    return static_cast<size_t>(y) * static_cast<size_t>(rows.width) + static_cast<size_t>(x);
  }
  Picture rows, blocks;
  std::vector<int> painted;
  std::vector<bool> rowPainted;  // blocks had painted the row's columns as it came
  int32_t first = 0, end = 0, received = 0, rowsBeforeLastBlock = -1;
  bool slow = false;  // a sink that lags behind the stretch
};

// The blocks came before the rectangle's rows and painted each of its
// visible pixels once, as the rows have it.
// Blocks painted each pixel of the rows [y0, y1) in the sink's columns once
// (none at all unless `inBlocks`), as `expected` has it, and nothing else.
void ExpectPaintedOnce(const BlockSink& sink, int32_t y0, int32_t y1, bool inBlocks,
                       const Picture& expected) {
  for (int32_t y = 0; y < expected.height; ++y) {
    for (int32_t x = 0; x < expected.width; ++x) {
      // The columns come from what the sink was told and the rows from the caller. With inBlocks
      // false no pixel is inside, so a single painted pixel fails the test.
      const bool inside = inBlocks && x >= sink.first && x < sink.end && y >= y0 && y < y1;
      const int times = sink.painted[static_cast<size_t>(y) * static_cast<size_t>(expected.width) +
                                     static_cast<size_t>(x)];
      ASSERT_EQ(times, inside ? 1 : 0) << x << ", " << y;
      // Pixels that no block painted still hold the initial colour of the canvas, so they are not
      // compared.
      if (inside) {
        ASSERT_EQ(sink.blocks.At(x, y), expected.At(x, y)) << x << ", " << y;
      }
    }
  }
}

// The sink's own rows serve as the expected picture, so this shows that blocks and rows agree with
// each other. That the rows are right must be checked by the caller or another test.
void ExpectBlocksOnceBeforeTheRows(const BlockSink& sink, const OrientedCase& c) {
  // Cut to the canvas. A rectangle at y -6 with height 35 on 30 rows gives 0 to 29.
  const int32_t y0 = std::max(c.dest.y, 0);
  const int32_t y1 = std::min(c.dest.y + c.dest.height, c.canvasHeight);
  // Background rows above the rectangle may come before the blocks, but not its first row. With
  // the rectangle at row 3, up to three rows may have arrived; with y0 at 0, none.
  EXPECT_LE(sink.rowsBeforeLastBlock, y0) << "the rectangle's rows come after";
  ExpectPaintedOnce(sink, y0, y1, true, sink.rows);
}

// A turned picture's stretch gives a sink that takes blocks the rectangle's
// visible part in blocks before its rows, each pixel once and as the rows
// have it, straight and through the writing threads beside another sink.
TEST(StretchHalftoneOriented, BlocksHoldTheRowsPixelsAndComeFirst) {
  const Bgr background{58, 110, 165};
  for (const OrientedCase& c : kOriented) {
    const Picture stored = MakeNoise(c.storedWidth, c.storedHeight, 41);
    // Only the turned orientations, where stored rows become columns and no row of the rectangle
    // is complete before the last stored row.
    for (int orientation = 5; orientation <= 8; ++orientation) {
      for (const bool threaded : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + ", orientation " + std::to_string(orientation) +
                     (threaded ? ", threaded" : ""));
        CountingSource source(stored);
        BlockSink sink(c.canvasWidth, c.canvasHeight);
        RecordingSink file(c.canvasWidth, c.canvasHeight);
        if (threaded) {
          // The block sink is the second one here, beside the recording sink. The writing happens
          // on other threads, so both pictures are read only after Finish.
          SinkThread writing(file, c.canvasWidth, &sink);
          ASSERT_EQ(StretchHalftoneOriented(source, orientation, c.canvasWidth, c.canvasHeight,
                                            background, c.dest, writing),
                    PictureError::None);
          ASSERT_EQ(writing.Finish(), PictureError::None);
          EXPECT_EQ(file.picture.bgr, sink.rows.bgr);
        } else {
          ASSERT_EQ(StretchHalftoneOriented(source, orientation, c.canvasWidth, c.canvasHeight,
                                            background, c.dest, sink),
                    PictureError::None);
        }
        EXPECT_EQ(sink.received, c.canvasHeight);
        ExpectBlocksOnceBeforeTheRows(sink, c);
      }
    }
  }
}

// Rows held until the last source row (turned and upside-down pictures) go
// through the writing threads at once: each sink gets the pixels and row
// order of the stretch row by row, the background around the rectangle
// included; a failing sink stops there, and only the first one's failure is
// reported.
TEST(StretchHalftoneOriented, HeldRowsReachTheWritingThreadsAsRows) {
  const Bgr background{58, 110, 165};
  for (const OrientedCase& c : kOriented) {
    const Picture stored = MakeNoise(c.storedWidth, c.storedHeight, 43);
    for (int orientation = 3; orientation <= 8; ++orientation) {
      SCOPED_TRACE(std::string(c.name) + ", orientation " + std::to_string(orientation));
      CountingSource plain(stored);
      RecordingSink expected(c.canvasWidth, c.canvasHeight);
      ASSERT_EQ(StretchHalftoneOriented(plain, orientation, c.canvasWidth, c.canvasHeight,
                                        background, c.dest, expected),
                PictureError::None);
      CountingSource source(stored);
      RecordingSink file(c.canvasWidth, c.canvasHeight);
      RecordingSink beside(c.canvasWidth, c.canvasHeight);
      SinkThread writing(file, c.canvasWidth, &beside);
      // The expected run above had the plain sink, which takes one row at a time. This one hands
      // the held rows to the threads, and both sinks must end up the same as that run.
      ASSERT_EQ(StretchHalftoneOriented(source, orientation, c.canvasWidth, c.canvasHeight,
                                        background, c.dest, writing),
                PictureError::None);
      ASSERT_EQ(writing.Finish(), PictureError::None);
      for (const RecordingSink* sink : {&file, &beside}) {
        EXPECT_EQ(sink->order, expected.order);
        EXPECT_EQ(sink->picture.bgr, expected.picture.bgr);
      }
    }
  }
  const Picture stored = MakeNoise(1400, 800, 3);
  const DestRect dest{20, 0, 300, 520};
  for (int orientation : {3, 6, 7}) {
    // The rectangle fills rows 0 to 519, so these are its first row, one in the middle and its
    // last.
    for (const int32_t failAt : {0, 300, 519}) {
      SCOPED_TRACE("orientation " + std::to_string(orientation) + ", fails at " +
                   std::to_string(failAt));
      CountingSource source(stored);
      RecordingSink failingFile(700, 520, failAt);
      RecordingSink beside(700, 520);
      SinkThread writing(failingFile, 700, &beside);
      // The stretch itself reports the first sink's failure, and Finish gives the same error
      // again, so a caller learns of it from either.
      EXPECT_EQ(StretchHalftoneOriented(source, orientation, 700, 520, Bgr{}, dest, writing),
                PictureError::WriteFailed);
      EXPECT_EQ(writing.Finish(), PictureError::WriteFailed);
      EXPECT_EQ(failingFile.order.size(), static_cast<size_t>(failAt));

      CountingSource again(stored);
      RecordingSink file(700, 520);
      RecordingSink failingBeside(700, 520, failAt);
      SinkThread besideFails(file, 700, &failingBeside);
      // The same failure in the second sink stays without effect on the result: both calls report
      // success and the first sink gets all its 520 rows, while the second stops at its own
      // failure.
      EXPECT_EQ(StretchHalftoneOriented(again, orientation, 700, 520, Bgr{}, dest, besideFails),
                PictureError::None);
      EXPECT_EQ(besideFails.Finish(), PictureError::None);
      EXPECT_EQ(file.order.size(), 520u);
      EXPECT_EQ(failingBeside.order.size(), static_cast<size_t>(failAt));
    }
  }
}

// The writing threads read a turned picture's blocks where the stretch holds
// them: a sink that lags behind still gets them all intact, and a stretch
// that fails part way (its source) waits for it before letting them go.
TEST(StretchHalftoneOriented, HeldBlocksOutliveASlowSinkAndAFailure) {
  const Picture stored = MakeNoise(1400, 800, 5);
  const DestRect dest{20, 0, 300, 520};
  // The first pass has no failure; in the second the source fails at row 700 of 800, when blocks
  // may still be waiting for the slow sink.
  for (const int32_t failAt : {-1, 700}) {
    SCOPED_TRACE(failAt);
    CountingSource source(stored, failAt);
    RecordingSink file(700, 520);
    BlockSink slow(700, 520);
    slow.slow = true;
    // Declared after both sinks, since it writes to them: locals are destroyed in reverse order,
    // so it goes before them.
    SinkThread writing(file, 700, &slow);
    const PictureError e =
        StretchHalftoneOriented(source, 6, 700, 520, Bgr{1, 2, 3}, dest, writing);
    ASSERT_EQ(e, failAt < 0 ? PictureError::None : PictureError::Corrupt);
    // Called after a failure as well, and before anything is compared. After a failure the
    // pictures are unfinished, so the loop then goes on without comparing them.
    writing.Finish();
    if (failAt >= 0) continue;
    EXPECT_EQ(file.picture.bgr, slow.rows.bgr);
    for (int32_t y = 0; y < 520; ++y) {
      for (int32_t x = dest.x; x < dest.x + dest.width; ++x) {
        ASSERT_EQ(slow.blocks.At(x, y), file.picture.At(x, y)) << x << ", " << y;
      }
    }
  }
}

// Offers to be read in `bands` bands, as a large JPEG does; every reading
// fails at source row `failAt`, or it refuses to open bands. Counts how
// often each row is read.
class BandedSource final : public RowSource {
 public:
  BandedSource(const Picture& p, int bands, int32_t failAt = -1, bool refuses = false)
      : rows_(p, bands),
        failAt_(failAt),
        refuses_(refuses),
        reads_(new std::atomic<int>[p.height]()) {}
  int32_t Width() const override { return rows_.Width(); }
  int32_t Height() const override { return rows_.Height(); }
  // The row number moves on with each request, even one that fails. next_ therefore counts
  // requests made to the source itself and stays 0 if everything is read through bands.
  PictureError ReadRow(uint8_t* bgr) override { return Read(rows_, next_++, bgr); }
  std::vector<int32_t> BandStarts(double rowWork) override { return rows_.BandStarts(rowWork); }
  bool OpenBands(std::span<const RowBand> bands,
                 std::vector<std::unique_ptr<RowSource>>& readers) override {
    // The inner readers are collected apart, so a refusal leaves the caller's list and opened
    // untouched.
    std::vector<std::unique_ptr<RowSource>> inner;
    if (refuses_ || !rows_.OpenBands(bands, inner)) return false;
    readers.clear();
    for (size_t k = 0; k < bands.size(); ++k) {
      // Each reader starts counting at the first row of its band. Its row numbers are thus those
      // of the whole picture, which failAt and the counts of reads depend on.
      readers.push_back(std::make_unique<Reader>(*this, std::move(inner[k]), bands[k].first));
      opened.push_back(bands[k]);
    }
    return true;
  }
  int Reads(int32_t row) const { return reads_[row]; }
  // Rows read from the source itself, not from band readers.
  int32_t WholeReads() const { return next_; }
  // The bands in the order they were asked for, or empty if none were opened. Tests use it to tell
  // a banded reading from a single one.
  std::vector<RowBand> opened;

 private:
  // Passes rows on from one band but counts and fails through the owner, so the owner must outlive
  // its readers.
  class Reader final : public RowSource {
   public:
    Reader(BandedSource& owner, std::unique_ptr<RowSource> rows, int32_t first)
        : owner_(owner), rows_(std::move(rows)), next_(first) {}
    int32_t Width() const override { return rows_->Width(); }
    int32_t Height() const override { return rows_->Height(); }
    PictureError ReadRow(uint8_t* bgr) override { return owner_.Read(*rows_, next_++, bgr); }

   private:
    BandedSource& owner_;
    std::unique_ptr<RowSource> rows_;
    int32_t next_;
  };
  // Shared by the whole reading and all band readers, which may run at the same time. A row where
  // two bands overlap is counted once for each and, if it is failAt, fails in both.
  PictureError Read(RowSource& rows, int32_t row, uint8_t* bgr) {
    if (row == failAt_) return PictureError::Corrupt;
    ++reads_[row];
    return rows.ReadRow(bgr);
  }

  PictureRowSource rows_;
  int32_t failAt_;
  bool refuses_;
  int32_t next_ = 0;
  // Atomic because readers on different threads may count the same row of an overlap. An array is
  // used since atomics cannot be copied or moved into a vector.
  std::unique_ptr<std::atomic<int>[]> reads_;
};

// A turned picture whose source offers bands is read in them at once, each
// band making its own destination columns: the pixels, row order and blocks
// of the stretch in one band, for every band count, from bands that
// together cover every stored row and overlap by no more than a column's taps.
TEST(StretchHalftoneOriented, EveryBandCountGivesTheSamePixels) {
  const Bgr background{58, 110, 165};
  for (const OrientedCase& c : kOriented) {
    const Picture stored = MakeNoise(c.storedWidth, c.storedHeight, 47);
    for (int orientation = 5; orientation <= 8; ++orientation) {
      CountingSource whole(stored);
      RecordingSink expected(c.canvasWidth, c.canvasHeight);
      ASSERT_EQ(StretchHalftoneOriented(whole, orientation, c.canvasWidth, c.canvasHeight,
                                        background, c.dest, expected),
                PictureError::None);
      for (int bands = 1; bands <= 4; ++bands) {
        SCOPED_TRACE(std::string(c.name) + ", orientation " + std::to_string(orientation) +
                     ", bands " + std::to_string(bands));
        BandedSource source(stored, bands);
        RecordingSink actual(c.canvasWidth, c.canvasHeight);
        ASSERT_EQ(StretchHalftoneOriented(source, orientation, c.canvasWidth, c.canvasHeight,
                                          background, c.dest, actual),
                  PictureError::None);
        EXPECT_EQ(actual.order, expected.order);
        EXPECT_EQ(actual.picture.bgr, expected.picture.bgr);
        // A source may offer bands and still be read in one go, for example when just one band is
        // offered. Then every stored row must have come through the source itself.
        if (source.opened.empty()) {
          EXPECT_EQ(source.WholeReads(), c.storedHeight);
        } else {
          EXPECT_EQ(source.WholeReads(), 0);
          EXPECT_GE(source.opened.size(), 2u);
          EXPECT_EQ(source.opened.front().first, 0);
          EXPECT_EQ(source.opened.back().end, c.storedHeight);
          for (size_t k = 0; k + 1 < source.opened.size(); ++k) {
            // Bands are half open, so 0 means they just meet and a negative number would be a gap
            // that no band reads.
            const int32_t overlap = source.opened[k].end - source.opened[k + 1].first;
            EXPECT_GE(overlap, 0);
            // Stored rows become columns, so one result column covers storedHeight / dest.width of
            // them. For 61 rows to 9 columns that is about 6.8 rows, which can touch 8 stored rows
            // when it starts part way into one; 61 / 9 + 2 gives 8.
            EXPECT_LE(overlap, c.storedHeight / c.dest.width + 2);
          }
        }
        // On the large case the number of bands must be just what was offered, with a single band
        // not opened at all. The smaller cases may use fewer.
        if (std::string(c.name) == "LargeOnTheWorker") {
          EXPECT_EQ(source.opened.size(), bands > 1 ? static_cast<size_t>(bands) : 0u);
        }

        // Through the writing threads, beside a sink that takes the blocks.
        BandedSource again(stored, bands);
        RecordingSink file(c.canvasWidth, c.canvasHeight);
        BlockSink screen(c.canvasWidth, c.canvasHeight);
        SinkThread writing(file, c.canvasWidth, &screen);
        ASSERT_EQ(StretchHalftoneOriented(again, orientation, c.canvasWidth, c.canvasHeight,
                                          background, c.dest, writing),
                  PictureError::None);
        ASSERT_EQ(writing.Finish(), PictureError::None);
        EXPECT_EQ(file.picture.bgr, expected.picture.bgr);
        EXPECT_EQ(screen.rows.bgr, expected.picture.bgr);
        ExpectBlocksOnceBeforeTheRows(screen, c);
      }
    }
  }
}

// A band that fails part way stops the others and is reported; the blocks a
// slow sink still reads outlive it. A sink that fails on the held rows
// stops there, and a source that will not open its bands is read whole.
TEST(StretchHalftoneOriented, BandsStopOnAFailure) {
  const Picture stored = MakeNoise(1400, 800, 9);
  const DestRect dest{20, 0, 300, 520};
  for (int orientation : {6, 8}) {
    // Spread from the first stored row to the last, so that the failing row falls in different
    // bands.
    for (const int32_t failAt : {0, 150, 500, 799}) {
      SCOPED_TRACE("orientation " + std::to_string(orientation) + ", fails at " +
                   std::to_string(failAt));
      BandedSource source(stored, 4, failAt);
      RecordingSink file(700, 520);
      BlockSink slow(700, 520);
      slow.slow = true;
      SinkThread writing(file, 700, &slow);
      EXPECT_EQ(StretchHalftoneOriented(source, orientation, 700, 520, Bgr{1, 2, 3}, dest, writing),
                PictureError::Corrupt);
      writing.Finish();
      EXPECT_EQ(source.opened.size(), 4u);
      // Every row of a turned picture draws on stored rows from all bands, so none can be written
      // until each band has finished. With one failed, the first sink gets nothing.
      EXPECT_TRUE(file.order.empty());
    }
    CountingSource whole(stored);
    RecordingSink expected(700, 520);
    ASSERT_EQ(StretchHalftoneOriented(whole, orientation, 700, 520, Bgr{}, dest, expected),
              PictureError::None);
    for (const int32_t failAt : {0, 300, 519}) {
      BandedSource source(stored, 4);
      RecordingSink failingFile(700, 520, failAt);
      RecordingSink beside(700, 520);
      SinkThread writing(failingFile, 700, &beside);
      EXPECT_EQ(StretchHalftoneOriented(source, orientation, 700, 520, Bgr{}, dest, writing),
                PictureError::WriteFailed);
      EXPECT_EQ(writing.Finish(), PictureError::WriteFailed);
      EXPECT_EQ(failingFile.order.size(), static_cast<size_t>(failAt));
      // The second sink still gets the complete picture although the first one failed part way.
      EXPECT_EQ(beside.picture.bgr, expected.picture.bgr);
    }
    BandedSource refusing(stored, 4, -1, /*refuses=*/true);
    RecordingSink sink(700, 520);
    ASSERT_EQ(StretchHalftoneOriented(refusing, orientation, 700, 520, Bgr{}, dest, sink),
              PictureError::None);
    // After the refusal all 800 rows come through the source itself, and the result is the same as
    // without bands.
    EXPECT_EQ(refusing.WholeReads(), 800);
    EXPECT_EQ(sink.picture.bgr, expected.picture.bgr);
  }
}

// Bands whose threads do not start (none, or none past the first few) are
// made on the caller's thread in their turn: the pixels and the rows' order
// are the single reading's. Where a band's stretcher finds no memory the
// stretch fails whole; where a mirrored picture's band readers find none,
// its bands are not opened and the source is read whole, as it would be
// where it offers no bands.
TEST(StretchHalftoneOriented, BandsWithoutThreadsOrMemory) {
  struct Reset {
    ~Reset() {
      threadStartFault.Plan(0);
      stretchMemoryFault.Plan(0);
    }
  } reset;
  const Picture stored = MakeNoise(1400, 800, 21);
  const DestRect dest{20, 0, 300, 520};
  for (int orientation : {1, 2, 3, 6, 8}) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    CountingSource whole(stored);
    RecordingSink expected(700, 520);
    ASSERT_EQ(StretchHalftoneOriented(whole, orientation, 700, 520, Bgr{4, 5, 6}, dest, expected),
              PictureError::None);
    for (const int firstFailing : {1, 2, 4}) {
      threadStartFault.Plan(firstFailing, /*onward=*/true);
      BandedSource source(stored, 4);
      RecordingSink sink(700, 520);
      ASSERT_EQ(StretchHalftoneOriented(source, orientation, 700, 520, Bgr{4, 5, 6}, dest, sink),
                PictureError::None)
          << firstFailing;
      EXPECT_EQ(source.opened.size(), 4u);
      EXPECT_EQ(sink.order, expected.order);
      EXPECT_EQ(sink.picture.bgr, expected.picture.bgr) << firstFailing;
    }
    threadStartFault.Plan(0);

    stretchMemoryFault.Plan(1);
    BandedSource source(stored, 4);
    RecordingSink sink(700, 520);
    const PictureError e =
        StretchHalftoneOriented(source, orientation, 700, 520, Bgr{4, 5, 6}, dest, sink);
    if (orientation == 2) {
      EXPECT_EQ(e, PictureError::None);
      EXPECT_TRUE(source.opened.empty());
      EXPECT_EQ(source.WholeReads(), 800);
      EXPECT_EQ(sink.picture.bgr, expected.picture.bgr);
    } else {
      EXPECT_EQ(e, PictureError::TooLarge);
    }
    stretchMemoryFault.Plan(0);
  }
}

TEST(StretchHalftoneOriented, ReportsASourceOrSinkFailure) {
  const Picture stored = MakeNoise(1400, 800, 3);
  const DestRect dest{20, 0, 300, 520};
  for (int orientation : {3, 6, 7}) {
    // The last stored row, so the failure comes after all the other rows have been taken in and
    // must still be reported.
    CountingSource failingSource(stored, /*failAt=*/799);
    RecordingSink sink(700, 520);
    EXPECT_EQ(StretchHalftoneOriented(failingSource, orientation, 700, 520, Bgr{}, dest, sink),
              PictureError::Corrupt);
    CountingSource source(stored);
    RecordingSink failingSink(700, 520, /*failAt=*/300);
    EXPECT_EQ(StretchHalftoneOriented(source, orientation, 700, 520, Bgr{}, dest, failingSink),
              PictureError::WriteFailed);
    EXPECT_EQ(failingSink.order.size(), 300u);
  }
}

// A source read in bands at once gives the pixels of the single reading,
// its rows reaching the sink once each and in order, straight or through
// the writing threads, upside down too; every source row is still read. A
// sink that takes blocks gets each pixel of the rectangle once in a block.
TEST(StretchHalftone, ASourceReadInBandsGivesTheSameStretch) {
  const Bgr background{58, 110, 165};
  for (const OrientedCase& c : kOriented) {
    const Picture src = MakeNoise(c.storedWidth, c.storedHeight, 53);
    // The visible rows of the rectangle, needed to say where blocks may have painted.
    const int32_t y0 = std::max(c.dest.y, 0);
    const int32_t y1 = std::min(c.dest.y + c.dest.height, c.canvasHeight);
    for (const int orientation : {1, 3, 4}) {
      CountingSource plain(src);
      RecordingSink expected(c.canvasWidth, c.canvasHeight);
      ASSERT_EQ(StretchHalftoneOriented(plain, orientation, c.canvasWidth, c.canvasHeight,
                                        background, c.dest, expected),
                PictureError::None);
      for (int bands = 1; bands <= 4; ++bands) {
        // When held, one stretch feeds both sinks through the writing threads. Otherwise each sink
        // gets a stretch of its own with a fresh source, because a source is read through once.
        for (const bool held : {false, true}) {
          SCOPED_TRACE(std::string(c.name) + ", orientation " + std::to_string(orientation) + ", " +
                       std::to_string(bands) + " bands" + (held ? ", held" : ""));
          BandedSource source(src, bands);
          RecordingSink sink(c.canvasWidth, c.canvasHeight);
          BlockSink blocks(c.canvasWidth, c.canvasHeight);
          if (held) {
            SinkThread writing(sink, c.canvasWidth, &blocks);
            ASSERT_EQ(StretchHalftoneOriented(source, orientation, c.canvasWidth, c.canvasHeight,
                                              background, c.dest, writing),
                      PictureError::None);
            ASSERT_EQ(writing.Finish(), PictureError::None);
          } else {
            ASSERT_EQ(StretchHalftoneOriented(source, orientation, c.canvasWidth, c.canvasHeight,
                                              background, c.dest, sink),
                      PictureError::None);
            BandedSource again(src, bands);
            ASSERT_EQ(StretchHalftoneOriented(again, orientation, c.canvasWidth, c.canvasHeight,
                                              background, c.dest, blocks),
                      PictureError::None);
          }
          EXPECT_EQ(sink.order, expected.order);
          EXPECT_TRUE(sink.picture.bgr == expected.picture.bgr);
          EXPECT_TRUE(blocks.rows.bgr == expected.picture.bgr);
          for (int32_t row = 0; row < src.height; ++row) {
            // At least once rather than exactly once, because neighbouring bands may both read the
            // rows where they overlap.
            ASSERT_GE(source.Reads(row), 1) << "row " << row;
          }
          // Pictures of 61 rows or more must be read in as many bands as offered, while one band
          // means no opening. For smaller ones the number is left open.
          if (c.storedHeight >= 61) {
            EXPECT_EQ(source.opened.size(), static_cast<size_t>(bands > 1 ? bands : 0));
          }
          // Blocks are expected only if bands were really opened. A single reading of an unturned
          // picture gives its rows in order and paints no blocks.
          ExpectPaintedOnce(blocks, y0, y1, !source.opened.empty(), expected.picture);
        }
      }
    }
  }
}

// A mirrored picture is read in bands too, each band's rows mirrored.
TEST(StretchHalftoneOriented, AMirroredPictureReadInBandsGivesTheSameStretch) {
  // Orientation 2 swaps left and right and keeps the rows in their order, so each band still makes
  // its own range of canvas rows.
  const Bgr background{58, 110, 165};
  for (const OrientedCase& c : kOriented) {
    SCOPED_TRACE(c.name);
    const Picture stored = MakeNoise(c.storedWidth, c.storedHeight, 59);
    CountingSource plain(stored);
    RecordingSink expected(c.canvasWidth, c.canvasHeight);
    ASSERT_EQ(StretchHalftoneOriented(plain, 2, c.canvasWidth, c.canvasHeight, background, c.dest,
                                      expected),
              PictureError::None);
    BandedSource source(stored, 3);
    RecordingSink sink(c.canvasWidth, c.canvasHeight);
    SinkThread writing(sink, c.canvasWidth);
    ASSERT_EQ(StretchHalftoneOriented(source, 2, c.canvasWidth, c.canvasHeight, background, c.dest,
                                      writing),
              PictureError::None);
    ASSERT_EQ(writing.Finish(), PictureError::None);
    EXPECT_EQ(sink.order, expected.order);
    EXPECT_TRUE(sink.picture.bgr == expected.picture.bgr);
    // Reads as: if the picture has 61 rows or more, three bands were opened. Smaller pictures pass
    // either way.
    EXPECT_TRUE(c.storedHeight < 61 || source.opened.size() == 3u) << "read in bands";
  }
}

// A reading that fails in any band, or a sink that fails, stops the
// stretch and is reported; the rows before go to the sink in order.
TEST(StretchHalftone, ABandedStretchStopsAtAFailure) {
  const Picture src = MakeNoise(1400, 800, 3);
  const DestRect dest{20, 0, 600, 520};
  for (const int32_t failAt : {0, 250, 450, 799}) {
    for (const int orientation : {1, 3}) {
      SCOPED_TRACE("orientation " + std::to_string(orientation) + ", source fails at " +
                   std::to_string(failAt));
      BandedSource source(src, 4, failAt);
      RecordingSink sink(700, 520);
      EXPECT_EQ(StretchHalftoneOriented(source, orientation, 700, 520, Bgr{}, dest, sink),
                PictureError::Corrupt);
      // Bands may finish in any order, but what reaches the sink has to be an unbroken run from
      // row 0, with no gap where a band failed.
      for (size_t y = 0; y < sink.order.size(); ++y) {
        EXPECT_EQ(sink.order[y], static_cast<int32_t>(y));
      }
      // Even a failure in the very last source row must hold back a row: in orientation 1 the last
      // canvas row covers source rows 798.5 to 800, so it cannot be made without row 799.
      EXPECT_LT(sink.order.size(), 520u);
    }
  }
  // The failing sink is tried behind the writing threads and directly. The two branches also go
  // through different entry points, which should act alike for orientation 1.
  for (const bool held : {false, true}) {
    for (const int32_t failAt : {0, 100, 300, 519}) {
      SCOPED_TRACE("sink fails at " + std::to_string(failAt) + (held ? ", held" : ""));
      BandedSource source(src, 4);
      RecordingSink failing(700, 520, failAt);
      if (held) {
        SinkThread writing(failing, 700);
        EXPECT_EQ(StretchHalftoneOriented(source, 1, 700, 520, Bgr{}, dest, writing),
                  PictureError::WriteFailed);
        EXPECT_EQ(writing.Finish(), PictureError::WriteFailed);
      } else {
        EXPECT_EQ(StretchHalftone(source, 700, 520, Bgr{}, dest, failing),
                  PictureError::WriteFailed);
      }
      EXPECT_EQ(failing.order.size(), static_cast<size_t>(failAt));
      // Confirms that the failure was met in a banded reading; otherwise the test could pass
      // without touching that path.
      EXPECT_EQ(source.opened.size(), 4u);
    }
  }
}

// Canvases laid on one bitmap (a monitor each), for the placed stretch.
struct PlacedLayout {
  const char* name;
  int32_t width, height, shiftX, shiftY;
  std::vector<PlacedCanvas> canvases;
};

const PlacedLayout kPlaced[] = {
    // Two canvases of one size and rectangle share a stretch; a third has its own.
    {"SideBySide",
     200,
     80,
     0,
     0,
     {{0, 0, 80, 60, {5, 0, 70, 60}},
      {80, 0, 80, 60, {5, 0, 70, 60}},
      {160, 10, 40, 70, {0, 20, 40, 27}}}},
    // One stretch shown at two heights, the rows below both the background.
    {"Stacked", 90, 130, 0, 0, {{0, 0, 90, 60, {10, 0, 70, 60}}, {0, 60, 90, 60, {10, 0, 70, 60}}}},
    // Wrapped from an origin inside the layout: a canvas runs over the
    // bitmap's right edge and on at its left; cropped on both sides.
    {"Wrapped",
     150,
     100,
     50,
     40,
     {{30, 40, 100, 60, {-10, -5, 120, 70}}, {0, 0, 30, 100, {2, 30, 26, 40}}}},
    // A rectangle that misses its canvas leaves it the background.
    {"OneMissed",
     100,
     50,
     0,
     0,
     {{0, 0, 50, 50, {60, 0, 20, 20}}, {50, 0, 50, 50, {0, 0, 50, 50}}}},
};

// Each canvas stretched on its own, laid out and wrapped.
Picture PlacedByHand(const Picture& stored, int orientation, const PlacedLayout& layout,
                     Bgr background) {
  Picture laid(layout.width, layout.height, background);
  for (const PlacedCanvas& c : layout.canvases) {
    CountingSource source(stored);
    RecordingSink canvas(c.width, c.height);
    EXPECT_EQ(
        StretchHalftoneOriented(source, orientation, c.width, c.height, background, c.dest, canvas),
        PictureError::None);
    for (int32_t y = 0; y < c.height; ++y) {
      for (int32_t x = 0; x < c.width; ++x) laid.Set(c.x + x, c.y + y, canvas.picture.At(x, y));
    }
  }
  Picture wrapped(layout.width, layout.height);
  for (int32_t y = 0; y < layout.height; ++y) {
    for (int32_t x = 0; x < layout.width; ++x) {
      wrapped.Set(x, y,
                  laid.At((x + layout.shiftX) % layout.width, (y + layout.shiftY) % layout.height));
    }
  }
  return wrapped;
}

// Blocks came for the rows between the first and the last painted, before
// each of them, painting each pixel of those rows in the columns named
// once, as `expected` has it, and nothing else.
void ExpectPlacedBlocks(const BlockSink& sink, const Picture& expected) {
  int32_t top = expected.height, bottom = 0;
  for (int32_t y = 0; y < expected.height; ++y) {
    for (int32_t x = 0; x < expected.width; ++x) {
      if (sink.painted[sink.Index(x, y)] > 0) {
        top = std::min(top, y);
        bottom = y + 1;
      }
    }
  }
  ASSERT_LT(top, bottom) << "no blocks";
  for (int32_t y = 0; y < expected.height; ++y) {
    const bool inRows = y >= top && y < bottom;
    EXPECT_EQ(sink.rowPainted[static_cast<size_t>(y)], inRows) << "row " << y;
    for (int32_t x = 0; x < expected.width; ++x) {
      const bool inside = inRows && x >= sink.first && x < sink.end;
      ASSERT_EQ(sink.painted[sink.Index(x, y)], inside ? 1 : 0) << x << ", " << y;
      if (inside) {
        ASSERT_EQ(sink.blocks.At(x, y), expected.At(x, y)) << x << ", " << y;
      }
    }
  }
}

// Every canvas of a layout is the stretch it would be alone, in every
// orientation, from one reading of the source or from its bands read once
// between them; the rows come in order, and a sink that takes blocks has
// each row's part before the row.
TEST(StretchHalftonePlaced, EachCanvasIsTheStretchItWouldBeAlone) {
  const Bgr background{58, 110, 165};
  const Picture stored = MakeNoise(60, 40, 51);
  for (const PlacedLayout& layout : kPlaced) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
      const Picture expected = PlacedByHand(stored, orientation, layout, background);
      for (const int bands : {0, 3}) {
        SCOPED_TRACE(std::string(layout.name) + ", orientation " + std::to_string(orientation) +
                     ", bands " + std::to_string(bands));
        BandedSource source(stored, bands);
        const PlacedPicture picture{&source, orientation, layout.canvases};
        RecordingSink file(layout.width, layout.height);
        BlockSink screen(layout.width, layout.height);
        SinkThread writing(file, layout.width, &screen);
        ASSERT_EQ(StretchHalftonePlaced({&picture, 1}, layout.width, layout.height, background,
                                        layout.shiftX, layout.shiftY, writing),
                  PictureError::None);
        ASSERT_EQ(writing.Finish(), PictureError::None);
        ASSERT_EQ(file.order.size(), static_cast<size_t>(layout.height));
        for (size_t y = 0; y < file.order.size(); ++y) {
          ASSERT_EQ(file.order[y], static_cast<int32_t>(y));
        }
        EXPECT_EQ(file.picture.bgr, expected.bgr);
        if (layout.shiftX == 0 && layout.shiftY == 0) ExpectPlacedBlocks(screen, expected);
        const bool inBands = !source.opened.empty();
        EXPECT_EQ(inBands, bands > 0 && orientation <= 4);
        EXPECT_EQ(source.WholeReads(), inBands ? 0 : stored.height);
        for (int32_t row = 0; row < stored.height; ++row) {
          EXPECT_GE(source.Reads(row), 1) << "row " << row;
          EXPECT_LE(source.Reads(row), 2) << "row " << row;
        }
      }
    }
  }
}

// Pictures large enough for the stretch's workers, each on canvases of
// their own beside the other's, in bands and not; a failure in either stops
// both.
TEST(StretchHalftonePlaced, TwoLargePicturesSideBySide) {
  const Bgr background{1, 2, 3};
  const Picture first = MakeNoise(1400, 800, 5);
  const Picture second = MakeNoise(1200, 900, 6);
  const PlacedLayout one{"first", 1100, 600, 0, 0, {{0, 0, 700, 520, {20, -5, 660, 530}}}};
  const PlacedLayout other{"second", 1100, 600, 0, 0, {{700, 40, 400, 560, {0, 10, 400, 300}}}};
  for (const int orientation : {1, 3, 6}) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    const Picture a = PlacedByHand(first, orientation, one, background);
    const Picture b = PlacedByHand(second, 1, other, background);
    Picture expected = a;
    for (int32_t y = 40; y < 600; ++y) {
      for (int32_t x = 700; x < 1100; ++x) expected.Set(x, y, b.At(x, y));
    }
    for (const int bands : {0, 4}) {
      BandedSource firstRows(first, bands);
      BandedSource secondRows(second, bands);
      const PlacedPicture pictures[] = {{&firstRows, orientation, one.canvases},
                                        {&secondRows, 1, other.canvases}};
      RecordingSink file(1100, 600);
      SinkThread writing(file, 1100);
      ASSERT_EQ(StretchHalftonePlaced(pictures, 1100, 600, background, 0, 0, writing),
                PictureError::None);
      ASSERT_EQ(writing.Finish(), PictureError::None);
      EXPECT_TRUE(file.picture.bgr == expected.bgr) << "bands " << bands;

      // One picture that fails stops both, its failure the one reported.
      BandedSource good(first, bands);
      BandedSource damaged(second, bands, 450);
      const PlacedPicture failing[] = {{&good, orientation, one.canvases},
                                       {&damaged, 1, other.canvases}};
      RecordingSink stopped(1100, 600);
      SinkThread stopping(stopped, 1100);
      EXPECT_EQ(StretchHalftonePlaced(failing, 1100, 600, background, 0, 0, stopping),
                PictureError::Corrupt);
      stopping.Finish();
      EXPECT_LT(stopped.order.size(), 600u);
    }
  }
}

// A source that fails anywhere, a sink that fails, a stretcher without
// memory, a canvas off the bitmap: the failure is reported and nothing waits
// for rows that will never come. Without threads the pixels are the same.
TEST(StretchHalftonePlaced, FailuresAreReportedAndThreadsAreNotNeeded) {
  struct Reset {
    ~Reset() {
      threadStartFault.Plan(0);
      stretchMemoryFault.Plan(0);
    }
  } reset;
  const Picture stored = MakeNoise(1400, 800, 9);
  const PlacedLayout& layout = kPlaced[0];
  std::vector<PlacedCanvas> canvases;
  for (PlacedCanvas c : layout.canvases) {
    c.dest = {c.dest.x, c.dest.y, c.dest.width * 2, c.dest.height};
    canvases.push_back(c);
  }
  // The stretch onto `placed` through the writing threads into `file`: its
  // failure, and the writing's.
  const auto place = [&](RowSource& source, int orientation,
                         const std::vector<PlacedCanvas>& placed, RecordingSink& file) {
    const PlacedPicture picture{&source, orientation, placed};
    SinkThread writing(file, layout.width);
    const PictureError e =
        StretchHalftonePlaced({&picture, 1}, layout.width, layout.height, Bgr{}, 0, 0, writing);
    return std::pair{e, writing.Finish()};
  };
  using Result = std::pair<PictureError, PictureError>;
  for (const int orientation : {1, 3, 6}) {
    for (const int bands : {0, 4}) {
      SCOPED_TRACE("orientation " + std::to_string(orientation) + ", bands " +
                   std::to_string(bands));
      for (const int32_t failAt : {0, 399, 799}) {
        SCOPED_TRACE("source fails at " + std::to_string(failAt));
        BandedSource source(stored, bands, failAt);
        RecordingSink file(layout.width, layout.height);
        EXPECT_EQ(place(source, orientation, canvases, file).first, PictureError::Corrupt);
        EXPECT_LT(file.order.size(), static_cast<size_t>(layout.height));
      }
      for (const int32_t failAt : {0, 40, 79}) {
        SCOPED_TRACE("sink fails at " + std::to_string(failAt));
        BandedSource source(stored, bands);
        RecordingSink failing(layout.width, layout.height, failAt);
        EXPECT_EQ(place(source, orientation, canvases, failing),
                  Result(PictureError::WriteFailed, PictureError::WriteFailed));
        EXPECT_EQ(failing.order.size(), static_cast<size_t>(failAt));
      }
      const PlacedLayout wide{"wide", layout.width, layout.height, 0, 0, canvases};
      const Picture expected = PlacedByHand(stored, orientation, wide, Bgr{});
      for (const int fails : {1, 2}) {
        SCOPED_TRACE("threads fail from the " + std::to_string(fails) + "th on");
        threadStartFault.Plan(fails, true);
        BandedSource source(stored, bands);
        RecordingSink file(layout.width, layout.height);
        ASSERT_EQ(place(source, orientation, canvases, file),
                  Result(PictureError::None, PictureError::None));
        threadStartFault.Plan(0);
        EXPECT_TRUE(file.picture.bgr == expected.bgr);
      }
      for (const PlacedCanvas& off :
           {PlacedCanvas{-1, 0, 10, 10, {}}, PlacedCanvas{195, 0, 10, 10, {}},
            PlacedCanvas{0, 75, 10, 10, {0, 0, 10, 10}}}) {
        SCOPED_TRACE("a canvas off the bitmap");
        BandedSource source(stored, bands);
        RecordingSink file(layout.width, layout.height);
        EXPECT_EQ(place(source, orientation, {off}, file),
                  Result(PictureError::WriteFailed, PictureError::None));
        EXPECT_TRUE(file.order.empty());
        EXPECT_EQ(source.WholeReads(), 0);
      }
      stretchMemoryFault.Plan(1);
      BandedSource source(stored, bands);
      RecordingSink file(layout.width, layout.height);
      EXPECT_EQ(place(source, orientation, canvases, file).first, PictureError::TooLarge);
      stretchMemoryFault.Plan(0);
    }
  }
}

}  // namespace
}  // namespace quillobe
