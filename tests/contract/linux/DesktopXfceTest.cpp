// XFCE through the real xfconf-query and xfconfd on a D-Bus session bus of
// the test's own, with xfconfd's files in the test's own config folder:
// every monitor and workspace that xfdesktop keeps gets the picture and the
// style, nothing else in the channel changes, the desktop colour is read
// back, and a channel without backdrops falls back to the X11 root window.
#include <gtest/gtest.h>
#include <stdio.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktops/DesktopFixtures.h"
#include "linux/LinuxContract.h"
#include "platform/linux/desktops/LinuxDesktop.h"
#include "support/TestPictures.h"

namespace {

using quillobe::Bgr;
using quillobe::Picture;

// The properties xfdesktop 4.18 leaves for two monitors of two workspaces.
const char* const kPrefixes[] = {
    "/backdrop/screen0/monitorHDMI-1/workspace0",
    "/backdrop/screen0/monitorHDMI-1/workspace1",
    "/backdrop/screen0/monitorVirtual-1/workspace0",
    "/backdrop/screen0/monitorVirtual-1/workspace1",
};
// Also the first value of previous in the style test, so that even the first round must show a
// changed image.
constexpr const char* kOldImage = "/usr/share/backgrounds/xfce/xfce-verticals.png";

// The host is not made in SetUp, so that a test can fill the channel first or leave it empty. env_
// and desktop_ are declared before the bus, so the daemon and what it starts inherit the test's
// config folder.
class DesktopXfce : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(bus_.Address().empty()) << "dbus-daemon did not start"; }

  bool Set(const std::string& property, const char* type, const std::string& value) {
    // The -n option creates the property when it is missing, with the type given by -t. The result
    // is false when the tool gave no answer.
    return desktops::ReadTool({"xfconf-query", "-c", "xfce4-desktop", "-p", property, "-n", "-t",
                               type, "-s", value})
        .has_value();
  }
  std::string Get(const std::string& property) {
    // A missing property reads as a text that none of the expected values equals, so comparisons
    // fail plainly and absence itself can be tested.
    return desktops::ReadTool({"xfconf-query", "-c", "xfce4-desktop", "-p", property})
        .value_or("<absent>");
  }
  // Backdrops as xfdesktop writes them when it starts.
  void MakeBackdrops() {
    for (const char* prefix : kPrefixes) {
      // A last-image for all four prefixes; these are the backdrops that an apply must find.
      ASSERT_TRUE(Set(std::string(prefix) + "/last-image", "string", kOldImage));
    }
    // One workspace without a style yet, as after an upgrade.
    ASSERT_TRUE(Set(std::string(kPrefixes[0]) + "/image-style", "int", "5"));
    // Stands for the rest of the channel; the style test checks that it is still true after each
    // apply.
    ASSERT_TRUE(Set("/backdrop/single-workspace-mode", "bool", "true"));
  }

  void MakeHost() {
    host_ = contract::MakeLinuxHost();
    working_ = host_->ProgramFolder() + "/temp.bmp";
  }
  std::string ReplaceWorkingBitmap(const Picture& picture) {
    const std::vector<uint8_t> bytes = quillobe::testing::MakeBmp(picture);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_TRUE(desktops::WriteFile(working_ + ".new", text));
    EXPECT_EQ(rename((working_ + ".new").c_str(), working_.c_str()), 0);
    // Returns the exact bytes, to compare with the file that the channel names afterwards.
    return text;
  }

  // xfconfd (started by the bus on the first call) keeps its files here.
  contract::ScopedXdgEnvironment env_;
  contract::ScopedVariable desktop_{"XDG_CURRENT_DESKTOP", "XFCE"};
  desktops::PrivateSessionBus bus_;
  std::unique_ptr<quillobe::LinuxHost> host_;
  std::string working_;
};

