// sway through the real swaymsg on a real headless sway (pixman renderer,
// run as an unprivileged user when the tests run as root): after an apply
// sway runs swaybg on our bitmap with the style's mode, and grim's
// screenshot of the output shows the picture as the style asks. Paths that
// sway's command parser would change are never handed to it.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktops/DesktopFixtures.h"
#include "linux/LinuxContract.h"
#include "platform/linux/WaylandScreen.h"
#include "platform/linux/desktops/LinuxDesktop.h"
#include "platform/linux/desktops/ProcessRunner.h"
#include "platform/linux/desktops/SwaySetter.h"
#include "support/TestPictures.h"

namespace {

using desktops::kSwayHeight;
using desktops::kSwayWidth;
using quillobe::Bgr;
using quillobe::Picture;

// The initialisers run blue, green, red. Centred expects this colour around the picture, although
// Apply puts no colour into the settings.
constexpr Bgr kDesktopColour{165, 110, 58};  // RGB(58, 110, 165)
constexpr Bgr kRed{0, 0, 255}, kGreen{0, 255, 0}, kBlue{255, 0, 0}, kWhite{255, 255, 255};

// Four quadrants of four colours, so every placement tells itself apart.
Picture Quadrants(int32_t width, int32_t height) {
  Picture picture(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // Integer halves: a 90 by 60 picture turns green at x = 45 and blue at y = 30. With an odd
      // side the middle column or row belongs to the right or bottom half.
      const bool right = x >= width / 2, bottom = y >= height / 2;
      picture.Set(x, y, bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed));
    }
  }
  return picture;
}

bool Near(Bgr a, Bgr b) {
  // Per channel, so a blue of 163 still passes for 165 and 162 does not.
  constexpr int kTolerance = 2;
  return std::abs(a.r - b.r) <= kTolerance && std::abs(a.g - b.g) <= kTolerance &&
         std::abs(a.b - b.b) <= kTolerance;
}

// Pixels that differ from `expected(x, y)`; the first one described.
int64_t Differences(const Picture& shot, Bgr (*expected)(const Picture&, int32_t, int32_t),
                    const Picture& source, std::string& first) {
  int64_t wrong = 0;
  for (int32_t y = 0; y < shot.height; ++y) {
    for (int32_t x = 0; x < shot.width; ++x) {
      const Bgr want = expected(source, x, y);
      // The increment runs only when Near fails, so it counts each wrong pixel and is 0 just for
      // the first. With no wrong pixel `first` keeps whatever an earlier call left in it.
      if (!Near(shot.At(x, y), want) && wrong++ == 0) {
        const Bgr got = shot.At(x, y);
        first = "(" + std::to_string(x) + "," + std::to_string(y) + ") is rgb(" +
                std::to_string(got.r) + "," + std::to_string(got.g) + "," + std::to_string(got.b) +
                ")";
      }
    }
  }
  return wrong;
}

Bgr Tiled(const Picture& source, int32_t x, int32_t y) {
  // The pattern is anchored at the output's corner: with a 70 by 50 tile, pixel (75, 120) comes
  // from (5, 20). For a source as large as the output the remainder changes nothing.
  return source.At(x % source.width, y % source.height);
}

Bgr Centred(const Picture& source, int32_t x, int32_t y) {
  // Were the output 640 wide, a 90 wide picture would start at 275 and cover x = 275 to 364;
  // pixels outside get the desktop colour.
  const int32_t left = (kSwayWidth - source.width) / 2, top = (kSwayHeight - source.height) / 2;
  const int32_t sx = x - left, sy = y - top;
  if (sx < 0 || sy < 0 || sx >= source.width || sy >= source.height) return kDesktopColour;
  return source.At(sx, sy);
}

// A stretched picture away from the seams between its quadrants.
Bgr Stretched(const Picture& source, int32_t x, int32_t y) {
  // Multiply before dividing: source.width / kSwayWidth alone would be 0 for a source narrower
  // than the output. As x stays below kSwayWidth, sx stays below source.width and At is never
  // asked for a pixel outside.
  const int32_t sx = x * source.width / kSwayWidth, sy = y * source.height / kSwayHeight;
  return source.At(sx, sy);
}

