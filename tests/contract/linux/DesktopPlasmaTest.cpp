// KDE Plasma cannot run here: a stand-in plasmashell on a D-Bus session bus
// of the test's own records the scripts the host sends through the real
// dbus-send, and the test reads them. The script must set every desktop's
// image wallpaper with the fill mode of the style, and the picture's URI
// must stay a plain literal whatever the path holds.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "desktops/DesktopFixtures.h"
#include "linux/LinuxContract.h"
#include "platform/linux/desktops/GSettingsSetter.h"
#include "platform/linux/desktops/LinuxDesktop.h"
#include "platform/linux/desktops/PlasmaSetter.h"
#include "support/TestPictures.h"

namespace {

using quillobe::Bgr;
using quillobe::Picture;

class DesktopPlasma : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a bus
    // or shell.
    ASSERT_FALSE(bus_.Address().empty()) << "dbus-daemon did not start";
    ASSERT_TRUE(shell_.Ready()) << desktops::ReadFile(folder_.Path() + "/service.log");
    host_ = contract::MakeLinuxHost();
    working_ = host_->ProgramFolder() + "/temp.bmp";
  }
  // Written under a second name and renamed, so the working path changes from one whole bitmap to
  // the next.
  void ReplaceWorkingBitmap(const Picture& picture) {
    const std::vector<uint8_t> bytes = quillobe::testing::MakeBmp(picture);
    EXPECT_TRUE(desktops::WriteFile(working_ + ".new", std::string(bytes.begin(), bytes.end())));
    EXPECT_EQ(rename((working_ + ".new").c_str(), working_.c_str()), 0);
  }
  void SetStyle(const char* tile, const char* style) {
    ASSERT_TRUE(host_->Settings().Put("Desktop", "TileWallpaper", tile));
    ASSERT_TRUE(host_->Settings().Put("Desktop", "WallpaperStyle", style));
  }
  // The scripts that set a wallpaper (not the colour's).
  std::vector<std::string> WallpaperScripts() {
    std::vector<std::string> scripts;
    for (const std::string& script : shell_.Scripts()) {
      // A query for the colour reaches the same shell but holds no writeConfig. The order is kept,
      // so back() is the newest wallpaper script and size() counts the attempts.
      if (script.find("writeConfig") != std::string::npos) scripts.push_back(script);
    }
    return scripts;
  }

  contract::ScopedXdgEnvironment env_;
  contract::ScopedVariable desktop_{"XDG_CURRENT_DESKTOP", "KDE"};
  desktops::PrivateSessionBus bus_;
  desktops::PublicFolder folder_;
  // Takes the folder's path when it is constructed, so folder_ must stay declared above it.
  desktops::FakePlasmaShell shell_{folder_.Path()};
  std::unique_ptr<quillobe::LinuxHost> host_;
  std::string working_;
};

TEST_F(DesktopPlasma, EveryDesktopGetsThePictureWithTheStylesFillMode) {
  const struct {
    const char* rule;
    const char* tile;
    const char* style;
    quillobe::DisplayStyle shown;
    int fillMode;
  } kStyles[] = {
      {"centred: Pad", "0", "0", quillobe::DisplayStyle::Centred, quillobe::kPlasmaPad},
      {"tiled (and the fit): Tile", "1", "0", quillobe::DisplayStyle::Tiled, quillobe::kPlasmaTile},
      {"stretched: Stretch", "0", "2", quillobe::DisplayStyle::Stretched, quillobe::kPlasmaStretch},
  };
  std::string previous;
  for (const auto& row : kStyles) {
    SCOPED_TRACE(row.rule);
    SetStyle(row.tile, row.style);
    // The same picture in each round: the new file name demanded at the end of the loop cannot
    // come from changed pixels.
    ReplaceWorkingBitmap(Picture(5, 5, Bgr{3, 3, 3}));
    ASSERT_TRUE(host_->Screen().SetWallpaper(working_, 0));
    const std::vector<std::string> scripts = WallpaperScripts();
    ASSERT_FALSE(scripts.empty());
    const std::string& script = scripts.back();

    // The one shown is the only file of its own left.
    std::vector<std::string> own;
    for (const std::string& name : contract::AllEntries(host_->ProgramFolder())) {
      // temp.bmp lies in the same folder, so the count of one below needs OwnFileNumber to give it
      // a negative number.
      if (quillobe::OwnFileNumber(name) >= 0) own.push_back(name);
    }
    ASSERT_EQ(own.size(), 1u);
    const std::string file = host_->ProgramFolder() + "/" + own[0];
    // This only shows that the host sent the builder's script; the searches below check the
    // builder's text itself.
    EXPECT_EQ(script, quillobe::PlasmaWallpaperScript(file, row.shown));
    EXPECT_NE(script.find("var all = desktops();"), std::string::npos) << "every desktop";
    EXPECT_NE(script.find("d.wallpaperPlugin = \"org.kde.image\";"), std::string::npos);
    EXPECT_NE(script.find("d.writeConfig(\"Image\", \"" + quillobe::FileUri(file) + "\");"),
              std::string::npos)
        << script;
    EXPECT_NE(script.find("d.writeConfig(\"FillMode\", " + std::to_string(row.fillMode) + ");"),
              std::string::npos)
        << script;
    EXPECT_NE(file, previous);
    previous = file;
  }
}

