// A layout of two monitors handed to each Linux desktop through its real
// tool: GNOME's picture spanned (and its dark one), XFCE's monitorNAME
// backdrops of every workspace each with its monitor's part, sway's two
// outputs each with its own (shown where they lie), and Plasma's script,
// run on stand-in desktops, giving each screen its part. The parts are the
// layout's own pixels, monitor by monitor. A desktop that refuses them
// hands over to one that spans; one that takes a single picture gets the
// primary's fit, said once.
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
#include "platform/linux/IniSettingsStore.h"
#include "platform/linux/PosixFileSystem.h"
#include "platform/linux/X11Screens.h"
#include "platform/linux/desktops/LinuxDesktop.h"
#include "platform/linux/desktops/Literals.h"
#include "platform/linux/desktops/PlasmaSetter.h"
#include "platform/linux/desktops/ProcessRunner.h"
#include "platform/linux/desktops/SwayOutputs.h"
#include "platform/linux/desktops/SwaySetter.h"
#include "support/TestPictures.h"
#include "wallpaper/FitToScreen.h"
#include "wallpaper/MonitorBitmaps.h"

// After the portable headers: Xlib defines None as a macro.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace {

using quillobe::Bgr;
using quillobe::Monitor;
using quillobe::Picture;
using quillobe::WorkArea;

// Draws a layout of flat colours with a mark at each monitor's centre, hands it to a desktop, and
// checks both what the desktop was told and the pixels of the files it was pointed at. Colours go
// by monitor index after sorting from left to right, so a swapped or shifted part shows as a wrong
// pixel. One group of tests runs a whole LinuxHost against the desktops' tools, with variables,
// buses and monitors set up before the host is made. Another puts scripted setters into a
// LinuxDesktop to test the hand-over alone, and the last two tests work on sway's text without a
// display.
constexpr Bgr kDesk{165, 110, 58};
// Bgr is written blue first, so {0, 0, 255} is red. In the same order kDesk is the #3a6ea5 that
// the sway command test at the end expects as its fill.
constexpr Bgr kRed{0, 0, 255}, kGreen{0, 255, 0}, kBlue{255, 0, 0}, kWhite{255, 255, 255};

// The layout bitmap of `monitors`: each monitor its own colour with a mark
// of another at its centre, the rest of the virtual screen the desktop's.
Picture Layout(const std::vector<Monitor>& monitors) {
  // The virtual screen need not begin at 0,0, while the picture does. That is why v.left and v.top
  // are subtracted from each pixel's position below.
  const WorkArea v = quillobe::VirtualScreen(monitors);
  Picture picture(v.right - v.left, v.bottom - v.top, kDesk);
  for (size_t i = 0; i < monitors.size(); ++i) {
    const WorkArea& b = monitors[i].bounds;
    const int32_t cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
    for (int32_t y = b.top; y < b.bottom; ++y) {
      for (int32_t x = b.left; x < b.right; ++x) {
        // Less than 4 away on both axes makes a mark of 7 by 7 pixels, from cx - 3 to cx + 3.
        const bool mark = std::abs(x - cx) < 4 && std::abs(y - cy) < 4;
        picture.Set(x - v.left, y - v.top,
                    mark ? (i == 0 ? kGreen : kWhite) : (i == 0 ? kRed : kBlue));
      }
    }
  }
  return picture;
}

// The part of monitor `i` must show its colour at its edges and its mark
// at its centre, at its own size.
void ExpectPart(const std::string& path, const Monitor& m, size_t i) {
  SCOPED_TRACE(path);
  const std::string bytes = desktops::ReadFile(path);
  const Picture part =
      quillobe::testing::ReadBmpBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  const int32_t w = m.bounds.right - m.bounds.left, h = m.bounds.bottom - m.bounds.top;
  // The sizes are asserted, not just expected: the reads below use coordinates computed from the
  // monitor and would fall outside a smaller picture.
  ASSERT_EQ(part.width, w);
  ASSERT_EQ(part.height, h);
  const Bgr colour = i == 0 ? kRed : kBlue;
  // The four corners and the middle of the top edge. A part cut one pixel too far to a side would
  // take in a column or row of the neighbour or of the desktop colour at one of them.
  for (const auto& [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {w / 2, 0}}) {
    EXPECT_EQ(part.At(x, y), colour) << x << "," << y;
  }
  // The mark was drawn around (left + right) / 2. For a monitor from 800 to 1280 that is 1040, or
  // 240 within the part, which is w / 2.
  EXPECT_EQ(part.At(w / 2, h / 2), i == 0 ? kGreen : kWhite);
}

