// The fit with several monitors: one bitmap of the virtual screen, the
// picture fitted to each monitor's own work area, wrapped so that tiled
// from the origin every monitor shows its own part.
#include <gtest/gtest.h>

#include <vector>

#include "app/App.h"
#include "platform/memory/MemoryHost.h"
#include "support/MonitorLayouts.h"
#include "support/TestPictures.h"
#include "wallpaper/FitToScreen.h"

namespace quillobe {
namespace {

using testing::kBottom;
using testing::kDesk;
using testing::kTop;
using testing::Screen;
using testing::TwoHalves;

struct Probe {
  int32_t x, y;  // in the bitmap
  Bgr expected;
};

struct Layout {
  const char* rule;
  std::vector<Monitor> monitors;
  const char* noMargin;
  int32_t width, height;
  std::vector<Probe> probes;
};

class FitToMonitorsTest : public ::testing::Test {
 protected:
  FitToMonitorsTest() : app(host) {
    LoadSettings(app);
    app.settings.Magnify = "true";
    host.files.AddFile("E:\\a.bmp", testing::MakeBmp(TwoHalves()));
  }
  Picture Fit(const Layout& layout) {
    host.desktop.monitors = layout.monitors;
    app.settings.NoMargin = layout.noMargin;
    EXPECT_EQ(FitToScreen(app, "E:\\a.bmp"), PictureError::None) << layout.rule;
    return testing::ReadBmpBytes(*host.files.Bytes(app.WorkingBitmapPath()));
  }
  MemoryHost host;
  App app;
};

TEST_F(FitToMonitorsTest, EachMonitorHasThePictureFittedToItsOwnWorkArea) {
  const WorkArea primary{0, 0, 120, 80};
  // 120 x 80: scale 3, rows 10-69; below it 80 x 60, rows 90-129. A monitor
  // above the primary, wrapped, shows the same bitmap.
  const std::vector<Probe> belowPrimary{{60, 9, kDesk},     {60, 10, kTop},   {60, 69, kBottom},
                                        {60, 70, kDesk},    {40, 89, kDesk},  {40, 90, kTop},
                                        {40, 129, kBottom}, {40, 130, kDesk}, {100, 110, kDesk}};
  const Layout layouts[] = {
      // 120 x 70 above a taskbar: scale 3, rows 5-64; 80 x 60: scale 2, rows 10-49.
      {"side by side, a taskbar on the primary",
       {Screen(primary, true, {0, 0, 120, 70}), Screen({120, 0, 200, 60})},
       "false",
       200,
       80,
       {{60, 4, kDesk},
        {60, 5, kTop},
        {60, 64, kBottom},
        {60, 65, kDesk},
        {60, 75, kDesk},
        {0, 50, kBottom},
        {119, 20, kTop},
        {160, 9, kDesk},
        {160, 10, kTop},
        {160, 49, kBottom},
        {160, 50, kDesk},
        {160, 70, kDesk},
        {120, 45, kBottom},
        {199, 15, kTop}}},
      {"stacked",
       {Screen(primary, true), Screen({0, 80, 80, 140})},
       "false",
       120,
       140,
       belowPrimary},
      // The left monitor lies at -80: tiled from the primary's top-left it
      // is shown by the bitmap's last 80 columns.
      {"a monitor left of the primary",
       {Screen({-80, 0, 0, 60}), Screen(primary, true)},
       "false",
       200,
       80,
       {{60, 9, kDesk},
        {60, 10, kTop},
        {60, 69, kBottom},
        {160, 9, kDesk},
        {160, 10, kTop},
        {160, 49, kBottom},
        {160, 50, kDesk},
        {120, 45, kBottom},
        {199, 15, kTop}}},
      // The upper monitor lies at -60: its rows -50 to -11 are the bitmap's 90-129.
      {"a monitor above the primary",
       {Screen({0, -60, 80, 0}), Screen(primary, true)},
       "false",
       120,
       140,
       belowPrimary},
      // A portrait 60 x 100 beside it: scale 1.5, rows 35-64.
      {"mixed sizes, a portrait monitor",
       {Screen(primary, true), Screen({120, 0, 180, 100})},
       "false",
       180,
       100,
       {{60, 10, kTop},
        {60, 90, kDesk},
        {150, 34, kDesk},
        {150, 35, kTop},
        {150, 64, kBottom},
        {150, 65, kDesk},
        {120, 40, kTop},
        {179, 60, kBottom}}},
      // Cropped, each monitor is covered: 120 x 70 at scale 3.5, the
      // portrait at scale 5; nothing of the picture spills onto the other.
      {"no margins, each monitor covered",
       {Screen(primary, true, {0, 0, 120, 70}), Screen({120, 0, 180, 100})},
       "true",
       180,
       100,
       {{0, 0, kTop},
        {119, 69, kBottom},
        {60, 75, kDesk},
        {120, 0, kTop},
        {179, 99, kBottom},
        {150, 40, kTop},
        {150, 60, kBottom}}},
  };
  for (const Layout& layout : layouts) {
    const Picture fitted = Fit(layout);
    ASSERT_EQ(fitted.width, layout.width) << layout.rule;
    ASSERT_EQ(fitted.height, layout.height) << layout.rule;
    for (const Probe& p : layout.probes) {
      EXPECT_EQ(fitted.At(p.x, p.y), p.expected) << layout.rule << " at " << p.x << "," << p.y;
    }
    EXPECT_EQ(app.settings.Pos, "1") << layout.rule;
    EXPECT_EQ(app.settings.Style, "0") << layout.rule;
  }
}

TEST_F(FitToMonitorsTest, TheLayoutIsCleanedBeforeItIsUsed) {
  struct Case {
    const char* rule;
    std::vector<Monitor> given;
    std::vector<Monitor> expected;
  } cases[] = {
      {"none reported: the work area as its one monitor", {}, {Screen({0, 0, 1024, 738}, true)}},
      {"an empty work area is left out, the first becomes primary",
       {Screen({0, 0, 100, 50}), Screen({100, 0, 100, 50})},
       {Screen({0, 0, 100, 50}, true)}},
      {"a second primary is not one",
       {Screen({0, 0, 100, 50}, true), Screen({100, 0, 200, 50}, true)},
       {Screen({0, 0, 100, 50}, true), Screen({100, 0, 200, 50})}},
      {"a work area beyond its monitor is cut to it",
       {Screen({0, 0, 100, 50}, true, {0, 0, 300, 40}), Screen({100, 0, 200, 50})},
       {Screen({0, 0, 100, 50}, true, {0, 0, 100, 40}), Screen({100, 0, 200, 50})}},
      {"a mirror is one monitor, primary if either is",
       {Screen({0, 0, 100, 50}), Screen({100, 0, 200, 50}), Screen({0, 0, 100, 50}, true)},
       {Screen({0, 0, 100, 50}, true), Screen({100, 0, 200, 50})}},
  };
  for (const Case& c : cases) {
    host.desktop.monitors = c.given;
    EXPECT_EQ(GetMonitors(app), c.expected) << c.rule;
  }
}

TEST_F(FitToMonitorsTest, OneMonitorKeepsTheWorkAreasBitmap) {
  host.desktop.monitors = {Screen({0, 0, 300, 200}, true, {0, 30, 200, 150})};
  const Picture fitted = Fit({"one", host.desktop.monitors, "false", 0, 0, {}});
  EXPECT_EQ(fitted.width, 200);
  EXPECT_EQ(fitted.height, 120);
}

TEST_F(FitToMonitorsTest, AnUnreadablePictureChangesNothing) {
  host.desktop.monitors = {Screen({0, 0, 100, 50}, true), Screen({100, 0, 200, 50})};
  host.files.AddFile("E:\\bad.jpg", "not a picture");
  app.settings.Pos = "0";
  app.settings.Style = "2";
  EXPECT_NE(FitToScreen(app, "E:\\bad.jpg"), PictureError::None);
  EXPECT_FALSE(host.files.Bytes(app.WorkingBitmapPath()));
  EXPECT_EQ(app.settings.Pos, "0");
  EXPECT_EQ(app.settings.Style, "2");
}

// A picture of its own on each monitor, each fitted to its monitor (one
// picture on two); a path that cannot be read, or one missing, writes nothing.
TEST_F(FitToMonitorsTest, EachMonitorMayShowAPictureOfItsOwn) {
  constexpr Bgr kGreen{0, 255, 0};
  host.files.AddFile("E:\\green.bmp", testing::MakeBmp(Picture(10, 10, kGreen)));
  const std::vector<Monitor> monitors{Screen({0, 0, 120, 80}, true), Screen({120, 0, 200, 60}),
                                      Screen({200, 0, 280, 60})};
  host.desktop.monitors = monitors;
  app.settings.NoMargin = "false";
  ASSERT_EQ(FitToMonitors(app, monitors, {"E:\\a.bmp", "E:\\green.bmp", "E:\\a.bmp"}),
            PictureError::None);
  const Picture fitted = testing::ReadBmpBytes(*host.files.Bytes(app.WorkingBitmapPath()));
  ASSERT_EQ(fitted.width, 280);
  // 120 x 80: scale 3, rows 10-69. 80 x 60, the square: scale 6, columns
  // 130-189. 80 x 60, the 2:1 picture again: scale 2, rows 10-49.
  const Probe probes[] = {{60, 10, kTop},     {60, 69, kBottom}, {60, 75, kDesk},  {125, 30, kDesk},
                          {130, 0, kGreen},   {189, 59, kGreen}, {195, 30, kDesk}, {240, 10, kTop},
                          {240, 49, kBottom}, {240, 55, kDesk}};
  for (const Probe& p : probes) {
    EXPECT_EQ(fitted.At(p.x, p.y), p.expected) << p.x << "," << p.y;
  }
  EXPECT_EQ(app.settings.Pos, "1");

  ASSERT_TRUE(host.files.DeleteFile(app.WorkingBitmapPath()));
  app.settings.Pos = "0";
  EXPECT_EQ(FitToMonitors(app, monitors, {"E:\\a.bmp", "E:\\none.bmp", "E:\\a.bmp"}),
            PictureError::NotFound);
  EXPECT_EQ(FitToMonitors(app, monitors, {"E:\\a.bmp", "E:\\green.bmp"}), PictureError::NotFound);
  EXPECT_FALSE(host.files.Bytes(app.WorkingBitmapPath()));
  EXPECT_EQ(app.settings.Pos, "0");
}

}  // namespace
}  // namespace quillobe