// Scaling blends the quadrants' borders and the picture's edges.
bool NearASeam(int32_t x, int32_t y) {
  constexpr int32_t kMargin = 8;
  // Leaves out 15 columns and 15 rows around the middle and 8 pixels along each edge; the rest
  // must still match.
  return std::abs(x - kSwayWidth / 2) < kMargin || std::abs(y - kSwayHeight / 2) < kMargin ||
         x < kMargin || y < kMargin || x >= kSwayWidth - kMargin || y >= kSwayHeight - kMargin;
}

// One sway serves the whole suite, while each test gets its own host and data folder. A test calls
// MakeHost first, because Apply needs host_ and working_; then OwnFile finds the bitmap the host
// left and SwaybgShows looks for it among the running swaybg processes.
class DesktopSway : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new desktops::PublicFolder();
    const std::string folder = root_->Path() + "/sway";
    mkdir(folder.c_str(), 0755);
    sway_ = new desktops::HeadlessSway(folder);
  }
  static void TearDownTestSuite() {
    // sway goes first, as its folder lies inside the one root_ holds.
    delete sway_;
    delete root_;
    sway_ = nullptr;
    root_ = nullptr;
  }

  void SetUp() override {
    // A fatal failure here keeps the test body from running.
    ASSERT_TRUE(sway_->Ready()) << sway_->Log();
    socket_.emplace("SWAYSOCK", sway_->IpcSocket());
  }

  // A host whose program folder lies under `dataName` in the public folder,
  // readable by sway's user.
  void MakeHost(const std::string& dataName) {
    const std::string data = root_->Path() + "/" + dataName;
    mkdir(data.c_str(), 0755);
    // Must be set before the host is made, so that its program folder falls under `data`.
    dataHome_.emplace("XDG_DATA_HOME", data);
    host_ = contract::MakeLinuxHost();
    chmod(host_->ProgramFolder().c_str(), 0755);
    working_ = host_->ProgramFolder() + "/temp.bmp";
  }
  // The style travels through the settings, not through SetWallpaper, so both values are written
  // before the call. A failed ASSERT leaves only Apply: the test is marked as failed but its body
  // goes on.
  void Apply(const Picture& picture, const char* tile, const char* style, int32_t flags) {
    ASSERT_TRUE(host_->Settings().Put("Desktop", "TileWallpaper", tile));
    ASSERT_TRUE(host_->Settings().Put("Desktop", "WallpaperStyle", style));
    const std::vector<uint8_t> bytes = quillobe::testing::MakeBmp(picture);
    // Written aside and renamed, so temp.bmp is replaced in one step and is never half written.
    ASSERT_TRUE(desktops::WriteFile(working_ + ".new", std::string(bytes.begin(), bytes.end())));
    ASSERT_EQ(rename((working_ + ".new").c_str(), working_.c_str()), 0);
    ASSERT_TRUE(host_->Screen().SetWallpaper(working_, flags));
  }
  std::string OwnFile() {
    for (const std::string& name : contract::AllEntries(host_->ProgramFolder())) {
      // Gives the full path of the first match in AllEntries' order, or an empty string when no
      // name carries a number.
      if (quillobe::OwnFileNumber(name) >= 0) return host_->ProgramFolder() + "/" + name;
    }
    return {};
  }
  // Whether a swaybg runs with `file` in `mode` on the output.
  bool SwaybgShows(const std::string& file, const std::string& mode) {
    for (const std::vector<std::string>& args : sway_->SwaybgArguments()) {
      // `i + 3` rather than `size() - 3`, which would wrap round for fewer than three arguments.
      // The four must stand side by side in this order: in {swaybg, -o, *, -i, f, -m, tile} the
      // match is at i = 3.
      for (size_t i = 0; i + 3 < args.size(); ++i) {
        if (args[i] == "-i" && args[i + 1] == file && args[i + 2] == "-m" && args[i + 3] == mode) {
          return true;
        }
      }
    }
    return false;
  }

  // Static because gtest builds a new fixture object for each test.
  static desktops::PublicFolder* root_;
  static desktops::HeadlessSway* sway_;
  // Members are destroyed in reverse order, so host_ goes before the variables it was made under,
  // and env_ goes last.
  contract::ScopedXdgEnvironment env_;
  std::optional<contract::ScopedVariable> socket_, dataHome_;
  std::unique_ptr<quillobe::LinuxHost> host_;
  std::string working_;
};