TEST_F(DesktopXfce, EveryMonitorAndWorkspaceGetsThePictureAndTheStyle) {
  MakeBackdrops();
  MakeHost();
  const struct {
    const char* rule;
    const char* tile;
    const char* style;
    const char* imageStyle;
  } kStyles[] = {
      {"centred", "0", "0", "1"},
      {"tiled (and the fit) from the top-left at its own size", "1", "0", "2"},
      {"stretched", "0", "2", "3"},
  };
  std::string previous = kOldImage;
  uint8_t shade = 0;
  for (const auto& row : kStyles) {
    SCOPED_TRACE(row.rule);
    ASSERT_TRUE(host_->Settings().Put("Desktop", "TileWallpaper", row.tile));
    ASSERT_TRUE(host_->Settings().Put("Desktop", "WallpaperStyle", row.style));
    // Gives green 60, 120 and 180 in the three rounds, so the bytes of an earlier round's picture
    // cannot pass for the current ones.
    shade = static_cast<uint8_t>(shade + 60);
    const std::string bytes = ReplaceWorkingBitmap(Picture(6, 6, Bgr{0, shade, 0}));
    ASSERT_TRUE(host_->Screen().SetWallpaper(working_, 3));

    // Read from the first prefix only; the loop below then demands the same file for all four.
    const std::string shown = Get(std::string(kPrefixes[0]) + "/last-image");
    EXPECT_NE(shown, previous) << "a new name for each wallpaper";
    // The channel must name a copy with the same bytes, not the working bitmap, which is replaced
    // in each round.
    EXPECT_NE(shown, working_);
    EXPECT_EQ(desktops::ReadFile(shown), bytes);
    for (const char* prefix : kPrefixes) {
      SCOPED_TRACE(prefix);
      EXPECT_EQ(Get(std::string(prefix) + "/last-image"), shown);
      // For three of the four prefixes the property did not exist before the first round, so this
      // also covers creating it.
      EXPECT_EQ(Get(std::string(prefix) + "/image-style"), row.imageStyle);
    }
    EXPECT_EQ(Get("/backdrop/single-workspace-mode"), "true") << "the rest stays";
    previous = shown;
  }
  // The settings hold the working path, while the channel holds the copy's.
  EXPECT_EQ(host_->Settings().Find("Desktop", "Wallpaper").value_or("<absent>"), working_);
}

// The stored colours are added step by step: none, then color1, then rgba1 beside it, so each call
// shows which one is preferred.
TEST_F(DesktopXfce, TheDesktopColourIsTheFirstBackdropsColour) {
  MakeBackdrops();
  MakeHost();
  EXPECT_EQ(host_->Screen().GetDesktopColor(), quillobe::kDefaultDesktopColor)
      << "no colour stored yet";
  const std::string older = std::string(kPrefixes[0]) + "/color1";
  // Four pairs of type and value make the property an array of four numbers.
  ASSERT_TRUE(desktops::ReadTool({"xfconf-query", "-c",    "xfce4-desktop",
                                  "-p",           older,   "-n",
                                  "-t",           "uint",  "-t",
                                  "uint",         "-t",    "uint",
                                  "-t",           "uint",  "-s",
                                  "65535",        "-s",    "0",
                                  "-s",           "32896", "-s",
                                  "65535"}));
  // Channels of 16 bits are brought down to 8: 65535 becomes FF, 0 stays 00 and 32896, which is
  // 128 times 257, becomes 80. With red in the lowest byte that is 0x8000FF; the fourth number
  // plays no part in it.
  EXPECT_EQ(host_->Screen().GetDesktopColor(), 0x8000FFu) << "xfdesktop before 4.14: color1";
  const std::string rgba = std::string(kPrefixes[0]) + "/rgba1";
  ASSERT_TRUE(desktops::ReadTool({"xfconf-query",
                                  "-c",
                                  "xfce4-desktop",
                                  "-p",
                                  rgba,
                                  "-n",
                                  "-t",
                                  "double",
                                  "-t",
                                  "double",
                                  "-t",
                                  "double",
                                  "-t",
                                  "double",
                                  "-s",
                                  "0.5",
                                  "-s",
                                  "0.25",
                                  "-s",
                                  "1",
                                  "-s",
                                  "1"}));
  // Fractions of 255, rounded: 0.5 gives 127.5 and so 80, 0.25 gives 63.75 and so 40, and 1 gives
  // FF. Red is the lowest byte again. color1 is still stored, so the result also shows the order
  // of preference.
  EXPECT_EQ(host_->Screen().GetDesktopColor(), 0xFF4080u) << "rgba1 wins";
}

TEST_F(DesktopXfce, AChannelWithoutBackdropsFallsBackToTheRootWindow) {
  // MakeBackdrops is left out on purpose: the channel has no last-image to set.
  MakeHost();
  ReplaceWorkingBitmap(Picture(6, 6, Bgr{1, 2, 3}));
  testing::internal::CaptureStderr();
  // The apply succeeds through the root window; the message on stderr is the only sign of the
  // detour.
  EXPECT_TRUE(host_->Screen().SetWallpaper(working_, 0));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("XFCE (xfconf-query)"), std::string::npos) << said;
  EXPECT_NE(said.find("xfdesktop has not run"), std::string::npos) << said;
  EXPECT_EQ(Get(std::string(kPrefixes[0]) + "/last-image"), "<absent>") << "nothing is invented";
}

}  // namespace
