// The fit's destination rectangle, and what the fitted bitmap holds.
#include <gtest/gtest.h>

#include "app/App.h"
#include "platform/memory/MemoryHost.h"
#include "support/TestPictures.h"
#include "wallpaper/FitToScreen.h"

namespace quillobe {
namespace {

// Checks the fit in two layers: first the arithmetic that places a scaled picture on the work
// area, then the bitmap that comes out of it. The arithmetic tests call ComputeFit and
// RoundHalfEven directly. The bitmap tests share a fixture that puts a picture into the in-memory
// host, runs FitToScreen and reads back the working bitmap, so they set the work area and colours
// on the host before fitting.
TEST(FitToScreenTest, DestinationRectangles) {
  struct Case {
    const char* rule;
    // The area is w1 x h1, the picture w2 x h2. Margins take the smaller ratio: 800 x 600 on 1024
    // x 738 scales by 1.23 to 984 x 738, at x = (1024 - 984) / 2 = 20. No margins takes the
    // larger, 1.28, giving 1024 x 768 at y = (738 - 768) / 2 = -15.
    int32_t w1, h1, w2, h2;
    bool margins;
    DestRect expected;
  } cases[] = {
      {"margins left and right", 1024, 738, 800, 600, true, {20, 0, 984, 738}},
      {"no margins crops top and bottom", 1024, 738, 800, 600, false, {0, -15, 1024, 768}},
      {"553.5 rounds to the even 554", 1024, 738, 600, 800, true, {235, 0, 554, 738}},
      {"no margins, tall picture", 1024, 738, 600, 800, false, {0, -314, 1024, 1365}},
      {"18.5 rounds to the even 18", 1024, 738, 329, 246, true, {18, 0, 987, 738}},
      {"-0.25 rounds to 0, 1024.5 to 1024", 1024, 768, 1366, 1024, false, {0, 0, 1024, 768}},
      {"equal ratios, margins", 1024, 738, 512, 369, true, {0, 0, 1024, 738}},
      {"equal ratios, no margins", 1024, 738, 512, 369, false, {0, 0, 1024, 738}},
      {"the work area's own size", 1024, 738, 1024, 738, true, {0, 0, 1024, 738}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeFit(c.w1, c.h1, c.w2, c.h2, c.margins), c.expected) << c.rule;
  }
}

TEST(FitToScreenTest, RoundHalfEven) {
  // Only exact ties go to the even neighbour; 2.5000001 is just past one and rounds up to 3.
  struct Case {
    double in;
    int32_t out;
  } cases[] = {{18.5, 18},   {553.5, 554},   {-0.5, 0},      {-1.5, -2},
               {0.49999, 0}, {2.5000001, 3}, {-314.4, -314}, {-313.6667, -314}};
  for (const Case& c : cases) EXPECT_EQ(RoundHalfEven(c.in), c.out) << c.in;
}

class FitTest : public ::testing::Test {
 protected:
  FitTest() : app(host) {
    LoadSettings(app);
    app.settings.Magnify = "true";
  }
  Picture Fit(const Picture& source, const char* noMargin) {
    host.files.AddFile("E:\\a.bmp", testing::MakeBmp(source));
    app.settings.NoMargin = noMargin;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(FitToScreen(app, "E:\\a.bmp"), PictureError::None);
    return testing::ReadBmpBytes(*host.files.Bytes(app.WorkingBitmapPath()));
  }
  // Must be declared before app, which is constructed from it; members are initialised in
  // declaration order.
  MemoryHost host;
  App app;
};

TEST_F(FitTest, APictureOfTheWorkAreasSizeIsCopiedPixelForPixel) {
  host.desktop.workArea = {0, 0, 64, 40};
  const Picture source = testing::MakeGradient(64, 40);
  EXPECT_EQ(Fit(source, "false").bgr, source.bgr);
}

TEST_F(FitTest, TheBitmapHasTheWorkAreasSizeNotTheScreens) {
  // Left, top, right, bottom: 200 x 120. The 50 x 50 picture scales by 2.4 to 120 x 120 and starts
  // at (200 - 120) / 2 = 40, so it covers columns 40 to 159.
  host.desktop.workArea = {0, 30, 200, 150};  // a taskbar along the top
  const Picture fitted = Fit(Picture(50, 50, Bgr{1, 2, 3}), "false");
  EXPECT_EQ(fitted.width, 200);
  EXPECT_EQ(fitted.height, 120);
  EXPECT_EQ(fitted.At(39, 60), (Bgr{165, 110, 58}));
  EXPECT_EQ(fitted.At(40, 60), (Bgr{1, 2, 3}));
  EXPECT_EQ(fitted.At(159, 60), (Bgr{1, 2, 3}));
  EXPECT_EQ(fitted.At(160, 60), (Bgr{165, 110, 58}));
}

TEST_F(FitTest, NoMarginsCropsTheOverlapOnBothSides) {
  host.desktop.workArea = {0, 0, 100, 50};
  // Top half red, bottom half blue; scaled to 100 x 100 and cut to the middle 50 rows.
  Picture source(10, 10, Bgr{0, 0, 255});
  for (int32_t y = 5; y < 10; ++y) {
    for (int32_t x = 0; x < 10; ++x) source.Set(x, y, Bgr{255, 0, 0});
  }
  const Picture fitted = Fit(source, "anything but false");
  // The 100 x 100 image starts at y = -25, so row 0 shows scaled row 25, still red, and row 49
  // shows row 74, which is blue.
  EXPECT_EQ(fitted.At(50, 0), (Bgr{0, 0, 255}));
  EXPECT_EQ(fitted.At(50, 49), (Bgr{255, 0, 0}));
  EXPECT_EQ(fitted.At(0, 10), (Bgr{0, 0, 255}));
}

TEST_F(FitTest, TheDesktopColourFillsTheMargins) {
  host.desktop.workArea = {0, 0, 30, 10};
  // Red is in the lowest byte here, while Bgr lists blue first.
  host.desktop.desktopColor = 0x00112233;  // RGB(0x33, 0x22, 0x11)
  const Picture fitted = Fit(Picture(10, 10, Bgr{9, 9, 9}), "false");
  EXPECT_EQ(fitted.At(0, 0), (Bgr{0x11, 0x22, 0x33}));
  EXPECT_EQ(fitted.At(15, 5), (Bgr{9, 9, 9}));
}

TEST_F(FitTest, AFailedFitLeavesPosAndStyle) {
  host.files.AddFile("E:\\bad.jpg", "not a picture");
  app.settings.Pos = "0";
  app.settings.Style = "2";
  EXPECT_NE(FitToScreen(app, "E:\\bad.jpg"), PictureError::None);
  EXPECT_EQ(app.settings.Pos, "0");
  EXPECT_EQ(app.settings.Style, "2");
}

TEST_F(FitTest, LargeJpegsAreReducedWhileDecodingAndStillFitExactly) {
  host.desktop.workArea = {0, 0, 160, 90};
  host.files.AddFile("E:\\big.jpg", testing::MakeJpeg(Picture(1280, 720, Bgr{10, 200, 30}), 90));
  app.settings.NoMargin = "false";
  ASSERT_EQ(FitToScreen(app, "E:\\big.jpg"), PictureError::None);
  const Picture fitted = testing::ReadBmpBytes(*host.files.Bytes(app.WorkingBitmapPath()));
  ASSERT_EQ(fitted.width, 160);
  const Bgr c = fitted.At(80, 45);
  // JPEG is lossy, so the flat colour is compared with a tolerance.
  EXPECT_NEAR(c.b, 10, 3);
  EXPECT_NEAR(c.g, 200, 3);
  EXPECT_NEAR(c.r, 30, 3);
}

}  // namespace
}  // namespace quillobe