desktops::PublicFolder* DesktopSway::root_ = nullptr;
desktops::HeadlessSway* DesktopSway::sway_ = nullptr;

TEST_F(DesktopSway, SwaybgShowsOurBitmapInTheStylesMode) {
  MakeHost("data");
  const struct {
    const char* rule;
    const char* tile;
    const char* style;
    const char* mode;
    Picture picture;
    Bgr (*expected)(const Picture&, int32_t, int32_t);
    bool seamsBlur;
  } kStyles[] = {
      {"centred on the desktop colour", "0", "0", "center", Quadrants(90, 60), Centred, false},
      {"tiled from the top-left corner", "1", "0", "tile", Quadrants(70, 50), Tiled, false},
      {"the fit's work-area-sized bitmap, tiled, shows exactly once", "1", "0", "tile",
       Quadrants(kSwayWidth, kSwayHeight), Tiled, false},
      {"stretched over the output", "0", "2", "stretch", Quadrants(80, 60), Stretched, true},
  };
  std::string previous;
  for (const auto& row : kStyles) {
    SCOPED_TRACE(row.rule);
    Apply(row.picture, row.tile, row.style, 0);
    const std::string file = OwnFile();
    ASSERT_FALSE(file.empty());
    EXPECT_NE(file, previous) << "a new name for each wallpaper";
    previous = file;
    // The process shows up before its picture is drawn, so the pixels get a wait of their own
    // below.
    ASSERT_TRUE(desktops::WaitUntil([&] { return SwaybgShows(file, row.mode); })) << sway_->Log();

    // These outlive the lambda and hold the result of the last screenshot of the right size. "0
    // pixels differ" in a failure means no such screenshot came.
    int64_t wrong = 0;
    std::string first;
    const bool shown = desktops::WaitUntil([&] {
      const Picture shot = sway_->Screenshot();
      if (shot.width != kSwayWidth || shot.height != kSwayHeight) return false;
      Picture checked = shot;
      if (row.seamsBlur) {
        for (int32_t y = 0; y < shot.height; ++y) {
          for (int32_t x = 0; x < shot.width; ++x) {
            // Painting the expected colour over the blurred bands makes Differences count nothing
            // there.
            if (NearASeam(x, y)) checked.Set(x, y, row.expected(row.picture, x, y));
          }
        }
      }
      wrong = Differences(checked, row.expected, row.picture, first);
      return wrong == 0;
    });
    EXPECT_TRUE(shown) << wrong << " pixels differ; first " << first;
  }
  EXPECT_FALSE(host_->Settings().Find("Desktop", "Wallpaper").has_value())
      << "flags 0 record nothing; sway changed only the running session";
}

// Without X the work area is the session's: the compositor's first output
// as it scans out, its sides swapped when the output is turned.
TEST_F(DesktopSway, WithoutXTheWorkAreaIsTheCompositorsOutputTurnedAsItIs) {
  const contract::ScopedVariable wayland("WAYLAND_DISPLAY", sway_->WaylandSocket());
  quillobe::LinuxHost host(nullptr, {});
  const struct {
    const char* rule;
    const char* transform;
    int32_t width, height;
  } kTurns[] = {
      {"as it scans out", "normal", kSwayWidth, kSwayHeight},
      {"a quarter turn swaps the sides", "90", kSwayHeight, kSwayWidth},
      {"a mirror and three quarters swap them too", "flipped-270", kSwayHeight, kSwayWidth},
      {"a half turn keeps them", "180", kSwayWidth, kSwayHeight},
  };
  for (const auto& turn : kTurns) {
    SCOPED_TRACE(turn.rule);
    // swaymsg joins its arguments with blanks into one command. Without a direction word sway
    // takes the transform as absolute, so the rows don't add up. The same host answers for all
    // rows, so a work area kept from the first would fail the second.
    ASSERT_TRUE(quillobe::RunProcess({"swaymsg", "-s", sway_->IpcSocket(), "output HEADLESS-1",
                                      "transform", turn.transform})
                    .Succeeded());
    const quillobe::WorkArea area = host.Screen().GetWorkArea();
    EXPECT_EQ(area.left, 0);
    EXPECT_EQ(area.top, 0);
    EXPECT_EQ(area.right, turn.width);
    EXPECT_EQ(area.bottom, turn.height);
  }
  // The other tests share this sway and compare upright screenshots.
  ASSERT_TRUE(quillobe::RunProcess(
                  {"swaymsg", "-s", sway_->IpcSocket(), "output HEADLESS-1 transform normal"})
                  .Succeeded());
  // No compositor behind the name, or no name: no screen, and no wait.
  const contract::ScopedVariable gone("WAYLAND_DISPLAY", root_->Path() + "/no-such-wayland");
  EXPECT_FALSE(quillobe::ReadWaylandWorkArea().has_value());
  unsetenv("WAYLAND_DISPLAY");
  EXPECT_FALSE(quillobe::ReadWaylandWorkArea().has_value());
}

