// GNOME, Cinnamon and MATE through the real gsettings and the real schemas,
// on the keyfile backend in the test's own config folder: after each apply
// the keys read back as the style and the picture ask, each wallpaper
// reaches the desktop under a name of its own, the desktop colour is read
// back, and a desktop whose tool is missing or fails falls back to the X11
// root window with one line on stderr.
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktops/DesktopFixtures.h"
#include "linux/LinuxContract.h"
#include "platform/linux/desktops/LinuxDesktop.h"
#include "support/TestPictures.h"

// After the portable headers: Xlib defines None as a macro.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using quillobe::Bgr;
using quillobe::Picture;

// A fixture builds a Linux host for one desktop family, writes a working bitmap into the host's
// program folder and hands it to SetWallpaper; the tests then ask the gsettings tool what the
// desktop was told. Tables of families and styles drive the loops, so a new family or style is a
// new row. Environment variables have to be set before MakeHost, and a host made inside a loop is
// released before that round's environment is restored. Where the tool cannot do its work, the
// picture is looked for on the X11 root window instead.
struct Family {
  const char* name;
  const char* currentDesktop;  // XDG_CURRENT_DESKTOP
  const char* schema;
  const char* pictureKey;
  bool uri;      // the key holds a file URI (else a path)
  bool darkToo;  // picture-uri-dark follows
};

const Family kFamilies[] = {
    {"GNOME", "ubuntu:GNOME", "org.gnome.desktop.background", "picture-uri", true, true},
    {"Cinnamon", "X-Cinnamon", "org.cinnamon.desktop.background", "picture-uri", true, false},
    {"MATE", "MATE", "org.mate.background", "picture-filename", false, false},
};

struct StyleCase {
  const char* rule;
  const char* tile;   // TileWallpaper
  const char* style;  // WallpaperStyle
  // Compared with the raw output of gsettings get, which prints a string in single quotes, so the
  // quotes belong to the expected value.
  const char* option;
};

const StyleCase kStyles[] = {
    {"centred", "0", "0", "'centered'"},
    {"tiled (also the fit's bitmap) shows at its own size from the top-left", "1", "0",
     "'wallpaper'"},
    {"stretched", "0", "2", "'stretched'"},
    {"tiling wins over stretching", "1", "2", "'wallpaper'"},
    {"an unknown style is centred", "0", "7", "'centered'"},
};

Picture Solid(int32_t width, int32_t height, Bgr colour) { return Picture(width, height, colour); }