TEST(DesktopPlasmaScript, APathOfAnyCharactersStaysOneLiteral) {
  // Holds a double quote, a backslash, an apostrophe, a line feed, a dollar sign with parentheses,
  // U+2028 and a CJK character. In the URI each of them becomes the percent form of its UTF-8
  // bytes, so the line feed is %0A and U+2028 is %E2%80%A8.
  const std::string path = "/home/u/\"x\\'\n$(y)\xE2\x80\xA8/\xE5\xA3\x81.bmp";
  const std::string script = quillobe::PlasmaWallpaperScript(path, quillobe::DisplayStyle::Centred);
  EXPECT_NE(script.find("d.writeConfig(\"Image\", \"file:///home/u/%22x%5C%27%0A%24%28y%29%E2%80"
                        "%A8/%E5%A3%81.bmp\");"),
            std::string::npos)
      << script;
  // The input is split before the last e because a hex escape takes every hex digit that follows
  // it: joined, A8e would be read as one escape.
  EXPECT_EQ(quillobe::JavaScriptStringLiteral("a\"b\\c\nd\xE2\x80\xA8"
                                              "e"),
            "\"a\\\"b\\\\c\\u000ad\\u2028e\"");
}

TEST_F(DesktopPlasma, TheDesktopColourIsPlasmasBackgroundColour) {
  // The reply file is rewritten between the calls, so each expected value also shows that the
  // colour is asked for again and not remembered.
  ASSERT_TRUE(desktops::WriteFile(folder_.Path() + "/reply", "#405060\n"));
  // Red is the lowest byte of the result: #405060 has red 40, green 50 and blue 60, which gives
  // 0x605040.
  EXPECT_EQ(host_->Screen().GetDesktopColor(), 0x605040u);
  ASSERT_TRUE(desktops::WriteFile(folder_.Path() + "/reply", "10,20,30\n"));
  // Decimal 10, 20, 30 are hex 0A, 14, 1E, so the result is 0x1E140A.
  EXPECT_EQ(host_->Screen().GetDesktopColor(), 0x1E140Au) << "KConfig's form";
  ASSERT_TRUE(desktops::WriteFile(folder_.Path() + "/reply", "undefined\n"));
  EXPECT_EQ(host_->Screen().GetDesktopColor(), quillobe::kDefaultDesktopColor);
  ASSERT_FALSE(shell_.Scripts().empty());
  EXPECT_EQ(shell_.Scripts().back(), quillobe::PlasmaColorScript());
}

TEST_F(DesktopPlasma, ARefusedScriptFallsBackToTheRootWindowOnce) {
  // The file's presence is what counts here; it is empty.
  ASSERT_TRUE(desktops::WriteFile(folder_.Path() + "/refuse", ""));
  SetStyle("0", "0");
  ReplaceWorkingBitmap(Picture(5, 5, Bgr{3, 3, 3}));
  testing::internal::CaptureStderr();
  EXPECT_TRUE(host_->Screen().SetWallpaper(working_, 3));
  // The second apply is the point of the test: it succeeds as well and sends its script again, but
  // adds no second message.
  EXPECT_TRUE(host_->Screen().SetWallpaper(working_, 3));
  const std::string said = testing::internal::GetCapturedStderr();
  // One line feed in all that was captured means one message for two applies.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("KDE Plasma"), std::string::npos) << said;
  EXPECT_NE(said.find("the script was refused"), std::string::npos) << said;
  EXPECT_EQ(WallpaperScripts().size(), 2u) << "tried on each apply";
  // With flags 3 the path given by the caller is recorded even though the root window was used.
  EXPECT_EQ(host_->Settings().Find("Desktop", "Wallpaper").value_or("<absent>"), working_);
}

}  // namespace