class LayoutParts final : public quillobe::MonitorBitmaps {
 public:
  // Keeps a reference to the file system, so the host or fixture that owns it must outlive this
  // object. The monitors must be in the order the layout was drawn in, because paths are matched
  // to them by index.
  LayoutParts(quillobe::FileSystem& files, std::string layout, std::vector<Monitor> monitors)
      : files_(files), layout_(std::move(layout)), monitors_(std::move(monitors)) {}
  // Called back by the desktop with file names of its choosing when it wants separate parts. The
  // parts are cut by the program's own WriteMonitorBitmaps, so the pixel checks cover that code as
  // well.
  bool Write(const std::vector<std::string>& paths) override {
    // Noted before the writing, so a failed attempt is visible too. The list stays empty if no
    // part was ever asked for, which the test of the spanning desktops relies on.
    written = paths;
    // PictureError{} is None, which Xlib's macro hides here.
    return quillobe::WriteMonitorBitmaps(files_, layout_, monitors_, paths) ==
           quillobe::PictureError{};
  }
  std::vector<std::string> written;

 private:
  quillobe::FileSystem& files_;
  std::string layout_;
  std::vector<Monitor> monitors_;
};

// Two RandR monitors on the test's X server while it lives: A, the primary,
// the left 5/8 of the screen; B the rest, 2/3 of its height.
class TwoRandrMonitors {
 public:
  // On a screen of 1280 by 1024 the split is at 800: A becomes 800 by 1024 at the left, B 480 by
  // 682 beside it. The strip below B belongs to no monitor and keeps the desktop colour in the
  // layout.
  TwoRandrMonitors() : x_(XOpenDisplay(nullptr)) {
    if (x_ == nullptr) return;
    const Window root = DefaultRootWindow(x_);
    const int32_t width = DisplayWidth(x_, 0), height = DisplayHeight(x_, 0);
    const int32_t split = width * 5 / 8;
    // False makes the server create the atom if it does not exist yet. These names come back as
    // the monitors' names and so end up in the XFCE property paths.
    names_[0] = XInternAtom(x_, "QUILLOBE-A", False);
    names_[1] = XInternAtom(x_, "QUILLOBE-B", False);
    // A takes the server's output, whose own monitor it then replaces.
    XRRScreenResources* resources = XRRGetScreenResources(x_, root);
    // 0 means no output. The monitor is then allocated without room for one, and the lambda below
    // must not touch outputs[0].
    const RROutput output =
        resources != nullptr && resources->noutput > 0 ? resources->outputs[0] : 0;
    if (resources != nullptr) XRRFreeScreenResources(resources);
    // The structure is allocated and freed on our side for each call; XRRSetMonitor sends its
    // contents to the server.
    const auto set = [&](Atom name, bool primary, int32_t left, int32_t w, int32_t h, RROutput on) {
      XRRMonitorInfo* m = XRRAllocateMonitor(x_, on != 0 ? 1 : 0);
      m->name = name;
      m->primary = primary ? True : False;
      m->x = left;
      m->width = w;
      m->height = h;
      m->mwidth = m->mheight = 300;
      if (on != 0) m->outputs[0] = on;
      XRRSetMonitor(x_, root, m);
      XRRFreeMonitors(m);
    };
    set(names_[0], true, 0, split, height, output);
    set(names_[1], false, split, width - split, height * 2 / 3, 0);
    // Waits until the server has handled both requests. The host reads the monitors over another
    // connection and could otherwise look while they are still in this one's buffer.
    XSync(x_, False);
  }
  ~TwoRandrMonitors() {
    if (x_ == nullptr) return;
    // The monitors belong to the server and not to this connection, so without the deletion they
    // would still be there for the next test.
    for (const Atom name : names_) XRRDeleteMonitor(x_, DefaultRootWindow(x_), name);
    XSync(x_, False);
    XCloseDisplay(x_);
  }
  // A copy would delete the monitors and close the connection a second time.
  TwoRandrMonitors(const TwoRandrMonitors&) = delete;
  TwoRandrMonitors& operator=(const TwoRandrMonitors&) = delete;

 private:
  Display* x_;
  Atom names_[2] = {};
};