// The colour the root window shows at its centre, as another client sees it.
Bgr RootCentre() {
  // A connection of its own sees only what the server holds, not what the host's connection has
  // yet to send.
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return Bgr{};
  const Window root = DefaultRootWindow(display);
  XImage* image = XGetImage(display, root, DisplayWidth(display, 0) / 2,
                            DisplayHeight(display, 0) / 2, 1, 1, AllPlanes, ZPixmap);
  Bgr colour{};
  if (image != nullptr) {
    const unsigned long pixel = XGetPixel(image, 0, 0);
    // Takes blue from the low byte, as on a server whose pixels are 0xRRGGBB: 0x0064C8 gives
    // Bgr{200, 100, 0}.
    colour = Bgr{static_cast<uint8_t>(pixel & 0xFF), static_cast<uint8_t>((pixel >> 8) & 0xFF),
                 static_cast<uint8_t>((pixel >> 16) & 0xFF)};
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return colour;
}

// Decodes %XX of a file URI back into the path.
std::string PathOfUri(std::string uri) {
  if (uri.starts_with("file://")) uri.erase(0, 7);
  std::string path;
  for (size_t i = 0; i < uri.size(); ++i) {
    // An escape needs two characters after the percent sign; one too near the end is copied as it
    // stands. For "%20", stoi reads 20 in base 16, giving 32, a blank, and i skips the two digits.
    if (uri[i] == '%' && i + 2 < uri.size()) {
      path += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      path += uri[i];
    }
  }
  return path;
}

// A Linux host in the test's own folders, on the keyfile backend, whose
// environment names `currentDesktop`.
class DesktopGSettings : public testing::Test {
 protected:
  void MakeHost(const char* currentDesktop) {
    // On a second call emplace first destroys the old ScopedVariable, which restores the value
    // from before the test, and only then saves and sets again.
    desktop_.emplace("XDG_CURRENT_DESKTOP", currentDesktop);
    host_ = contract::MakeLinuxHost();
    folder_ = host_->ProgramFolder();
    working_ = folder_ + "/temp.bmp";
  }

  void SetStyle(const char* tile, const char* style) {
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_TRUE(host_->Settings().Put("Desktop", "TileWallpaper", tile));
    ASSERT_TRUE(host_->Settings().Put("Desktop", "WallpaperStyle", style));
  }

  // Writes the working bitmap as the program does: beside it, then renamed over it.
  void ReplaceWorkingBitmap(const std::string& bytes) {
    EXPECT_TRUE(desktops::WriteFile(working_ + ".new", bytes));
    EXPECT_EQ(rename((working_ + ".new").c_str(), working_.c_str()), 0);
  }
  // Returns the bytes written, so that a test can compare them with the file the desktop was
  // given.
  std::string ReplaceWorkingBitmap(const Picture& picture) {
    const std::vector<uint8_t> bytes = quillobe::testing::MakeBmp(picture);
    std::string text(bytes.begin(), bytes.end());
    ReplaceWorkingBitmap(text);
    return text;
  }

  std::string Key(const char* schema, const char* key) {
    // A failing tool yields a text that no key holds, so the comparison fails and shows the
    // reason.
    return desktops::ReadTool({"gsettings", "get", schema, key}).value_or("<unreadable>");
  }

  // The file the key names.
  std::string NamedFile(const Family& family) {
    std::string value = Key(family.schema, family.pictureKey);
    // Strips the quotes gsettings prints: '/a/b.bmp' with quotes becomes /a/b.bmp.
    if (value.size() >= 2 && value.front() == '\'') value = value.substr(1, value.size() - 2);
    return family.uri ? PathOfUri(value) : value;
  }

  std::vector<std::string> OwnFiles() {
    std::vector<std::string> names;
    for (const std::string& name : contract::AllEntries(folder_)) {
      // OwnFileNumber is negative for other names. The working bitmap lies in the same folder and
      // must not be counted.
      if (quillobe::OwnFileNumber(name) >= 0) names.push_back(name);
    }
    return names;
  }

  // Members are destroyed in reverse order: the host goes first, while the variables and folders
  // it was made with are still in place.
  contract::ScopedXdgEnvironment env_;
  contract::ScopedVariable backend_{"GSETTINGS_BACKEND", "keyfile"};
  std::optional<contract::ScopedVariable> desktop_;
  std::unique_ptr<quillobe::LinuxHost> host_;
  std::string folder_, working_;
};

TEST_F(DesktopGSettings, EachApplySetsTheStyleAndAPictureOfItsOwn) {
  for (const Family& family : kFamilies) {
    SCOPED_TRACE(family.name);
    contract::ScopedXdgEnvironment ownEnvironment;  // a keyfile of this family's own
    MakeHost(family.currentDesktop);
    std::string previous;
    uint8_t shade = 10;
    for (const StyleCase& row : kStyles) {
      SCOPED_TRACE(row.rule);
      SetStyle(row.tile, row.style);
      // Gives 50, 90, 130, 170 and 210 over the five styles, so each picture has different bytes
      // and a stale file cannot pass for the new one.
      shade = static_cast<uint8_t>(shade + 40);
      const std::string bytes = ReplaceWorkingBitmap(Solid(12, 8, Bgr{shade, 0, 0}));
      ASSERT_TRUE(host_->Screen().SetWallpaper(working_, 0));

      EXPECT_EQ(Key(family.schema, "picture-options"), row.option);
      const std::string named = NamedFile(family);
      EXPECT_NE(named, working_) << "the desktop gets a name of its own";
      EXPECT_EQ(named.substr(0, named.rfind('/')), folder_);
      EXPECT_EQ(desktops::ReadFile(named), bytes) << "it holds this apply's picture";
      EXPECT_NE(named, previous) << "a new name for each wallpaper";
      if (family.darkToo) {
        EXPECT_EQ(Key(family.schema, "picture-uri-dark"), Key(family.schema, "picture-uri"));
      }
      EXPECT_EQ(OwnFiles().size(), 1u) << "the previous one is removed";
      previous = named;
    }
    // The host is a member and would outlive ownEnvironment, which ends with this round.
    host_.reset();
  }
}

TEST_F(DesktopGSettings, TheDesktopColourIsTheDesktopsPrimaryColour) {
  const struct {
    const char* value;
    uint32_t expected;  // red in the low byte
  } kColours[] = {
      {"'#102030'", 0x302010u},
      {"'#abc'", 0xCCBBAAu},
      {"'#ffff80800000'", 0x0080FFu},
      {"'rgb(1,2,3)'", 0x030201u},
      {"'darkblue'", quillobe::kDefaultDesktopColor},  // a name: not guessed
  };
  for (const Family& family : kFamilies) {
    SCOPED_TRACE(family.name);
    contract::ScopedXdgEnvironment ownEnvironment;
    MakeHost(family.currentDesktop);
    for (const auto& row : kColours) {
      SCOPED_TRACE(row.value);
      ASSERT_TRUE(
          desktops::ReadTool({"gsettings", "set", family.schema, "primary-color", row.value}));
      EXPECT_EQ(host_->Screen().GetDesktopColor(), row.expected);
    }
    host_.reset();
  }
}

TEST_F(DesktopGSettings, OnlyUpdateFlagOneRecordsThePathThoughGnomeShowsBoth) {
  MakeHost("GNOME");
  SetStyle("0", "0");
  ReplaceWorkingBitmap(Solid(4, 4, Bgr{1, 2, 3}));
  ASSERT_TRUE(host_->Screen().SetWallpaper(working_, 0));
  EXPECT_FALSE(host_->Settings().Find("Desktop", "Wallpaper").has_value());
  const std::string shownWithoutRecord = NamedFile(kFamilies[0]);
  EXPECT_EQ(desktops::ReadFile(shownWithoutRecord).size(), desktops::ReadFile(working_).size())
      << "GNOME keeps one setting: flags 0 set it too";

  ReplaceWorkingBitmap(Solid(4, 4, Bgr{4, 5, 6}));
  // 3 has the bit of value 1 set, so this call records the path; the call with 0 above did not.
  ASSERT_TRUE(host_->Screen().SetWallpaper(working_, 3));
  EXPECT_EQ(host_->Settings().Find("Desktop", "Wallpaper").value_or("<absent>"), working_);
  EXPECT_NE(NamedFile(kFamilies[0]), shownWithoutRecord);
}

TEST_F(DesktopGSettings, ABadBitmapReachesNoDesktop) {
  MakeHost("GNOME");
  SetStyle("0", "0");
  // A good picture goes first, so there is a shown file that the bad one could wrongly replace or
  // remove.
  const std::string good = ReplaceWorkingBitmap(Solid(16, 16, Bgr{9, 9, 9}));
  ASSERT_TRUE(host_->Screen().SetWallpaper(working_, 3));
  const std::string shown = NamedFile(kFamilies[0]);

  // Half the file keeps a header that promises more pixels than follow.
  ReplaceWorkingBitmap(good.substr(0, good.size() / 2));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(host_->Screen().SetWallpaper(working_, 3));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "not a desktop's failure";
  EXPECT_EQ(NamedFile(kFamilies[0]), shown);
  EXPECT_EQ(OwnFiles().size(), 1u);
}

TEST_F(DesktopGSettings, AMissingOrFailingToolFallsBackToTheRootWindowOnce) {
  const struct {
    const char* rule;
    const char* variable;
    const char* value;
    const char* why;
  } kCases[] = {
      {"gsettings missing", "PATH", "/nonexistent", "gsettings is not installed"},
      {"the schema missing", "XDG_DATA_DIRS", "/nonexistent", "gsettings: "},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.rule);
    contract::ScopedXdgEnvironment ownEnvironment;
    // Set before the host is made and kept for the whole round: the first row hides the program
    // itself, the second lets it start but hides the schemas.
    contract::ScopedVariable broken(row.variable, row.value);
    MakeHost("GNOME");
    SetStyle("0", "0");

    testing::internal::CaptureStderr();
    // Two applies under one capture: a single line in the end proves the second fallback was
    // silent, while the second colour proves the root window is still updated. The colours mirror
    // each other in blue and red, so swapped channels would fail.
    for (const Bgr colour : {Bgr{200, 100, 0}, Bgr{0, 100, 200}}) {
      ReplaceWorkingBitmap(Solid(8, 8, colour));
      EXPECT_TRUE(host_->Screen().SetWallpaper(working_, 0));
      EXPECT_EQ(RootCentre(), colour) << "the root window shows it";
    }
    const std::string said = testing::internal::GetCapturedStderr();

    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("GNOME (gsettings)"), std::string::npos) << said;
    // Only a part of the message is compared; for the missing schema that is the tool's name, not
    // the words that follow it.
    EXPECT_NE(said.find(row.why), std::string::npos) << said;
    EXPECT_NE(said.find("the X11 root window"), std::string::npos) << said;
    EXPECT_TRUE(OwnFiles().empty()) << "nothing left for a desktop that took nothing";
    host_.reset();
  }
}

}  // namespace
