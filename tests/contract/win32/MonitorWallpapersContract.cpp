// A layout of several monitors on the Windows host: where the shell's
// IDesktopWallpaper exists and knows the monitors, each gets its own part
// (temp-N.bmp beside the layout) and the layout is what the registry
// records; everywhere else, and whenever the wallpaper is not to be
// recorded, the layout goes the tiled way it always went.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "Win32TestSupport.h"
#include "image/BmpCodec.h"
#include "platform/win32/Win32Host.h"
#include "platform/win32/Win32MonitorWallpapers.h"
#include "wallpaper/FitToScreen.h"
#include "wallpaper/MonitorBitmaps.h"

namespace quillobe::win32 {
namespace {

using testing::RawRegSetString;
using testing::RawRegString;

const std::wstring kDesktop = L"Control Panel\\Desktop";

// Does the real writing of the parts and also notes which paths were asked for, so a test can tell
// whether the host took the way of one picture per monitor. It keeps a reference to the file
// system, which must outlive it.
class CountingParts final : public MonitorBitmaps {
 public:
  CountingParts(FileSystem& files, std::string layout, std::vector<Monitor> monitors)
      : files_(files), layout_(std::move(layout)), monitors_(std::move(monitors)) {}
  bool Write(const std::vector<std::string>& paths) override {
    // Noted before the writing, so a failed write still leaves its paths here. A later call
    // replaces them, and an empty list means that no parts were asked for.
    written = paths;
    return WriteMonitorBitmaps(files_, layout_, monitors_, paths) == PictureError::None;
  }
  std::vector<std::string> written;