class DesktopMonitors : public testing::Test {
 protected:
  // Not done in the fixture's constructor, because a test first has to set the variables and
  // monitors that the host is to find.
  void MakeHost() {
    host_ = contract::MakeLinuxHost();
    working_ = host_->ProgramFolder() + "/temp.bmp";
  }
  // The host's monitors, sorted left to right, and the layout of them put
  // in place as temp.bmp.
  std::vector<Monitor> PutLayout() {
    std::vector<Monitor> monitors = host_->Screen().GetMonitors();
    // Index 0 is the left monitor from here on. With TwoRandrMonitors that is also the primary,
    // and Layout, ExpectPart and parts.written all count on this order.
    std::sort(monitors.begin(), monitors.end(),
              [](const Monitor& l, const Monitor& r) { return l.bounds.left < r.bounds.left; });
    const std::vector<uint8_t> bytes = quillobe::testing::MakeBmp(Layout(monitors));
    EXPECT_TRUE(desktops::WriteFile(working_ + ".new", std::string(bytes.begin(), bytes.end())));
    // The rename puts the finished file in place in one step, so temp.bmp is never seen half
    // written.
    EXPECT_EQ(rename((working_ + ".new").c_str(), working_.c_str()), 0);
    return monitors;
  }
  bool Show(const std::vector<Monitor>& monitors, LayoutParts& parts) {
    // The stored style is tiled. A desktop that spans must still end up with "spanned", as the
    // GSettings test checks.
    EXPECT_TRUE(host_->Settings().Put("Desktop", "TileWallpaper", "1"));
    EXPECT_TRUE(host_->Settings().Put("Desktop", "WallpaperStyle", "0"));
    return host_->Screen().SetLayoutWallpaper(working_, monitors, parts, 3);
  }
  // temp-N.bmp files left in the program's folder.
  std::vector<std::string> OwnFiles() {
    std::vector<std::string> names;
    for (const std::string& name : contract::AllEntries(host_->ProgramFolder())) {
      // OwnFileNumber is negative for a name that is not one of the numbered files, so temp.bmp
      // itself and the settings are not listed.
      if (quillobe::OwnFileNumber(name) >= 0) names.push_back(host_->ProgramFolder() + "/" + name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Declared before the host so that it is destroyed after it: the host lives entirely within the
  // temporary folders, and the old variables return when it is gone.
  contract::ScopedXdgEnvironment env_;
  std::unique_ptr<quillobe::LinuxHost> host_;
  std::string working_;
};

std::string Unquoted(std::string value) {
  // gsettings prints a text in single quotes. 'spanned' has 9 characters, and the 7 from position
  // 1 are the value. Anything without a leading quote, such as the "<unreadable>" fallback, passes
  // unchanged.
  if (value.size() >= 2 && value.front() == '\'') value = value.substr(1, value.size() - 2);
  return value;
}

TEST_F(DesktopMonitors, TheGSettingsDesktopsSpanTheLayoutGnomeInTheDarkStyleToo) {
  const struct {
    const char* currentDesktop;
    const char* schema;
    const char* pictureKey;  // a URI, else a path
    bool uri, darkToo;
  } families[] = {
      {"GNOME", "org.gnome.desktop.background", "picture-uri", true, true},
      {"X-Cinnamon", "org.cinnamon.desktop.background", "picture-uri", true, false},
      {"MATE", "org.mate.background", "picture-filename", false, false},
  };
  // This backend keeps the settings in a file below XDG_CONFIG_HOME, which env_ has pointed at a
  // temporary folder. The settings of the desktop the tests run on are not touched, and the
  // gsettings tool started here reads the same file.
  contract::ScopedVariable backend{"GSETTINGS_BACKEND", "keyfile"};
  // Made before the loop, so that the host of each family finds the two monitors.
  TwoRandrMonitors heads;
  for (const auto& family : families) {
    SCOPED_TRACE(family.currentDesktop);
    contract::ScopedVariable desktop{"XDG_CURRENT_DESKTOP", family.currentDesktop};
    MakeHost();
    const std::vector<Monitor> monitors = PutLayout();
    ASSERT_EQ(monitors.size(), 2u) << "the X server's monitors, for a desktop that spans";
    EXPECT_EQ(monitors[0].name, "QUILLOBE-A");
    LayoutParts parts(host_->Files(), working_, monitors);
    ASSERT_TRUE(Show(monitors, parts));
    const auto key = [&](const char* name) {
      return Unquoted(
          desktops::ReadTool({"gsettings", "get", family.schema, name}).value_or("<unreadable>"));
    };
    EXPECT_EQ(key("picture-options"), "spanned");
    std::string shown = key(family.pictureKey);
    if (family.uri) {
      ASSERT_TRUE(shown.starts_with("file://")) << shown;
      shown = shown.substr(7);
    }
    if (family.darkToo) {
      EXPECT_EQ(key("picture-uri-dark"), "file://" + shown);
    }
    EXPECT_EQ(desktops::ReadFile(shown), desktops::ReadFile(working_))
        << "the whole layout, in a file of its own";
    EXPECT_TRUE(parts.written.empty()) << "no monitor's part is made for a desktop that spans";
    // Exactly the file on show may be left. A file from an attempt before it would make the list
    // longer and fail here.
    EXPECT_EQ(OwnFiles(), std::vector<std::string>{shown});
  }
}

TEST_F(DesktopMonitors, XfceGivesEachMonitorOfEveryWorkspaceItsOwnPart) {
  contract::ScopedVariable desktop{"XDG_CURRENT_DESKTOP", "XFCE"};
  // xfconf-query reaches its settings over the session bus. A private bus keeps the user's own
  // XFCE settings out of the test, and it has to exist before the first property is set.
  desktops::PrivateSessionBus bus;
  ASSERT_FALSE(bus.Address().empty());
  const auto set = [](const std::string& property, const std::string& value) {
    // With -n and -t the property is created if it is missing. The result is empty when the tool
    // fails, hence has_value.
    return desktops::ReadTool({"xfconf-query", "-c", "xfce4-desktop", "-p", property, "-n", "-t",
                               "string", "-s", value})
        .has_value();
  };
  const auto get = [](const std::string& property) {
    return desktops::ReadTool({"xfconf-query", "-c", "xfce4-desktop", "-p", property})
        .value_or("<absent>");
  };
  // XFCE keeps a picture per monitor name and workspace, so these paths must carry the very names
  // that TwoRandrMonitors gives.
  const std::string a = "/backdrop/screen0/monitorQUILLOBE-A",
                    b = "/backdrop/screen0/monitorQUILLOBE-B";
  const std::string gone = "/backdrop/screen0/monitorHDMI-9/workspace0";
  // A known on two workspaces, B not yet, and a monitor unplugged since.
  for (const std::string& prefix : {a + "/workspace0", a + "/workspace1", gone}) {
    ASSERT_TRUE(set(prefix + "/last-image", "/usr/share/backgrounds/old.png"));
  }
  TwoRandrMonitors heads;
  MakeHost();
  const std::vector<Monitor> monitors = PutLayout();
  ASSERT_EQ(monitors.size(), 2u);
  // The second round starts from the properties and files the first one left. It shows that the
  // new parts take over from the old ones and that the old files are then removed.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    LayoutParts parts(host_->Files(), working_, monitors);
    ASSERT_TRUE(Show(monitors, parts));
    ASSERT_EQ(parts.written.size(), 2u);
    for (const char* workspace : {"/workspace0", "/workspace1"}) {
      EXPECT_EQ(get(a + workspace + "/last-image"), parts.written[0]) << workspace;
      EXPECT_EQ(get(b + workspace + "/last-image"), parts.written[1]) << workspace;
      EXPECT_EQ(get(b + workspace + "/image-style"), "2") << "tiled: the part at its own size";
    }
    EXPECT_EQ(get(gone + "/last-image"), parts.written[0]) << "another monitor: the primary's";
    ExpectPart(parts.written[0], monitors[0], 0);
    ExpectPart(parts.written[1], monitors[1], 1);
    EXPECT_EQ(OwnFiles(), parts.written) << "the older parts are gone";
  }
}

TEST_F(DesktopMonitors, SwayShowsEachOutputItsOwnPartWhereItLies) {
  desktops::PublicFolder folder;
  desktops::HeadlessSway sway(folder.Path(), true);
  ASSERT_TRUE(sway.Ready()) << sway.Log();
  contract::ScopedVariable socket{"SWAYSOCK", sway.IpcSocket()};
  contract::ScopedVariable desktop{"XDG_CURRENT_DESKTOP", "sway"};
  // sway's user reads our files.
  const std::string data = folder.Path() + "/data";
  ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
  // Replaces the data folder that env_ set, for this test alone, and so has to come before
  // MakeHost.
  contract::ScopedVariable dataHome{"XDG_DATA_HOME", data};
  MakeHost();
  // The mode gives other users the right to list and enter the folder; without it sway's user
  // could not open the parts inside.
  ASSERT_EQ(chmod(host_->ProgramFolder().c_str(), 0755), 0);
  const std::vector<Monitor> monitors = PutLayout();
  ASSERT_EQ(monitors.size(), 2u) << "sway's own outputs";
  // Both rectangles are the whole output, and the first output is the primary.
  EXPECT_EQ(monitors[0], (Monitor{{0, 0, desktops::kSwayWidth, desktops::kSwayHeight},
                                  {0, 0, desktops::kSwayWidth, desktops::kSwayHeight},
                                  true,
                                  0,
                                  "HEADLESS-1"}));
  EXPECT_EQ(monitors[1].name, "HEADLESS-2");
  // The second output begins where the first ends, so its right edge is the sum of the two widths.
  EXPECT_EQ(monitors[1].bounds,
            (WorkArea{desktops::kSwayWidth, 0, desktops::kSwayWidth + desktops::kSwaySecondWidth,
                      desktops::kSwaySecondHeight}));
  LayoutParts parts(host_->Files(), working_, monitors);
  ASSERT_TRUE(Show(monitors, parts));
  ASSERT_EQ(parts.written.size(), 2u);
  ExpectPart(parts.written[0], monitors[0], 0);
  ExpectPart(parts.written[1], monitors[1], 1);
  const std::string layout = desktops::ReadFile(working_);
  const Picture expected =
      quillobe::testing::ReadBmpBytes(std::vector<uint8_t>(layout.begin(), layout.end()));
  std::string wrong;
  // sway paints in its own time after it has taken the command, so new screenshots are taken until
  // one matches. The variable wrong keeps the first differing pixel of the latest comparison for
  // the message.
  const bool shown = desktops::WaitUntil([&] {
    const Picture shot = sway.Screenshot();
    // An image of another size is no match yet, and comparing it could read outside its bounds.
    if (shot.width != expected.width || shot.height != expected.height) return false;
    // Just the monitors' areas are compared. The rest of the layout lies on no output, so no
    // desktop can show it.
    for (const Monitor& m : monitors) {
      for (int32_t y = m.bounds.top; y < m.bounds.bottom; ++y) {
        for (int32_t x = m.bounds.left; x < m.bounds.right; ++x) {
          if (!(shot.At(x, y) == expected.At(x, y))) {
            wrong = std::to_string(x) + "," + std::to_string(y);
            return false;
          }
        }
      }
    }
    return true;
  });
  EXPECT_TRUE(shown) << "the screenshot differs at " << wrong << "; " << sway.Log();
}

// The script as plasmashell would run it, on three desktops: one on each
// screen (their geometries the monitors') and one on no screen.
std::string RunPlasmaScript(const std::string& script, const std::vector<Monitor>& monitors) {
  std::string geometries = "[";
  for (const Monitor& m : monitors) {
    const WorkArea& b = m.bounds;
    // A monitor at 800 with 480 by 682 pixels gives {x:800,y:0,width:480,height:682} and a comma.
    // The comma after the last entry is harmless, as JavaScript ignores it in an array.
    geometries += "{x:" + std::to_string(b.left) + ",y:" + std::to_string(b.top) +
                  ",width:" + std::to_string(b.right - b.left) +
                  ",height:" + std::to_string(b.bottom - b.top) + "},";
  }
  geometries += "]";
  // Supplies the functions that plasmashell would offer to the script. The desktops come in the
  // order 1, -1, 0, so a script that goes by position instead of by the screen number gives the
  // wrong pictures. For screen -1 screenGeometry returns undefined, and a script that uses it
  // without a check fails in node.
  const std::string harness =
      "var shown = {};\n"
      "var geometries = " +
      geometries +
      ";\n"
      "function screenGeometry(i) { return geometries[i]; }\n"
      "function desktops() { return [1, -1, 0].map(function (s) {\n"
      "  return {screen: s, writeConfig: function (k, v) { if (k == 'Image') shown[s] = v; }};\n"
      "}); }\n" +
      script + "\nconsole.log(shown[0] + '\\n' + shown[1] + '\\n' + shown[-1]);\n";
  const quillobe::ProcessResult run = quillobe::RunProcess({"node", "-e", harness});
  // The error text takes the place of the output, so the comparison in the test fails and prints
  // the reason.
  return run.Succeeded() ? run.out : "node failed: " + run.err;
}

TEST_F(DesktopMonitors, PlasmaGivesEachScreenItsPart) {
  contract::ScopedVariable desktop{"XDG_CURRENT_DESKTOP", "KDE"};
  desktops::PrivateSessionBus bus;
  ASSERT_FALSE(bus.Address().empty());
  desktops::PublicFolder folder;
  desktops::FakePlasmaShell shell(folder.Path());
  ASSERT_TRUE(shell.Ready());
  TwoRandrMonitors heads;
  MakeHost();
  const std::vector<Monitor> monitors = PutLayout();
  ASSERT_EQ(monitors.size(), 2u);
  LayoutParts parts(host_->Files(), working_, monitors);
  ASSERT_TRUE(Show(monitors, parts));
  ASSERT_EQ(parts.written.size(), 2u);
  ExpectPart(parts.written[0], monitors[0], 0);
  ExpectPart(parts.written[1], monitors[1], 1);
  std::string script;
  // The shell may have been sent other scripts as well, so the last one that writes a
  // configuration is taken. If there is none, the script stays empty and the check of the pictures
  // fails.
  for (const std::string& s : shell.Scripts()) {
    if (s.find("writeConfig") != std::string::npos) script = s;
  }
  const std::string a = quillobe::FileUri(parts.written[0]),
                    b = quillobe::FileUri(parts.written[1]);
  // The harness prints screen 0, screen 1 and screen -1, one to a line, and console.log adds the
  // final line break.
  EXPECT_EQ(RunPlasmaScript(script, monitors), a + "\n" + b + "\n" + a + "\n")
      << "screen 0, screen 1, and a desktop on no screen the primary's";
  EXPECT_NE(script.find("d.writeConfig(\"FillMode\", " + std::to_string(quillobe::kPlasmaTile)),
            std::string::npos);
}

// A desktop of the test's own: what it makes of a layout, whether it
// takes a picture, and every request it was given.
class PlainSetter final : public quillobe::WallpaperSetter {
 public:
  // The list of requests belongs to the caller and is held by reference, so a test can read it
  // while the desktop owns the setter.
  PlainSetter(quillobe::MonitorShowing showing, bool takes,
              std::vector<quillobe::WallpaperRequest>& seen)
      : showing_(showing), takes_(takes), seen_(seen) {}
  std::string_view Name() const override { return "plain"; }
  // The picture then arrives in a numbered file and not as temp.bmp, which lets the tests compare
  // the request's file with OwnFiles.
  bool WantsOwnFile() const override { return true; }
  bool UsesDesktopColor() const override { return false; }
  quillobe::MonitorShowing ShowsMonitors() const override { return showing_; }
  bool Show(const quillobe::WallpaperRequest& request, std::string& why) override {
    // Recorded before the answer, so a refused request counts as well.
    seen_.push_back(request);
    why = "refused";
    return takes_;
  }
  std::optional<uint32_t> DesktopColor() override { return std::nullopt; }

 private:
  quillobe::MonitorShowing showing_;
  bool takes_;
  std::vector<quillobe::WallpaperRequest>& seen_;
};

class DesktopMonitorChoice : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(display_, nullptr); }
  void TearDown() override {
    // The desktop uses the connection and has to go before it is closed. TearDown also runs when
    // the assertion in SetUp fails, hence the test for null.
    desktop_.reset();
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  // The order of the kinds is the order in which the desktop tries the setters; the second value
  // says whether that setter accepts the picture.
  void Make(std::vector<std::pair<quillobe::MonitorShowing, bool>> kinds) {
    std::vector<std::unique_ptr<quillobe::WallpaperSetter>> setters;
    // Sized before any setter is made: each one keeps a reference to its element, and a later
    // growth of the vector could move the elements away.
    seen_.resize(kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i) {
      setters.push_back(std::make_unique<PlainSetter>(kinds[i].first, kinds[i].second, seen_[i]));
    }
    desktop_ = std::make_unique<quillobe::LinuxDesktop>(display_, store_, files_, folder_.Path(),
                                                        std::move(setters));
  }
  std::string PutLayout(const std::vector<Monitor>& monitors) {
    const std::vector<uint8_t> bytes = quillobe::testing::MakeBmp(Layout(monitors));
    const std::string path = folder_.Path() + "/temp.bmp";
    EXPECT_TRUE(desktops::WriteFile(path, std::string(bytes.begin(), bytes.end())));
    return path;
  }
  std::vector<std::string> OwnFiles() {
    std::vector<std::string> names;
    for (const std::string& name : contract::AllEntries(folder_.Path())) {
      if (quillobe::OwnFileNumber(name) >= 0) names.push_back(folder_.Path() + "/" + name);
    }
    return names;
  }
  static std::vector<Monitor> Sorted(std::vector<Monitor> monitors) {
    std::sort(monitors.begin(), monitors.end(),
              [](const Monitor& l, const Monitor& r) { return l.bounds.left < r.bounds.left; });
    return monitors;
  }

  // The first member, so the two monitors exist before display_ is opened and the desktop looks at
  // them. It has a connection of its own and is the last to be destroyed.
  TwoRandrMonitors heads_;
  Display* display_ = XOpenDisplay(nullptr);
  desktops::PublicFolder folder_;
  quillobe::IniSettingsStore store_{folder_.Path() + "/settings.ini"};
  quillobe::PosixFileSystem files_;
  std::vector<std::vector<quillobe::WallpaperRequest>> seen_;
  std::unique_ptr<quillobe::LinuxDesktop> desktop_;
};

TEST_F(DesktopMonitorChoice, ADesktopThatRefusesThePartsHandsTheLayoutToOneThatSpans) {
  // Two monitors are reported below because the first setter can show each of them, although it
  // will refuse the picture.
  Make({{quillobe::MonitorShowing::EachMonitor, false}, {quillobe::MonitorShowing::Spanned, true}});
  testing::internal::CaptureStderr();
  const std::vector<Monitor> monitors = Sorted(desktop_->GetMonitors());
  ASSERT_EQ(monitors.size(), 2u);
  const std::string layout = PutLayout(monitors);
  LayoutParts parts(files_, layout, monitors);
  ASSERT_TRUE(desktop_->SetLayoutWallpaper(layout, monitors, parts, 0));
  const std::string said = testing::internal::GetCapturedStderr();
  // The message says that "plain" is tried instead.
  EXPECT_NE(said.find("代わりに plain を試します"), std::string::npos) << said;
  ASSERT_EQ(seen_[0].size(), 1u);
  // The two forms of a request exclude each other here: parts come as a list of monitors with
  // spanned unset, the whole layout as one file with spanned set and no monitors.
  ASSERT_EQ(seen_[0][0].monitors.size(), 2u);
  EXPECT_FALSE(seen_[0][0].spanned);
  ASSERT_EQ(seen_[1].size(), 1u);
  const quillobe::WallpaperRequest& spanned = seen_[1][0];
  EXPECT_TRUE(spanned.spanned);
  EXPECT_TRUE(spanned.monitors.empty());
  EXPECT_EQ(desktops::ReadFile(spanned.file), desktops::ReadFile(layout));
  EXPECT_EQ(OwnFiles(), std::vector<std::string>{spanned.file})
      << "the parts nobody shows are gone";
}

TEST_F(DesktopMonitorChoice, ADesktopOfOnePictureGetsThePrimarysFitSaidOnce) {
  Make({{quillobe::MonitorShowing::PrimaryOnly, true}});
  testing::internal::CaptureStderr();
  EXPECT_EQ(desktop_->GetMonitors().size(), 1u) << "the fit is the primary's alone";
  // Asked a second time because the notice about the single picture must not be repeated; the
  // captured text is searched for it below.
  EXPECT_EQ(desktop_->GetMonitors().size(), 1u);
  // A layout made for both all the same (by a start that saw other setters).
  const std::vector<Monitor> monitors = Sorted(quillobe::ReadX11Monitors(display_));
  ASSERT_EQ(monitors.size(), 2u);
  const std::string layout = PutLayout(monitors);
  LayoutParts parts(files_, layout, monitors);
  ASSERT_TRUE(desktop_->SetLayoutWallpaper(layout, monitors, parts, 0));
  const std::string said = testing::internal::GetCapturedStderr();
  // The text says that there is only the wallpaper fitted to the main screen. The second search
  // begins one byte further on, so it finds a repetition and not the same place.
  const size_t first = said.find("主画面に合わせた壁紙だけ");
  EXPECT_NE(first, std::string::npos) << said;
  EXPECT_EQ(said.find("主画面に合わせた壁紙だけ", first + 1), std::string::npos)
      << "once: " << said;
  ASSERT_EQ(seen_[0].size(), 1u);
  EXPECT_FALSE(seen_[0][0].spanned);
  EXPECT_TRUE(seen_[0][0].monitors.empty());
  // The setter got one file, and it holds the primary's part at that monitor's size, not the whole
  // layout.
  ExpectPart(seen_[0][0].file, monitors[0], 0);
}

TEST(DesktopSwayOutputs, TheActiveOutputsWithTheFocusedOnePrimary) {
  const struct {
    const char* rule;
    const char* json;
    std::vector<std::string> names;  // the primary first
  } cases[] = {
      {"two outputs, the second focused",
       R"([{"name": "DP-1", "active": true, "focused": false,
            "rect": {"x": 0, "y": 0, "width": 1920, "height": 1080}},
           {"name": "HDMI-A-1", "active": true, "focused": true, "model": "\u00e9cran \"4K\"",
            "rect": {"x": 1920, "y": 0, "width": 1280, "height": 1024}}])",
       {"HDMI-A-1", "DP-1"}},
      {"an inactive output and one without a rectangle are left out",
       R"([{"name": "DP-2", "active": false, "rect": {"x": 0, "y": 0, "width": 800, "height": 600}},
           {"name": "DP-3", "active": true, "rect": null},
           {"name": "DP-1", "active": true, "rect": {"x": 0, "y": 0, "width": 800, "height": 600}}])",
       {"DP-1"}},
      {"not sway's reply", R"({"error": "no"})", {}},
      {"cut short", R"([{"name": "DP-1", "active": true, "rect": {"x": 0)", {}},
      {"nested beyond reason",
       "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    std::vector<Monitor> monitors = quillobe::ParseSwayOutputs(c.json);
    // Brings the primary to the front and leaves the others in their order, to match the way the
    // names are listed in the cases.
    std::stable_partition(monitors.begin(), monitors.end(),
                          [](const Monitor& m) { return m.primary; });
    std::vector<std::string> names;
    for (const Monitor& m : monitors) names.push_back(m.name);
    EXPECT_EQ(names, c.names);
    if (!monitors.empty()) {
      // Holds for the second case too, where no output says that it is focused: a list that is not
      // empty must still have a primary.
      EXPECT_TRUE(monitors.front().primary);
    }
  }
  const std::vector<Monitor> two = quillobe::ParseSwayOutputs(cases[0].json);
  ASSERT_EQ(two.size(), 2u);
  // The parser turns a width and height into edges: 1920 + 1280 = 3200 and 0 + 1024 = 1024. It
  // also keeps sway's order, so the focused output is still the second here.
  EXPECT_EQ(two[1].bounds, (WorkArea{1920, 0, 3200, 1024}));
}

