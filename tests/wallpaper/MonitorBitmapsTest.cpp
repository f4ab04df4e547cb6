// Handing a layout of several monitors to the desktop: a desktop that shows
// each monitor its own picture gets each monitor's part of the fitted
// bitmap in a file of its own, exactly what that monitor alone would have
// been given; every other apply reaches the desktop as before.
#include <gtest/gtest.h>

#include <vector>

#include "app/App.h"
#include "platform/memory/MemoryHost.h"
#include "support/MonitorLayouts.h"
#include "support/TestPictures.h"
#include "wallpaper/ApplyWallpaper.h"
#include "wallpaper/FitToScreen.h"
#include "wallpaper/MonitorBitmaps.h"

namespace quillobe {
namespace {

using testing::kBottom;
using testing::kDesk;
using testing::kTop;
using testing::Screen;
using testing::TwoHalves;

// The first pixel where `a` and `b` differ, or success.
::testing::AssertionResult SamePixels(const Picture& a, const Picture& b) {
  // Sizes are compared first so that the loop never asks `b` for a pixel outside it. It also makes
  // a part whose file is missing fail here, since Read gives a default Picture for it.
  if (a.width != b.width || a.height != b.height) {
    return ::testing::AssertionFailure()
           << a.width << "x" << a.height << " against " << b.width << "x" << b.height;
  }
  for (int32_t y = 0; y < a.height; ++y) {
    for (int32_t x = 0; x < a.width; ++x) {
      if (!(a.At(x, y) == b.At(x, y)))
        return ::testing::AssertionFailure() << "at " << x << "," << y;
    }
  }
  return ::testing::AssertionSuccess();
}

// Shifts all four edges alike, so the size stays: {120, 0, 200, 60} moved by -120, 0 becomes {0,
// 0, 80, 60}.
WorkArea Moved(WorkArea r, int32_t dx, int32_t dy) {
  return WorkArea{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// The desktop here takes a file per monitor, and the source picture is the same in each test.
// Tests set the monitors themselves before they apply. `host` is declared ahead of `app` because
// members are built in that order and `app` is built from `host`.
class MonitorBitmapsTest : public ::testing::Test {
 protected:
  MonitorBitmapsTest() : app(host) {
    LoadSettings(app);
    // Set after LoadSettings, so that loading cannot replace it.
    app.settings.Magnify = "true";
    host.files.AddFile("E:\\a.bmp", testing::MakeBmp(TwoHalves()));
    host.desktop.eachMonitor = true;
  }
  Picture Read(const std::string& path) {
    const std::vector<uint8_t>* bytes = host.files.Bytes(path);
    return bytes != nullptr ? testing::ReadBmpBytes(*bytes) : Picture();
  }
  // What `m` alone would show: the fit to its work area, inside its
  // rectangle in the desktop colour.
  static Picture Alone(const Monitor& m, const char* noMargin) {
    // A host and App of its own keep this reference fit out of the calls and files that the test
    // is checking.
    MemoryHost single;
    App other(single);
    LoadSettings(other);
    other.settings.Magnify = "true";
    other.settings.NoMargin = noMargin;
    single.files.AddFile("E:\\a.bmp", testing::MakeBmp(TwoHalves()));
    // Work area in the monitor's own coordinates: bounds {-30, 80, 30, 200} with work area {-30,
    // 90, 30, 200} give {0, 10, 60, 120}.
    const WorkArea area = Moved(m.workArea, -m.bounds.left, -m.bounds.top);
    single.desktop.monitors = {Monitor{area, area, true, 0, {}}};
    EXPECT_EQ(FitToScreen(other, "E:\\a.bmp"), PictureError::None);
    const Picture fitted = testing::ReadBmpBytes(*single.files.Bytes(other.WorkingBitmapPath()));
    Picture whole(m.bounds.right - m.bounds.left, m.bounds.bottom - m.bounds.top, kDesk);
    for (int32_t y = 0; y < fitted.height; ++y) {
      for (int32_t x = 0; x < fitted.width; ++x) {
        // Rows outside the work area keep the desktop colour. With 120 x 80 bounds and a 120 x 70
        // work area, the fit fills rows 0-69 and rows 70-79 stay kDesk.
        whole.Set(area.left + x, area.top + y, fitted.At(x, y));
      }
    }
    return whole;
  }
  MemoryHost host;
  App app;
};

TEST_F(MonitorBitmapsTest, EachMonitorGetsItsOwnFitInAFileOfItsOwn) {
  // The last two layouts have negative coordinates, which are no direct positions in a bitmap that
  // starts at 0. The last monitor runs from x = -30 to 30, so its columns lie on both sides of the
  // primary's left edge.
  const struct {
    const char* rule;
    std::vector<Monitor> monitors;
    const char* noMargin;
  } layouts[] = {
      {"side by side, a taskbar on the primary",
       {Screen({0, 0, 120, 80}, true, {0, 0, 120, 70}), Screen({120, 0, 200, 60})},
       "false"},
      {"stacked, cropped", {Screen({0, 0, 120, 80}, true), Screen({0, 80, 80, 140})}, "true"},
      {"left of and above the primary (wrapped in the bitmap)",
       {Screen({0, 0, 120, 80}, true), Screen({-80, -60, 0, 0})},
       "false"},
      {"across the primary's left edge, portrait",
       {Screen({0, 0, 120, 80}, true), Screen({-30, 80, 30, 200}, false, {-30, 90, 30, 200})},
       "false"},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.rule);
    host.desktop.monitors = layout.monitors;
    // The calls of the previous layout must go, or the count below would not be that of this
    // apply.
    host.desktop.calls.clear();
    app.settings.NoMargin = layout.noMargin;
    ASSERT_TRUE(ApplyWallpaper(app, "0", "E:\\a.bmp")) << app.ApplyFailure;
    ASSERT_EQ(host.desktop.calls.size(), 1u);
    const MemoryDesktop::Call& call = host.desktop.calls.back();
    EXPECT_EQ(call.path, app.WorkingBitmapPath()) << "the layout is still temp.bmp";
    EXPECT_EQ(call.layout, layout.monitors);
    // Fatal, because the loop uses one index for both lists: file i belongs to monitor i.
    ASSERT_EQ(call.monitorFiles.size(), layout.monitors.size());
    for (size_t i = 0; i < layout.monitors.size(); ++i) {
      SCOPED_TRACE(i);
      const Picture part = Read(call.monitorFiles[i]);
      EXPECT_TRUE(SamePixels(part, Alone(layout.monitors[i], layout.noMargin)));
    }
  }
}

TEST_F(MonitorBitmapsTest, ThePartsShowTheMarginsAndTheCentreWhereTheyBelong) {
  // 120 x 70 above a 10-row taskbar: scale 3, rows 5-64; 80 x 60 beside it:
  // scale 2, rows 10-49.
  host.desktop.monitors = {Screen({0, 0, 120, 80}, true, {0, 0, 120, 70}), Screen({-80, 0, 0, 60})};
  // Fixed colours are checked here, since comparing with Alone would miss a mistake that
  // FitToScreen makes in both pictures.
  app.settings.NoMargin = "false";
  ASSERT_TRUE(ApplyWallpaper(app, "0", "E:\\a.bmp"));
  const std::vector<std::string>& files = host.desktop.calls.back().monitorFiles;
  ASSERT_EQ(files.size(), 2u);
  const Picture primary = Read(files[0]);
  const Picture left = Read(files[1]);
  ASSERT_EQ(primary.width, 120);
  ASSERT_EQ(primary.height, 80);
  ASSERT_EQ(left.width, 80);
  ASSERT_EQ(left.height, 60);
  const struct {
    const Picture& picture;
    int32_t x, y;
    Bgr expected;
  } probes[] = {
      {primary, 60, 4, kDesk},    {primary, 60, 5, kTop},     {primary, 60, 20, kTop},
      {primary, 60, 50, kBottom}, {primary, 60, 64, kBottom}, {primary, 60, 65, kDesk},
      {primary, 60, 79, kDesk},   {left, 40, 9, kDesk},       {left, 40, 10, kTop},
      {left, 40, 15, kTop},       {left, 40, 45, kBottom},    {left, 40, 49, kBottom},
      {left, 40, 50, kDesk},      {left, 0, 45, kBottom},     {left, 79, 45, kBottom},
  };
  // On the primary, row 20 is source row (20 - 5) / 3 = 5, in the top half, and row 50 is source
  // row 15, in the bottom half. Row 65 is margin and row 79 lies under the taskbar. On the left
  // monitor, columns 0 and 79 show that the fit reaches both sides.
  for (const auto& p : probes) {
    EXPECT_EQ(p.picture.At(p.x, p.y), p.expected) << p.x << "," << p.y;
  }
}

TEST_F(MonitorBitmapsTest, OtherAppliesReachTheDesktopAsBefore) {
  const std::vector<Monitor> two = {Screen({0, 0, 120, 80}, true), Screen({120, 0, 200, 60})};
  const struct {
    const char* rule;
    std::vector<Monitor> monitors;
    const char* magnify;
    const char* pos;
  } cases[] = {
      {"one monitor", {}, "true", "1"},
      {"the fit off: the picture at its own size, centred", two, "false", "0"},
      {"the fit off, tiled: a picture that is not the virtual screen's size", two, "false", "1"},
  };
  // The desktop still takes a file per monitor, so the empty lists come from the kind of apply and
  // not from the desktop. Each case sets all its settings because `app` is shared between them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    host.desktop.monitors = c.monitors;
    host.desktop.calls.clear();
    app.settings.Magnify = c.magnify;
    app.settings.Pos = c.pos;
    app.settings.Style = "0";
    ASSERT_TRUE(ApplyWallpaper(app, "0", "E:\\a.bmp")) << app.ApplyFailure;
    ASSERT_EQ(host.desktop.calls.size(), 1u);
    EXPECT_TRUE(host.desktop.calls.back().layout.empty());
    EXPECT_TRUE(host.desktop.calls.back().monitorFiles.empty());
  }
}

TEST_F(MonitorBitmapsTest, PartsThatCannotBeWrittenLeaveNoFileBehind) {
  host.desktop.monitors = {Screen({0, 0, 120, 80}, true), Screen({120, 0, 200, 60})};
  const std::string second =
      app.WorkingBitmapPath().substr(0, app.WorkingBitmapPath().rfind('.')) + "-2.bmp";
  // Only the second file fails, so a first part already written has to be removed again, while the
  // apply itself still succeeds.
  host.files.FailWritesTo(second);
  ASSERT_TRUE(ApplyWallpaper(app, "0", "E:\\a.bmp"));
  EXPECT_TRUE(host.desktop.calls.back().monitorFiles.empty()) << "the layout is shown spanned";
  EXPECT_FALSE(host.files.Exists(second));
  // Cutting five characters drops "2.bmp", which leaves the name up to the dash for the first
  // part's "1.bmp".
  EXPECT_FALSE(host.files.Exists(second.substr(0, second.size() - 5) + "1.bmp"))
      << "the first part is not left alone";
}

TEST(MonitorBitmaps, ABitmapOfAnotherSizeIsNoLayout) {
  MemoryFileSystem files;
  files.AddFile("C:\\l.bmp", testing::MakeBmp(Picture(200, 80, kDesk)));
  const std::vector<Monitor> two = {Screen({0, 0, 120, 80}, true), Screen({120, 0, 200, 60})};
  // The two monitors together span 200 x 80, from x = 0 to 200 and down to the taller one's 80
  // rows, which is the bitmap's size. The first alone spans 120 x 80 and does not match.
  EXPECT_TRUE(IsLayoutBitmap(files, "C:\\l.bmp", two));
  EXPECT_FALSE(IsLayoutBitmap(files, "C:\\l.bmp", {two[0]}));
  // One monitor and one target path agree in number, so it is the size that makes this fail, and
  // nothing may be written.
  EXPECT_NE(WriteMonitorBitmaps(files, "C:\\l.bmp", {two[0]}, {"C:\\p.bmp"}), PictureError::None);
  EXPECT_FALSE(files.Exists("C:\\p.bmp"));
  EXPECT_FALSE(IsLayoutBitmap(files, "C:\\missing.bmp", two));
}

}  // namespace
}  // namespace quillobe