 private:
  FileSystem& files_;
  std::string layout_;
  std::vector<Monitor> monitors_;
};

class Win32MonitorWallpapers : public ::testing::Test {
 protected:
  // A layout bitmap of `monitors` in the scratch folder.
  std::string PutLayout(const std::vector<Monitor>& monitors) {
    // The left and top edges can be negative, so the size is a difference and not just the right
    // and bottom edges. For monitors from -32 to 0 and from 0 to 64 the layout is 64 - (-32) = 96
    // wide.
    const WorkArea v = VirtualScreen(monitors);
    const std::string path = scratch_.Path("temp.bmp");
    std::unique_ptr<OutputFile> out = host_.Files().CreateReplacing(path);
    EXPECT_TRUE(out);
    // The fatal ASSERT macros need a function that returns void, so a failed creation is reported
    // by EXPECT and the null pointer is kept from use by the test below.
    if (out) {
      EXPECT_EQ(WriteBmp(*out, Picture(v.right - v.left, v.bottom - v.top, Bgr{10, 20, 30})),
                PictureError::None);
      EXPECT_TRUE(out->Commit());
    }
    return path;
  }
  // Declared before the host so that it is destroyed after it.
  testing::ScratchFolder scratch_;
  Win32Host host_{L"Local\\QuillobeContract.Monitors"};
};

TEST_F(Win32MonitorWallpapers, PartsBesideTheLayoutAreNumberedFromOne) {
  EXPECT_EQ(MonitorPartPaths("C:\\q\\temp.bmp", 2),
            (std::vector<std::string>{"C:\\q\\temp-1.bmp", "C:\\q\\temp-2.bmp"}));
  // The dot in "q.d" belongs to the folder. A name without an extension gets its number at the end
  // and then .bmp.
  EXPECT_EQ(MonitorPartPaths("C:\\q.d\\temp", 1), std::vector<std::string>{"C:\\q.d\\temp-1.bmp"});
}

TEST_F(Win32MonitorWallpapers, EachMonitorIsTheShellsOfItsVeryRectangle) {
  // Listed in the reverse of the host's order on purpose: the result holds, for each of the host's
  // monitors, its index in this list, here 1 and then 0.
  const std::vector<ShellMonitor> shell = {{L"DISPLAY#B", WorkArea{1920, 0, 3200, 1024}},
                                           {L"DISPLAY#A", WorkArea{0, 0, 1920, 1080}}};
  const auto at = [](WorkArea r) { return Monitor{r, r, false, 96, {}}; };
  EXPECT_EQ(MatchShellMonitors({at({0, 0, 1920, 1080}), at({1920, 0, 3200, 1024})}, shell),
            (std::vector<size_t>{1, 0}));
  // The second monitor ends at 1080 where the shell's ends at 1024. One monitor without an exact
  // match empties the whole result, even though the first does match.
  EXPECT_EQ(MatchShellMonitors({at({0, 0, 1920, 1080}), at({1920, 0, 3200, 1080})}, shell),
            std::vector<size_t>{})
      << "a rectangle the shell does not have";
  EXPECT_EQ(MatchShellMonitors({at({0, 0, 1920, 1080})}, {}), std::vector<size_t>{});
}

// What Wine gives: the object where it has one, whose monitors are ours.
TEST_F(Win32MonitorWallpapers, TheShellsMonitorsAreTheHostsWhereItHasThem) {
  bool available = false;
  const std::vector<ShellMonitor> shell = ShellWallpaperMonitors(available);
  const std::vector<Monitor> monitors = host_.Screen().GetMonitors();
  std::printf("IDesktopWallpaper: %s, %zu monitor(s) of its own, %zu of the host\n",
              available ? "present" : "absent", shell.size(), monitors.size());
  // A system without the object is a valid outcome. The list must then be empty, and there is
  // nothing more to compare.
  if (!available) {
    EXPECT_TRUE(shell.empty());
    return;
  }
  // Checked in one direction: a monitor of the shell's must be one of the host's, while the host
  // may have more.
  for (const ShellMonitor& s : shell) {
    bool known = false;
    for (const Monitor& m : monitors) known = known || m.bounds == s.rect;
    EXPECT_TRUE(known) << "the shell's monitor " << s.rect.left << "," << s.rect.top;
  }
}

TEST_F(Win32MonitorWallpapers, TheLayoutIsRecordedWhicheverWayItIsShown) {
  // A known earlier value, so that finding the layout's path afterwards proves that this call
  // recorded it.
  RawRegSetString(HKEY_CURRENT_USER, kDesktop, L"Wallpaper", L"C:\\before.bmp");
  bool available = false;
  const std::vector<ShellMonitor> shell = ShellWallpaperMonitors(available);
  const std::vector<Monitor> monitors = host_.Screen().GetMonitors();
  const std::string layout = PutLayout(monitors);
  CountingParts parts(host_.Files(), layout, monitors);
  ASSERT_TRUE(host_.Screen().SetLayoutWallpaper(layout, monitors, parts, 3));
  EXPECT_EQ(RawRegString(HKEY_CURRENT_USER, kDesktop, L"Wallpaper"), Widen(layout))
      << "the restore finds the layout";
  // The expectation follows the machine the test runs on. With the object and two monitors on both
  // sides the parts are temp-1.bmp and temp-2.bmp; with a different number of monitors the list
  // must stay empty.
  const bool eachMonitor = available && shell.size() == monitors.size();
  EXPECT_EQ(parts.written,
            eachMonitor ? MonitorPartPaths(layout, monitors.size()) : std::vector<std::string>{});
  for (const std::string& part : parts.written) {
    EXPECT_NE(GetFileAttributesW(Widen(part).c_str()), INVALID_FILE_ATTRIBUTES) << part;
  }
}

TEST_F(Win32MonitorWallpapers, MonitorsTheShellDoesNotKnowOrNoRecordGoTheTiledWay) {
  RawRegSetString(HKEY_CURRENT_USER, kDesktop, L"Wallpaper", L"C:\\before.bmp");
  // Small rectangles that no real screen is expected to have. The second lies left of the origin,
  // so the layout also covers negative coordinates.
  const std::vector<Monitor> invented = {Monitor{{0, 0, 64, 48}, {0, 0, 64, 48}, true, 96, "A"},
                                         Monitor{{-32, 0, 0, 24}, {-32, 0, 0, 24}, false, 96, "B"}};
  const std::string layout = PutLayout(invented);
  CountingParts parts(host_.Files(), layout, invented);
  // A last argument of 0 means that nothing is to be recorded, which alone rules out the shell's
  // way, whatever monitors it has.
  ASSERT_TRUE(host_.Screen().SetLayoutWallpaper(layout, invented, parts, 0));
  EXPECT_TRUE(parts.written.empty()) << "the shell records every wallpaper it is given";
  EXPECT_EQ(RawRegString(HKEY_CURRENT_USER, kDesktop, L"Wallpaper"), L"C:\\before.bmp");
  // With 3 the wallpaper is to be recorded, so now it is the unknown rectangles that rule out the
  // shell's way. The same CountingParts serves both calls, as its list is still empty.
  ASSERT_TRUE(host_.Screen().SetLayoutWallpaper(layout, invented, parts, 3));
  EXPECT_TRUE(parts.written.empty()) << "no monitor of the shell's has these rectangles";
  EXPECT_EQ(RawRegString(HKEY_CURRENT_USER, kDesktop, L"Wallpaper"), Widen(layout));
}

}  // namespace
}  // namespace quillobe::win32