TEST(DesktopSwayOutputs, OnlyNamesAndPathsSwayKeepsAreHandedOver) {
  // The first monitor is always a good one and the second is the one tried. An empty result
  // therefore means that one bad entry drops the whole command, not just its own part.
  const auto command = [](const std::string& name, const std::string& file) {
    return quillobe::SwayMonitorsCommand(
        {quillobe::MonitorFile{Monitor{{}, {}, true, 0, "DP-1"}, "/p/temp-1.bmp"},
         quillobe::MonitorFile{Monitor{{}, {}, false, 0, name}, file}},
        0x00A56E3Au);
  };
  // The colour is passed with blue in the higher byte, 0x00A56E3A, and has to come out with red
  // first, as #3a6ea5. The path stands in single quotes inside double ones.
  EXPECT_EQ(command("HDMI-A-1", "/p/temp-2.bmp"),
            "output \"DP-1\" bg \"'/p/temp-1.bmp'\" fill #3a6ea5; "
            "output \"HDMI-A-1\" bg \"'/p/temp-2.bmp'\" fill #3a6ea5");
  // One obstacle per row: a blank in the name, a quote that would end the name early, no name at
  // all, and an apostrophe that would end the single-quoted path.
  for (const auto& [name, file] : {std::pair<std::string, std::string>{"a b", "/p/x.bmp"},
                                   {"a\"; exec x", "/p/x.bmp"},
                                   {"", "/p/x.bmp"},
                                   {"DP-2", "/p/it's.bmp"}}) {
    EXPECT_EQ(command(name, file), "") << name << " " << file;
  }
}

}  // namespace