TEST_F(DesktopSway, APathWithBlanksAndShellSignsReachesSwaybgAsItIs) {
  // Expanded or run, $HOME, $(true) and `true` would change the path.
  MakeHost("a b $HOME $(true) `true` ;,* \xE5\xA3\x81\xE7\xB4\x99");
  Apply(Quadrants(20, 20), "1", "0", 3);
  const std::string file = OwnFile();
  ASSERT_FALSE(file.empty());
  EXPECT_TRUE(desktops::WaitUntil([&] { return SwaybgShows(file, "tile"); })) << sway_->Log();
  // With flags 3 the path recorded is the one given to SetWallpaper, not the numbered file that
  // swaybg shows.
  EXPECT_EQ(host_->Settings().Find("Desktop", "Wallpaper").value_or("<absent>"), working_);
}

TEST_F(DesktopSway, APathSwayWouldChangeGoesToTheRootWindowInstead) {
  MakeHost("it's");
  // Capturing starts before Apply because the refusal is reported during SetWallpaper. Apply still
  // demands success, so falling back to the root window must not count as a failure.
  testing::internal::CaptureStderr();
  Apply(Quadrants(20, 20), "0", "0", 0);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("sway (swaymsg)"), std::string::npos) << said;
  EXPECT_NE(said.find("the X11 root window"), std::string::npos) << said;
  EXPECT_TRUE(OwnFile().empty());
  // A swaybg from an earlier test may still be running, so the check is for the path and not for
  // the absence of swaybg.
  for (const std::vector<std::string>& args : sway_->SwaybgArguments()) {
    for (const std::string& arg : args) EXPECT_EQ(arg.find("it's"), std::string::npos) << arg;
  }
}

TEST(DesktopSwayCommand, OnlyPathsSwayKeepsAsTheyAreAreHandedOver) {
  const struct {
    const char* path;
    bool taken;
  } kPaths[] = {
      {"/home/u/.local/share/quillobe/temp-3.bmp", true},
      {"/home/u/My Data/$HOME/$(rm -rf x)/`id`;,*?[a]~/\xE5\xA3\x81.bmp", true},
      {"/home/u/it's.bmp", false},
      {"/home/u/\"q\".bmp", false},
      {"/home/u/back\\slash.bmp", false},
      {"/home/u/two  blanks.bmp", false},
      {"/home/u/line\nbreak.bmp", false},
      {"", false},
  };
  for (const auto& row : kPaths) {
    SCOPED_TRACE(row.path);
    // A single blank, as in "My Data", is kept, while two in a row are refused.
    EXPECT_EQ(quillobe::SwayCanTakePath(row.path), row.taken);
  }
  // The path is quoted twice, double quotes outside and single ones within, which is why neither
  // kind may occur in it. The colour holds red in its lowest byte: 0x00A56E3A gives 3a, 6e, a5.
  EXPECT_EQ(
      quillobe::SwayBackgroundCommand("/a b/t.bmp", quillobe::DisplayStyle::Stretched, 0x00A56E3Au),
      "output * bg \"'/a b/t.bmp'\" stretch #3a6ea5");
}

}  // namespace
