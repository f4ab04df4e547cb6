// The individual wallpaper editor on the memory host: its two windows, the
// choice of the source, placing and magnifying (the worked examples as one
// table), exact turns and flips through rotate.bmp, the saved bitmap and
// its entry, and the failures that must leave everything as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/MainForm.h"
#include "image/LibJpegDecoder.h"
#include "image/Orientation.h"
#include "image/PictureLoader.h"
#include "image/PlannedFaults.h"
#include "image/Resample.h"
#include "individual_entries/EditorWindows.h"
#include "individual_entries/IndividualStore.h"
#include "platform/memory/MemoryHost.h"
#include "settings/SettingsDialog.h"
#include "support/Menus.h"
#include "support/TestPictures.h"
#include "wallpaper/ApplyWallpaper.h"

namespace quillobe {
namespace {

// Drives the editor through simulated clicks, typing and scrolling on a host held in memory, then
// compares window state, files, ini entries and messages. A test starts the application, usually
// queues a picture as the answer of the open dialog, presses buttons and reads the results back.
// This folder has to stay the first of the constants, because the three program paths below are
// built from it during static initialisation, which follows their order here.
const std::string kFolder = "C:\\Program Files\\Quillobe\\";
const std::string kIni = kFolder + "individual\\individuals.ini";
const std::string kNo1 = kFolder + "individual\\no1.bmp";
const std::string kRotate = kFolder + "rotate.bmp";
const std::string kSource = "E:\\pictures\\source.bmp";
// The desktop colour of the memory host, 0x00A56E3A.
const Bgr kDesktop{0xA5, 0x6E, 0x3A};

// Every pixel its own colour, so a moved pixel is found.
Picture Numbered(int32_t w, int32_t h) {
  // The casts keep the low byte, so the colours are distinct within 256 by 256 pixels and repeat
  // beyond that every 256 columns or rows. Pixel (3, 2) gets 3, 2 and 21 + 26 + 1 = 48.
  Picture p(w, h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      p.Set(x, y,
            Bgr{static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                static_cast<uint8_t>(x * 7 + y * 13 + 1)});
    }
  }
  return p;
}

// One colour all over.
Picture Plain(int32_t w, int32_t h, Bgr colour = {10, 200, 90}) { return Picture(w, h, colour); }

// Shared setup for the editor tests. Nothing opens by itself: a test calls Start first, which lets
// it pick the work area, and the helpers below rely on the editor that Start opened.
class EditorTest : public ::testing::Test {
 protected:
  // The area is given by its edges, not by a size: {0, 40, 1024, 768} is 728 high. A second call
  // replaces the application but keeps the host, so files, messages and logs from before remain.
  // The assertion at the end returns from Start only; the calling test goes on.
  void Start(WorkArea area = {0, 0, 1024, 738}) {
    host.desktop.workArea = area;
    app = std::make_unique<App>(host);
    LoadSettings(*app);
    LoadMainForm(*app);
    LoadIndividuals(*app, 1);
    // The settings, the main form and the individual entries are loaded before the editor is
    // opened on them.
    EditIndividual(*app, 1, 0);
    ASSERT_TRUE(app->editor && app->editor->IsOpen());
  }
  // Crl and Pre dereference the editor and its form unchecked, so they may be used only after
  // Start has succeeded.
  ui::Form& Crl() { return *app->editor->crl; }
  ui::Form& Pre() { return *app->editor->pre; }
  // Left, top, width and height of the preview control. The preview window works in pixels, so
  // these compare directly with picture sizes.
  ui::Twips Shown() { return Pre().Ctl("Pic_Main").Place(); }
  // The answer must be queued before the click, because the dialog takes it while the click is
  // handled. A click with nothing queued counts as a cancelled dialog.
  void Choose(const Picture& picture, const std::string& path = kSource) {
    host.files.AddFile(path, testing::MakeBmp(picture));
    host.ui.openFileAnswers.push_back(path);
    Crl().UserClick("Btn_open");
  }
  void Scroll(const char* bar, int32_t value) { Crl().UserScroll(bar, -1, value, false); }
  Picture Read(const std::string& path) {
    Picture picture;
    // EXPECT rather than ASSERT, since a fatal assertion needs a function that returns void. After
    // a failed load the test continues with whatever the picture holds.
    EXPECT_EQ(LoadPicture(host.files, *host.decoder, path, picture), PictureError::None) << path;
    return picture;
  }
  // The picture being composed, as the save would draw it at factor 1.
  Picture Composed() { return app->editor->picture; }

  // The application keeps working on this host, so the host is declared first and therefore
  // destroyed last.
  MemoryHost host;
  std::unique_ptr<App> app;
};

TEST_F(EditorTest, OpeningShowsBothWindowsOverTheWorkArea) {
  Start();
  const ui::FormSpec& pre = Pre().Spec();
  EXPECT_EQ(pre.border, ui::BorderStyle::None);
  EXPECT_FALSE(pre.showInTaskbar);
  EXPECT_TRUE(pre.pixelUnits);
  EXPECT_EQ((std::array{pre.left, pre.top, pre.width, pre.height}), (std::array{0, 0, 1024, 738}));
  const ui::Control& canvas = Pre().Ctl("Pic_Container");
  EXPECT_EQ(canvas.Place(), (ui::Twips{0, 0, 1024, 738}));
  // The empty part of the canvas shows the desktop colour, the same colour a save puts around the
  // picture.
  EXPECT_EQ(canvas.BackColor(), host.desktop.desktopColor);
  // An empty 100 by 100 preview at the top-left corner.
  EXPECT_EQ(Shown(), (ui::Twips{0, 0, 100, 100}));
  EXPECT_EQ(Pre().Ctl("Pic_Main").GetPicture(), nullptr);

  const ui::FormSpec& crl = Crl().Spec();
  EXPECT_EQ(crl.caption, "コントロールウィンドウ");
  EXPECT_EQ(crl.border, ui::BorderStyle::FixedToolWindow);
  EXPECT_FALSE(crl.controlBox);
  EXPECT_FALSE(crl.showInTaskbar);
  EXPECT_EQ(crl.startPosition, ui::StartPosition::CenterOwner);
  EXPECT_EQ((std::array{crl.width, crl.height}), (std::array{5310, 6375}));
  EXPECT_EQ(Crl().Owner(), &Pre());
  ASSERT_NE(host.ui.ViewOf("CrlFrm"), nullptr);
  EXPECT_TRUE(host.ui.ViewOf("CrlFrm")->shown);
  EXPECT_TRUE(host.ui.ViewOf("PreFrm")->shown);
  // Both windows are shown, but the control window is the one in front, ready for input.
  EXPECT_EQ(host.ui.foregroundWindow, host.ui.ViewOf("CrlFrm")->Handle());

  EXPECT_EQ(Crl().Ctl("Txt_Main").Text(), "名称未設定1");
  EXPECT_EQ(Crl().Ctl("Txt_filename").Text(), "no1.bmp");
  EXPECT_EQ(Crl().Ctl("Tex_file").Text(), "");
  EXPECT_FALSE(Crl().Ctl("Tex_file").Enabled());
  EXPECT_TRUE(Crl().Ctl("Btn_End").Flags() & ui::kDefaultButton);
  EXPECT_TRUE(Crl().Ctl("Btn_Cancel").Flags() & ui::kCancelButton);
  for (const int16_t step : std::array<int16_t, 5>{5, 10, 7, 6, 8}) {
    const ui::Control& label = Crl().Ctl("Label1", step);
    EXPECT_EQ(label.GetFont(), (ui::Font{"ＭＳ Ｐゴシック", 120, true, true})) << step;
    EXPECT_EQ(label.ForeColor(), 0x00FF80FFu) << step;
  }
  EXPECT_EQ(Crl().Ctl("Label1", 8).Caption(), "Finish");
  EXPECT_EQ(Crl().Ctl("Btn_Auto", 1).Caption(), " 　自動　　（余白無）");
  EXPECT_EQ(Crl().Ctl("Scr_Mag").Value(), 100);
  EXPECT_EQ(Crl().Ctl("Lbl_mag").Caption(), "1");
  // A position bar runs from minus the shown side to the canvas side. With the empty 100 by 100
  // preview, -100 is just off the left edge and 1024 just off the right.
  EXPECT_EQ((std::array{Crl().Ctl("Scr_Hor").Min(), Crl().Ctl("Scr_Hor").Max()}),
            (std::array{-100, 1024}));
  EXPECT_EQ((std::array{Crl().Ctl("Scr_Ver").Min(), Crl().Ctl("Scr_Ver").Max()}),
            (std::array{-100, 738}));
}

TEST_F(EditorTest, TheCanvasIsTheWorkAreaWhereverTheTaskbarIs) {
  // Taskbar at the top: the canvas is the work area, not as high as its
  // bottom edge.
  Start({0, 40, 1024, 768});
  const ui::FormSpec& pre = Pre().Spec();
  // The height is 768 - 40 = 728, and the window's top follows the area's top edge.
  EXPECT_EQ((std::array{pre.left, pre.top, pre.width, pre.height}), (std::array{0, 40, 1024, 728}));
  // The small source shows that the saved bitmap takes its size from the canvas and not from the
  // picture.
  Choose(Plain(10, 10));
  Crl().UserClick("Btn_End");
  const Picture saved = Read(kNo1);
  EXPECT_EQ((std::array{saved.width, saved.height}), (std::array{1024, 728}));
}

TEST_F(EditorTest, WithSeveralMonitorsTheCanvasIsThePrimarysWorkArea) {
  // The work area the system reports spans both (as X11's _NET_WORKAREA does).
  host.desktop.monitors = {Monitor{{-800, 0, 0, 600}, {-800, 0, 0, 600}, false, 0, {}},
                           Monitor{{0, 0, 1024, 768}, {0, 0, 1024, 738}, true, 0, {}}};
  Start({-800, 0, 1024, 738});
  const ui::FormSpec& pre = Pre().Spec();
  EXPECT_EQ((std::array{pre.left, pre.top, pre.width, pre.height}), (std::array{0, 0, 1024, 738}));
}

// Opened from a settings dialog that stands on the second monitor, the
// editor composes for that monitor; a wallpaper saved for it is fitted to
// each monitor when applied, and copied as it is where there is one.
TEST_F(EditorTest, TheEditorComposesForTheMonitorOfTheDialogItOpensFrom) {
  const Monitor first{{0, 0, 1024, 768}, {0, 0, 1024, 738}, true, 0, {}};
  const Monitor second{{1024, 0, 1664, 480}, {1024, 0, 1664, 450}, false, 0, {}};
  host.desktop.monitors = {first, second};
  app = std::make_unique<App>(host);
  LoadSettings(*app);
  LoadMainForm(*app);
  LoadIndividuals(*app, 1);
  ShowSettingsDialog(*app);
  ASSERT_NE(host.ui.ViewOf("OpsForm"), nullptr);
  struct Case {
    const char* where;
    std::optional<ui::ScreenPoint> centre;
    std::array<int32_t, 4> canvas;
  } cases[] = {{"the second monitor", ui::ScreenPoint{1300, 200}, {1024, 0, 640, 450}},
               {"the first monitor", ui::ScreenPoint{500, 300}, {0, 0, 1024, 738}},
               {"nowhere the system tells", std::nullopt, {0, 0, 1024, 738}}};
  for (const Case& c : cases) {
    host.ui.ViewOf("OpsForm")->centre = c.centre;
    EditIndividual(*app, 1, 0);
    ASSERT_TRUE(app->editor && app->editor->IsOpen()) << c.where;
    const ui::FormSpec& pre = Pre().Spec();
    EXPECT_EQ((std::array{pre.left, pre.top, pre.width, pre.height}), c.canvas) << c.where;
    CloseEditor(*app);
  }
  host.ui.ViewOf("OpsForm")->centre = ui::ScreenPoint{1300, 200};
  EditIndividual(*app, 1, 0);
  Choose(Plain(64, 45));
  Crl().UserClick("Btn_End");
  ASSERT_EQ(Read(kNo1).width, 640);
  ASSERT_EQ(Read(kNo1).height, 450);

  app->settings.Magnify = "true";
  ASSERT_TRUE(ApplyWallpaper(*app, "Individual", "1"));
  const Picture both = Read(app->WorkingBitmapPath());
  EXPECT_EQ((std::array{both.width, both.height}), (std::array{1664, 768}));
  // Made for the second monitor, it is there as it was saved.
  EXPECT_EQ(both.At(1024, 0), Read(kNo1).At(0, 0));
  host.desktop.monitors = {first};
  ASSERT_TRUE(ApplyWallpaper(*app, "Individual", "1"));
  EXPECT_EQ(*host.files.Bytes(app->WorkingBitmapPath()), *host.files.Bytes(kNo1));
}

TEST_F(EditorTest, ChoosingASourceShowsItAtNaturalSizeInTheCorner) {
  Start();
  Choose(Plain(640, 480));
  EXPECT_EQ(host.ui.openFileCalls.size(), 1u);
  EXPECT_EQ(host.ui.openFileCalls[0].title, "壁紙にする画像を選択");
  EXPECT_EQ(host.ui.openFileCalls[0].owner, host.ui.ViewOf("CrlFrm")->Handle());
  EXPECT_EQ(Crl().Ctl("Tex_file").Text(), kSource);
  EXPECT_EQ(Shown(), (ui::Twips{0, 0, 640, 480}));
  ASSERT_NE(Pre().Ctl("Pic_Main").GetPicture(), nullptr);
  EXPECT_EQ(Pre().Ctl("Pic_Main").GetPicture()->width, 640);

  // A second source after magnifying and turning the first starts afresh.
  Scroll("Scr_Mag", 250);
  Scroll("Scr_Hor", 40);
  Crl().UserClick("Btn_Clockwise");
  EXPECT_EQ(Crl().Ctl("Tex_file").Text(), "変更済み");
  Choose(Plain(300, 200), "E:\\pictures\\second.bmp");
  EXPECT_EQ(Crl().Ctl("Tex_file").Text(), "E:\\pictures\\second.bmp");
  EXPECT_EQ(Shown(), (ui::Twips{0, 0, 300, 200}));
  EXPECT_EQ(Crl().Ctl("Scr_Mag").Value(), 100);
  EXPECT_EQ(Crl().Ctl("Lbl_mag").Caption(), "1");
  EXPECT_EQ(Crl().Ctl("Scr_Hor").Value(), 0);
  // The minimum follows the new picture's width of 300, not the 640 or the magnified and turned
  // sides of the one before.
  EXPECT_EQ(Crl().Ctl("Scr_Hor").Min(), -300);

  // A source larger than the canvas is held whole; the preview shows a
  // copy reduced to fit it, the whole picture's halftone stretch.
  const Picture large = Numbered(2400, 900);
  Choose(large, "E:\\pictures\\large.bmp");
  EXPECT_EQ(Composed().bgr, large.bgr);
  // The smaller of 1024 / 2400 and 738 / 900 decides the reduction: 0.4267 gives 1024 by 384.
  Picture reduced(1024, 384);
  StretchHalftone(large, reduced, DestRect{0, 0, 1024, 384});
  ASSERT_NE(Pre().Ctl("Pic_Main").GetPicture(), nullptr);
  EXPECT_EQ(Pre().Ctl("Pic_Main").GetPicture()->bgr, reduced.bgr);
  // Only the preview's pixels are reduced. The control still covers the natural 2400 by 900, so
  // placing and magnifying count from the real size.
  EXPECT_EQ(Shown(), (ui::Twips{0, 0, 2400, 900}));

  // Cancelling the dialog changes nothing.
  Crl().UserClick("Btn_open");
  EXPECT_EQ(Crl().Ctl("Tex_file").Text(), "E:\\pictures\\large.bmp");
  EXPECT_TRUE(host.ui.messages.empty());
}

// A large JPEG is decoded in bands beside the preview's own bands: the held
// picture is the plain decode and the preview its stretch. A damaged one is
// refused (the bands waiting for its rows let go) and the editor keeps what
// it had.
TEST_F(EditorTest, ALargeJpegIsReadInBandsBesideItsPreview) {
  // The number of parts is a setting outside the fixture. The destructor puts it back to 0 on
  // every way out, also when an ASSERT returns early, so later tests are not affected.
  struct Parts {
    ~Parts() { UseJpegDecodeParts(0); }
  } reset;
  Start();
  const std::string path = "E:\\pictures\\photo.jpg";
  const std::vector<uint8_t> jpeg = testing::MakeJpeg(Numbered(2400, 1300), 90);
  host.files.AddFile(path, jpeg);
  // The reference picture is decoded in one part and the editor's in four. JPEG loses detail, so
  // the comparison is with this plain decode and not with the numbered picture it was made from.
  UseJpegDecodeParts(1);
  const Picture plain = Read(path);
  UseJpegDecodeParts(4);
  host.ui.openFileAnswers.push_back(path);
  Crl().UserClick("Btn_open");
  ASSERT_TRUE(host.ui.messages.empty());
  EXPECT_TRUE(Composed().bgr == plain.bgr);
  // 1300 * 1024 / 2400 is 554.67, rounded to 555 rows.
  Picture reduced(1024, 555);
  StretchHalftone(plain, reduced, DestRect{0, 0, 1024, 555});
  ASSERT_NE(Pre().Ctl("Pic_Main").GetPicture(), nullptr);
  EXPECT_TRUE(Pre().Ctl("Pic_Main").GetPicture()->bgr == reduced.bgr);

  const std::string damaged = "E:\\pictures\\damaged.jpg";
  // The last fifth of the bytes is cut off, while the start of the file is kept. The damage
  // therefore lies in the picture data and not in the header.
  host.files.AddFile(
      damaged, std::vector<uint8_t>(jpeg.begin(), jpeg.end() - static_cast<long>(jpeg.size() / 5)));
  host.ui.openFileAnswers.push_back(damaged);
  Crl().UserClick("Btn_open");
  ASSERT_EQ(host.ui.messages.size(), 1u);
  EXPECT_NE(host.ui.messages[0].text.find(damaged), std::string::npos);
  EXPECT_EQ(Crl().Ctl("Tex_file").Text(), path);
  // The picture held is still the whole earlier one, so rows decoded from the damaged file have
  // not been written over it.
  EXPECT_TRUE(Composed().bgr == plain.bgr);
}

// The preview's bands are made on threads of their own: where none starts,
// or only some, the caller's thread makes the rest and the preview is
// whole. A band that fails to be made (its memory runs out) is reported,
// and the editor keeps the source and the preview it had, never a preview
// made in part.
TEST_F(EditorTest, APreviewBandThatCannotBeMadeIsReportedAndMissingThreadsLoseNoBand) {
  struct Reset {
    ~Reset() {
      threadStartFault.Plan(0);
      stretchMemoryFault.Plan(0);
    }
  } reset;
  Start();
  const Picture large = Numbered(2400, 900);
  Picture reduced(1024, 384);
  StretchHalftone(large, reduced, DestRect{0, 0, 1024, 384});
  for (const int firstFailing : {1, 2, 3}) {
    threadStartFault.Plan(firstFailing, /*onward=*/true);
    Choose(large, "E:\\pictures\\large.bmp");
    ASSERT_TRUE(host.ui.messages.empty()) << firstFailing;
    ASSERT_NE(Pre().Ctl("Pic_Main").GetPicture(), nullptr);
    EXPECT_TRUE(Pre().Ctl("Pic_Main").GetPicture()->bgr == reduced.bgr) << firstFailing;
  }
  threadStartFault.Plan(0);

  const auto shown = Pre().Ctl("Pic_Main").GetPicture();
  for (const int failing : {1, 3}) {
    stretchMemoryFault.Plan(failing);
    Choose(Numbered(2000, 1500), "E:\\pictures\\other.bmp");
    ASSERT_EQ(host.ui.messages.size(), 1u) << failing;
    EXPECT_NE(host.ui.messages[0].text.find("E:\\pictures\\other.bmp"), std::string::npos);
    host.ui.messages.clear();
    EXPECT_EQ(Crl().Ctl("Tex_file").Text(), "E:\\pictures\\large.bmp");
    EXPECT_EQ(Pre().Ctl("Pic_Main").GetPicture(), shown);
    EXPECT_TRUE(Composed().bgr == large.bgr);
  }
}

TEST_F(EditorTest, ASourceThatCannotBeLoadedIsRefusedAndTheStateKept) {
  Start();
  Choose(Plain(64, 48));
  Scroll("Scr_Mag", 200);
  const ui::Twips before = Shown();
  // One path exists but holds no picture and the other does not exist at all, and the two must
  // give different messages.
  host.files.AddFile("E:\\notes.bmp", std::string("not a picture at all"));
  for (const std::string& path : {std::string("E:\\notes.bmp"), std::string("E:\\gone.jpg")}) {
    host.ui.openFileAnswers.push_back(path);
    Crl().UserClick("Btn_open");
  }
  ASSERT_EQ(host.ui.messages.size(), 2u);
  EXPECT_NE(host.ui.messages[0].text.find("E:\\notes.bmp"), std::string::npos);
  EXPECT_NE(host.ui.messages[0].text.find("画像ファイルではない"), std::string::npos);
  EXPECT_NE(host.ui.messages[1].text.find("見つからない"), std::string::npos);
  EXPECT_EQ(Crl().Ctl("Tex_file").Text(), kSource);
  // The factor set before the refusals still applies: the 64 by 48 picture stays shown at twice
  // its size.
  EXPECT_EQ(Shown(), before);
  EXPECT_EQ(Crl().Ctl("Scr_Mag").Value(), 200);
  EXPECT_EQ(Composed().width, 64);
}

// The worked examples: each row opens the editor on a canvas, chooses a
// picture (or none), does its steps and reads the bars, the label and the
// shown place.
struct PlacementCase {
  const char* rule;
  WorkArea area;
  int32_t pictureWidth, pictureHeight;  // 0: no source chosen
  // Each step receives the control window when it is run, so the table can be built before any
  // editor exists.
  std::vector<std::function<void(ui::Form&)>> steps;
  // The percentage on the bar, while the label holds the factor as text: 50 goes with "0.5".
  int32_t mag;
  std::string label;
  // Its left and top are also the values expected on the two position bars.
  ui::Twips shown;
  // Each minimum is minus the shown width or height, and each maximum is the canvas width or
  // height.
  int32_t horMin, horMax, verMin, verMax;
};

// The name is kept as a bare pointer, which is fine for the string literals passed here. A pointer
// to a temporary string would dangle by the time the step runs.
std::function<void(ui::Form&)> Bar(const char* name, int32_t value) {
  return [name, value](ui::Form& f) { f.UserScroll(name, -1, value, false); };
}
// The index tells apart controls that share a name, such as the two Btn_Auto buttons. The default
// -1 goes with a name used by a single control.
std::function<void(ui::Form&)> Press(const char* name, int16_t index = -1) {
  return [name, index](ui::Form& f) { f.UserClick(name, index); };
}
const auto kFitWithMargins = Press("Btn_Auto", 0);
const auto kFitWithoutMargins = Press("Btn_Auto", 1);
const auto kCentre = Press("Btn_center");

TEST_F(EditorTest, WorkedExamplesOfPlacingAndMagnifying) {
  const WorkArea k1000x700{0, 0, 1000, 700};
  const WorkArea k1024x740{0, 0, 1024, 740};
  const std::vector<PlacementCase> cases = {
      {"the fit with margins takes the smaller ratio",
       k1000x700,
       2000,
       1000,
       {kFitWithMargins},
       50,
       "0.5",
       {0, 0, 1000, 500},
       -1000,
       1000,
       -500,
       700},
      {"the fit without margins takes the larger ratio and does not move the picture",
       k1000x700,
       2000,
       1000,
       {Bar("Scr_Hor", 30), kFitWithoutMargins},
       70,
       "0.7",
       {30, 0, 1400, 700},
       -1400,
       1000,
       -700,
       700},
      {"centring after the fit without margins covers the canvas",
       k1000x700,
       2000,
       1000,
       {kFitWithoutMargins, kCentre},
       70,
       "0.7",
       {-200, 0, 1400, 700},
       -1400,
       1000,
       -700,
       700},
      {"centring puts the corner at half the difference",
       k1024x740,
       500,
       400,
       {kCentre},
       100,
       "1",
       {262, 170, 500, 400},
       -500,
       1024,
       -400,
       740},
      {"centring rounds halves to the even neighbour",
       k1024x740,
       501,
       403,
       {kCentre},
       100,
       "1",
       {262, 168, 501, 403},
       -501,
       1024,
       -403,
       740},
      {"half the size placed by the bars",
       k1024x740,
       800,
       600,
       {Bar("Scr_Mag", 50), Bar("Scr_Hor", 100), Bar("Scr_Ver", 50)},
       50,
       "0.5",
       {100, 50, 400, 300},
       -400,
       1024,
       -300,
       740},
      {"magnifying keeps the top-left corner",
       k1024x740,
       200,
       100,
       {Bar("Scr_Hor", 30), Bar("Scr_Ver", 20), Bar("Scr_Mag", 250)},
       250,
       "2.5",
       {30, 20, 500, 250},
       -500,
       1024,
       -250,
       740},
      {"the smallest percentages keep their shortest text",
       k1024x740,
       400,
       400,
       {Bar("Scr_Mag", 5)},
       5,
       "0.05",
       {0, 0, 20, 20},
       -20,
       1024,
       -20,
       740},
      {"a fit onto the bar's value leaves the factor unrounded",
       {0, 0, 1000, 700},
       1500,
       1050,
       {Bar("Scr_Mag", 67), kFitWithMargins},
       67,
       "0.6666667",
       {0, 0, 1000, 700},
       -1000,
       1000,
       -700,
       700},
      {"a fit's factor is shown with at most seven significant digits",
       {0, 0, 683, 700},
       1500,
       1050,
       {Bar("Scr_Mag", 46), kFitWithMargins},
       46,
       "0.4553333",
       {0, 0, 683, 478},
       -683,
       683,
       -478,
       700},
      {"a fit above 1000 percent is held at 1000",
       k1000x700,
       50,
       40,
       {kFitWithMargins},
       1000,
       "10",
       {0, 0, 500, 400},
       -500,
       1000,
       -400,
       700},
      {"a fit below 1 percent is held at 1",
       {0, 0, 100, 70},
       30000,
       100,
       {kFitWithMargins},
       1,
       "0.01",
       {0, 0, 300, 1},
       -300,
       100,
       -1,
       70},
      {"before any source a fit does nothing",
       k1000x700,
       0,
       0,
       {kFitWithoutMargins},
       100,
       "1",
       {0, 0, 100, 100},
       -100,
       1000,
       -100,
       700},
      {"before any source magnifying shrinks the empty preview to nothing",
       k1000x700,
       0,
       0,
       {Bar("Scr_Mag", 50)},
       50,
       "0.5",
       {0, 0, 0, 0},
       0,
       1000,
       0,
       700},
      {"positions are not cut to 16 bits",
       k1000x700,
       4000,
       3000,
       {Bar("Scr_Mag", 1000), Bar("Scr_Hor", -35000), Bar("Scr_Ver", -29000)},
       1000,
       "10",
       {-35000, -29000, 40000, 30000},
       -40000,
       1000,
       -30000,
       700},
      {"the bar at its minimum puts the picture just off the canvas",
       k1000x700,
       300,
       200,
       {Bar("Scr_Hor", -5000)},
       100,
       "1",
       {-300, 0, 300, 200},
       -300,
       1000,
       -200,
       700},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.rule);
    Start(c.area);
    if (c.pictureWidth > 0) Choose(Plain(c.pictureWidth, c.pictureHeight));
    for (const auto& step : c.steps) step(Crl());
    EXPECT_EQ(Crl().Ctl("Scr_Mag").Value(), c.mag);
    EXPECT_EQ(Crl().Ctl("Lbl_mag").Caption(), c.label);
    EXPECT_EQ(Shown(), c.shown);
    EXPECT_EQ(Crl().Ctl("Scr_Hor").Value(), c.shown.left);
    EXPECT_EQ(Crl().Ctl("Scr_Ver").Value(), c.shown.top);
    EXPECT_EQ((std::array{Crl().Ctl("Scr_Hor").Min(), Crl().Ctl("Scr_Hor").Max(),
                          Crl().Ctl("Scr_Ver").Min(), Crl().Ctl("Scr_Ver").Max()}),
              (std::array{c.horMin, c.horMax, c.verMin, c.verMax}));
  }
  EXPECT_TRUE(host.ui.messages.empty());
}

TEST_F(EditorTest, FlipsTwiceGiveThePictureBack) {
  Start();
  const Picture source = Numbered(7, 5);
  Choose(source);
  Crl().UserClick("Btn_Hor");
  EXPECT_EQ(Crl().Ctl("Tex_file").Text(), "変更済み");
  // In a row of seven, column 0 now holds what was in column 6, and the row stays the same.
  EXPECT_EQ(Read(kRotate).At(0, 0), source.At(6, 0));
  EXPECT_EQ(Read(kRotate).At(6, 4), source.At(0, 4));
  Crl().UserClick("Btn_Hor");
  // The result is read back from the file, so the second press must have worked on the flipped
  // picture and replaced the earlier file.
  EXPECT_EQ(Read(kRotate).bgr, source.bgr);
  Crl().UserClick("Btn_Ver");
  // In a column of five, row 0 now holds what was in row 4. Column 2 is the same on both sides.
  EXPECT_EQ(Read(kRotate).At(2, 0), source.At(2, 4));
  Crl().UserClick("Btn_Ver");
  EXPECT_EQ(Read(kRotate).bgr, source.bgr);
  // The picture held in memory and the one on disk must not drift apart.
  EXPECT_EQ(Composed().bgr, source.bgr);
}

TEST_F(EditorTest, QuarterTurnsMoveEveryPixel) {
  Start();
  // a b c        clockwise:  d a     counterclockwise:  c f
  // d e f                    e b                        b e
  //                          f c                        a d
  const Bgr a{1, 0, 0}, b{2, 0, 0}, c{3, 0, 0}, d{4, 0, 0}, e{5, 0, 0}, f{6, 0, 0};
  Picture source(3, 2);
  const std::vector<Bgr> sourcePixels = {a, b, c, d, e, f};
  // Index i goes to column i % 3 and row i / 3, so e, at index 4, lands at (1, 1).
  for (int32_t i = 0; i < 6; ++i) source.Set(i % 3, i / 3, sourcePixels[static_cast<size_t>(i)]);
  // Lists the pixels row by row from the top, so the expected lists below read like the drawing
  // above.
  auto pixelsOf = [](const Picture& p) {
    std::vector<Bgr> pixels;
    for (int32_t y = 0; y < p.height; ++y) {
      for (int32_t x = 0; x < p.width; ++x) pixels.push_back(p.At(x, y));
    }
    return pixels;
  };
  Choose(source);
  Crl().UserClick("Btn_Clockwise");
  Picture turned = Read(kRotate);
  EXPECT_EQ((std::array{turned.width, turned.height}), (std::array{2, 3}));
  EXPECT_EQ(pixelsOf(turned), (std::vector<Bgr>{d, a, e, b, f, c}));
  // The first press undoes the clockwise turn and the second makes the net counterclockwise one.
  Crl().UserClick("Btn_Unclockwise");
  Crl().UserClick("Btn_Unclockwise");
  turned = Read(kRotate);
  EXPECT_EQ(pixelsOf(turned), (std::vector<Bgr>{c, f, b, e, a, d}));

  // Four turns of a larger picture with odd sides give it back, and no
  // row or column is left in any other colour on the way. It is turned in
  // several parts, each written as soon as it is done.
  const Picture big = Numbered(601, 23);
  Choose(big, "E:\\big.bmp");
  Crl().UserClick("Btn_Clockwise");
  const Picture once = Read(kRotate);
  EXPECT_EQ((std::array{once.width, once.height}), (std::array{23, 601}));
  // Clockwise, the bottom of the first column comes to the top left, so (0, 0) takes source row
  // 22. The opposite corner, (22, 600), takes the source's top right pixel.
  EXPECT_EQ(once.At(0, 0), big.At(0, 22));
  EXPECT_EQ(once.At(22, 600), big.At(600, 0));
  // The corners alone would miss a wrong seam between the parts, so the whole picture is compared
  // with the turn made by the plain function.
  EXPECT_EQ(once.bgr, RotateClockwise(big).bgr);
  EXPECT_EQ(Composed().bgr, once.bgr);
  Crl().UserClick("Btn_Unclockwise");
  EXPECT_EQ(Read(kRotate).bgr, big.bgr);
  // Each press starts from the result of the one before, so an error in any of the four turns
  // would remain in the last.
  for (int i = 0; i < 4; ++i) Crl().UserClick("Btn_Clockwise");
  EXPECT_EQ(Read(kRotate).bgr, big.bgr);
}

// What the user sees turns the way the file and the saved wallpaper do,
// whether the preview is the picture itself or a copy reduced for the canvas.
TEST_F(EditorTest, ThePreviewTurnsTheWayTheWorkingCopyAndTheSavedWallpaperDo) {
  const struct {
    const char* rule;
    WorkArea area;
    int32_t width, height;
  } cases[] = {
      {"a picture smaller than the canvas", {0, 0, 64, 48}, 9, 5},
      {"one reduced for the canvas", {0, 0, 64, 48}, 90, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    Start(c.area);
    const Picture source = Numbered(c.width, c.height);
    Choose(source);
    const Picture before = *Pre().Ctl("Pic_Main").GetPicture();
    Crl().UserClick("Btn_Clockwise");
    const Picture turned = RotateClockwise(source);
    EXPECT_EQ(Read(kRotate).bgr, turned.bgr);
    const Picture shown = *Pre().Ctl("Pic_Main").GetPicture();
    EXPECT_EQ((std::array{shown.width, shown.height}), (std::array{before.height, before.width}));
    EXPECT_EQ(shown.bgr, RotateClockwise(before).bgr);
    if (shown.width == turned.width) {
      EXPECT_EQ(shown.bgr, turned.bgr);
    }
    // Saved at natural size from the corner: the part on the canvas.
    Crl().UserClick("Btn_End");
    const Picture saved = Read(kNo1);
    for (int32_t y = 0; y < std::min(turned.height, saved.height); ++y) {
      for (int32_t x = 0; x < std::min(turned.width, saved.width); ++x) {
        ASSERT_EQ(saved.At(x, y), turned.At(x, y)) << x << "," << y;
      }
    }
    host.files.DeleteFile(kNo1);
    host.files.DeleteFile(kIni);
  }
}

// 自動 twice: the second press finds the bar where the first left it, so
// only the clamp keeps the factor within the bar's 1 to 1000 percent.
TEST_F(EditorTest, AutoPressedTwiceKeepsTheFactorWithinTheBar) {
  const struct {
    const char* rule;
    WorkArea area;
    int32_t width, height;
    int16_t button;
    int32_t percent;
    const char* caption;
    int32_t shownWidth;
  } cases[] = {
      {"a tiny picture, with margins", {0, 0, 1024, 738}, 1, 1, 0, 1000, "10", 10},
      {"a tiny picture, covering", {0, 0, 1024, 738}, 2, 1, 1, 1000, "10", 20},
      {"a huge one on a tiny canvas", {0, 0, 10, 10}, 3000, 2000, 0, 1, "0.01", 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    Start(c.area);
    Choose(Plain(c.width, c.height));
    for (int press = 0; press < 2; ++press) {
      Crl().UserClick("Btn_Auto", c.button);
      EXPECT_EQ(Crl().Ctl("Scr_Mag").Value(), c.percent) << press;
      EXPECT_FLOAT_EQ(app->editor->MagFactor, static_cast<float>(c.percent) / 100.0f) << press;
      EXPECT_EQ(Crl().Ctl("Lbl_mag").Caption(), c.caption) << press;
      EXPECT_EQ(Shown().width, c.shownWidth) << press;
    }
  }
}

// A fit whose factor rounds to 100 % leaves the bar where it was; the next
// source must still be saved at its natural size.
TEST_F(EditorTest, ANewSourceAfterAFitThatLeftTheBarAt100IsSavedAtNaturalSize) {
  Start();
  Choose(Plain(1020, 735));
  Crl().UserClick("Btn_Auto", 0);
  ASSERT_EQ(Crl().Ctl("Scr_Mag").Value(), 100);
  ASSERT_NE(app->editor->MagFactor, 1.0f);
  const Picture next = Numbered(600, 400);
  Choose(next, "E:\\next.bmp");
  Crl().UserClick("Btn_End");
  const Picture saved = Read(kNo1);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{599, 399}, std::pair{300, 17}}) {
    EXPECT_EQ(saved.At(x, y), next.At(x, y)) << x << "," << y;
  }
  EXPECT_EQ(saved.At(600, 0), kDesktop);
  EXPECT_EQ(saved.At(0, 400), kDesktop);
}

TEST_F(EditorTest, ATurnKeepsTheCornerAndTheFactorAndSwapsTheShownSides) {
  Start();
  Choose(Plain(640, 480));
  Scroll("Scr_Mag", 50);
  Scroll("Scr_Hor", 10);
  Scroll("Scr_Ver", 20);
  Crl().UserClick("Btn_Clockwise");
  // At half size 640 by 480 was shown as 320 by 240. The turn swaps these sides and leaves the
  // corner at (10, 20).
  EXPECT_EQ(Shown(), (ui::Twips{10, 20, 240, 320}));
  EXPECT_EQ(Crl().Ctl("Scr_Mag").Value(), 50);
  EXPECT_EQ(Crl().Ctl("Scr_Hor").Min(), -240);
  EXPECT_EQ(Crl().Ctl("Scr_Ver").Min(), -320);
  // The preview's picture keeps its natural size of 480 by 640; the factor lies in the control's
  // size.
  EXPECT_EQ(Pre().Ctl("Pic_Main").GetPicture()->width, 480);
  // The wait panel covered the control window while the turn ran, and is
  // back beside it; a flip shows none.
  EXPECT_NE(std::find(host.ui.log.begin(), host.ui.log.end(), "Refresh CrlFrm Pic_Rotate 0"),
            host.ui.log.end());
  // The control window is 5310 wide, so a left edge of 5400 puts the panel beyond its right side.
  EXPECT_EQ(Crl().Ctl("Pic_Rotate").Place().left, 5400);
  // The log still holds the turn's refreshes, which would otherwise be counted for the flip.
  host.ui.log.clear();
  Crl().UserClick("Btn_Hor");
  EXPECT_EQ(std::count_if(host.ui.log.begin(), host.ui.log.end(),
                          [](const std::string& line) { return line.starts_with("Refresh"); }),
            0);
}

// The control window is disabled for a turn and enabled again after it,
// also after one that failed; a control disabled before stays disabled.
TEST_F(EditorTest, ATurnGivesTheControlsBackAsTheyWere) {
  Start();
  Choose(Plain(64, 48));
  Crl().Ctl("Btn_Ver").SetEnabled(false);
  std::vector<bool> before;
  for (const auto& control : Crl().Controls()) before.push_back(control->Enabled());
  MemoryFormView* view = host.ui.ViewOf("CrlFrm");
  // Mid-way, only the wait panel is enabled, and a second click starts nothing.
  std::vector<std::string> enabledMidway;
  int turnsWritten = 0;
  host.files.beforeCommit = [&](const std::string& path) {
    if (path != kRotate || turnsWritten++ > 0) return;
    for (const auto& control : Crl().Controls()) {
      if (control->Enabled()) enabledMidway.push_back(control->Name());
    }
    Crl().UserClick("Btn_Clockwise");
  };
  for (const bool fail : {false, true}) {
    if (fail) host.files.FailWritesTo(kRotate);
    ASSERT_TRUE(view->ClickToFocus(Crl().Ctl("Btn_Clockwise")));
    Crl().UserClick("Btn_Clockwise");
    EXPECT_EQ(enabledMidway, std::vector<std::string>{"Pic_Rotate"}) << fail;
    // (A failed write is tried once more.)
    EXPECT_EQ(turnsWritten, fail ? 2 : 1) << fail;
    enabledMidway.clear();
    turnsWritten = 0;
    std::vector<bool> after;
    for (const auto& control : Crl().Controls()) after.push_back(control->Enabled());
    EXPECT_EQ(after, before) << fail;
    // The pressed button keeps the focus it lost while disabled.
    EXPECT_EQ(view->Focused(), &Crl().Ctl("Btn_Clockwise")) << fail;
  }
  EXPECT_EQ(host.ui.messages.size(), 1u);
}

TEST_F(EditorTest, BeforeASourceTheButtonsDoNothing) {
  Start();
  // The save button is among them: without a source it writes no bitmap and leaves the editor
  // open.
  for (const char* button : {"Btn_Hor", "Btn_Ver", "Btn_Clockwise", "Btn_Unclockwise", "Btn_End"}) {
    Crl().UserClick(button);
  }
  EXPECT_EQ(Crl().Ctl("Tex_file").Text(), "");
  EXPECT_FALSE(host.files.Exists(kRotate));
  EXPECT_FALSE(host.files.Exists(kNo1));
  EXPECT_TRUE(app->editor->IsOpen());
  EXPECT_TRUE(host.ui.messages.empty());
}

TEST_F(EditorTest, ASourceGoneSinceItWasChosenDoesNothing) {
  Start();
  Choose(Plain(20, 10));
  // The picture is still held in memory, yet the presses depend on the file as well. With it gone,
  // neither a working copy nor a save is made.
  host.files.DeleteFile(kSource);
  Crl().UserClick("Btn_Hor");
  Crl().UserClick("Btn_End");
  EXPECT_EQ(Crl().Ctl("Tex_file").Text(), kSource);
  EXPECT_FALSE(host.files.Exists(kRotate));
  EXPECT_TRUE(app->editor->IsOpen());
}

TEST_F(EditorTest, ARotateBitmapThatCannotBeWrittenIsReportedAndNothingChanges) {
  Start();
  const Picture source = Numbered(6, 4);
  Choose(source);
  host.files.FailWritesTo(kRotate);
  Crl().UserClick("Btn_Hor");
  // The turn is tried after the failed flip, so each kind of press must report its own failure and
  // leave the state usable for the next.
  Crl().UserClick("Btn_Clockwise");
  ASSERT_EQ(host.ui.messages.size(), 2u);
  EXPECT_NE(host.ui.messages[0].text.find(kRotate), std::string::npos);
  EXPECT_EQ(Crl().Ctl("Tex_file").Text(), kSource);
  EXPECT_EQ(Composed().bgr, source.bgr);
  // The sides are still 6 by 4. A turn that had changed the state before its write succeeded would
  // show 4 by 6.
  EXPECT_EQ(Shown(), (ui::Twips{0, 0, 6, 4}));
  EXPECT_FALSE(host.files.Exists(kRotate));
}

// The working copy a press replaces goes while the new one is made; when
// the source is that very file, chosen from the program's folder, it stays
// until the new copy is in place, so a write that fails loses nothing.
TEST_F(EditorTest, ATurnOfTheWorkingCopyItselfThatFailsKeepsTheFile) {
  Start();
  const Picture source = Numbered(6, 4);
  Choose(source, kRotate);
  // A copy of the bytes, taken before the presses, so that it cannot change along with the file.
  const std::vector<uint8_t> chosen = *host.files.Bytes(kRotate);
  host.files.FailWritesTo(kRotate);
  for (const char* button : {"Btn_Clockwise", "Btn_Hor"}) {
    Crl().UserClick(button);
    // Fatal, because the next line dereferences the file's bytes and needs the file to exist.
    ASSERT_TRUE(host.files.Exists(kRotate)) << button;
    EXPECT_EQ(*host.files.Bytes(kRotate), chosen) << button;
    EXPECT_EQ(Composed().bgr, source.bgr) << button;
  }
  EXPECT_EQ(host.ui.messages.size(), 2u);
}

TEST_F(EditorTest, ATurnWhoseWriteFailsPartWayLeavesNoFileAndNothingChanged) {
  Start();
  // Several megabytes: the file is written in several writes while the
  // turn is still being made.
  const Picture source = Numbered(1200, 1100);
  Choose(source);
  for (const int failAt : {1, 2, 3}) {
    // The count starts again for each press, so failAt names a call within this press: the first,
    // second or third.
    host.faults.calls = 0;
    host.faults.failAt = failAt;
    Crl().UserClick("Btn_Clockwise");
    EXPECT_FALSE(host.files.Exists(kRotate)) << failAt;
    EXPECT_EQ(Crl().Ctl("Tex_file").Text(), kSource) << failAt;
    EXPECT_EQ(Composed().bgr, source.bgr) << failAt;
  }
  EXPECT_EQ(host.ui.messages.size(), 3u);
  // 0 turns the failures off. The press that follows must then give the right result, which shows
  // that the three failures left nothing behind.
  host.faults.failAt = 0;
  Crl().UserClick("Btn_Clockwise");
  EXPECT_EQ(Read(kRotate).bgr, RotateClockwise(source).bgr);
}

// The working copy a failed press had already removed is written back
// when it held the picture still being composed.
TEST_F(EditorTest, APressThatFailsAfterAnEarlierOneLeavesItsWorkingCopy) {
  Start();
  const Picture source = Numbered(1200, 1100);
  Choose(source);
  // This press makes the working copy that the later, failing presses have to leave in place.
  Crl().UserClick("Btn_Hor");
  ASSERT_EQ(Crl().Ctl("Tex_file").Text(), kChangedSource);
  const std::vector<uint8_t> flipped = *host.files.Bytes(kRotate);
  for (const char* button : {"Btn_Clockwise", "Btn_Ver"}) {
    host.faults.calls = 0;
    host.faults.failAt = 2;
    Crl().UserClick(button);
    // The copy has to be back by the time the press returns; switching the failure off here does
    // not help it. A turn and a flip are both tried against the same flipped bytes.
    host.faults.failAt = 0;
    ASSERT_TRUE(host.files.Exists(kRotate)) << button;
    EXPECT_EQ(*host.files.Bytes(kRotate), flipped) << button;
    EXPECT_EQ(Crl().Ctl("Tex_file").Text(), kChangedSource) << button;
  }
  EXPECT_EQ(host.ui.messages.size(), 2u);
}

TEST_F(EditorTest, SavingRightAfterChoosingPutsTheSourceInTheCorner) {
  Start();
  const Picture source = Numbered(40, 30);
  Choose(source);
  Crl().UserClick("Btn_End");
  EXPECT_FALSE(app->editor->IsOpen());
  const Picture saved = Read(kNo1);
  EXPECT_EQ((std::array{saved.width, saved.height}), (std::array{1024, 738}));
  // (39, 29) is the last pixel of the 40 by 30 source. (40, 0) and (0, 30) below are the first
  // ones outside it, and (1023, 737) is the canvas's far corner.
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{39, 29}, std::pair{17, 3}}) {
    EXPECT_EQ(saved.At(x, y), source.At(x, y)) << x << "," << y;
  }
  for (const auto& [x, y] : {std::pair{40, 0}, std::pair{0, 30}, std::pair{1023, 737}}) {
    EXPECT_EQ(saved.At(x, y), kDesktop) << x << "," << y;
  }
  // The default of -1 sets a missing key apart from a stored count of 0.
  EXPECT_EQ(host.ini.ReadInt("Main", "Count", -1, kIni), 1);
  EXPECT_EQ(host.ini.ReadString("no1", "DisplayName", "", kIni), "名称未設定1");
  EXPECT_EQ(host.ini.ReadString("no1", "FileName", "", kIni), "no1.bmp");
  EXPECT_EQ(host.ini.ReadString("no1", "SourceFile", "", kIni), kSource);
  // The qualified name is needed here and for the menu choice below, since the fixture has its own
  // Shown and Choose that would be found first.
  EXPECT_EQ(testing::Shown(*app->mainForm, "mnu_17"),
            (std::vector<testing::ShownItem>{{1, "名称未設定1", true}}));

  // The entry applies its bitmap unchanged.
  testing::Choose(host, *app, "mnu_17", 1);
  ASSERT_EQ(host.desktop.calls.size(), 1u);
  // Applying the entry writes temp.bmp, and its pixels must equal the saved ones: the bitmap
  // already has the canvas's size and is not drawn a second time at another scale.
  EXPECT_EQ(Read(kFolder + "temp.bmp").bgr, saved.bgr);
}

TEST_F(EditorTest, SavingDrawsThePlacedAndMagnifiedPicture) {
  Start({0, 0, 1024, 740});
  Choose(Plain(800, 600));
  Scroll("Scr_Mag", 50);
  Scroll("Scr_Hor", 100);
  Scroll("Scr_Ver", 50);
  Crl().Ctl("Txt_Main").SetText("夕焼け");
  Crl().UserClick("Btn_End");
  const Picture saved = Read(kNo1);
  EXPECT_EQ((std::array{saved.width, saved.height}), (std::array{1024, 740}));
  const Bgr plain{10, 200, 90};
  // 800 by 600 at half size is 400 by 300. From (100, 50) it covers columns 100 to 499 and rows 50
  // to 349, and the checks lie on both sides of those edges.
  EXPECT_EQ(saved.At(100, 50), plain);
  EXPECT_EQ(saved.At(499, 349), plain);
  EXPECT_EQ(saved.At(99, 50), kDesktop);
  EXPECT_EQ(saved.At(500, 349), kDesktop);
  EXPECT_EQ(saved.At(100, 350), kDesktop);
  EXPECT_EQ(host.ini.ReadString("no1", "DisplayName", "", kIni), "夕焼け");
}

TEST_F(EditorTest, SavingAfterTheFitAndCentringCoversTheCanvas) {
  Start({0, 0, 1000, 700});
  Choose(Plain(2000, 1000));
  Crl().UserClick("Btn_Auto", 1);
  Crl().UserClick("Btn_center");
  Crl().UserClick("Btn_End");
  const Picture saved = Read(kNo1);
  EXPECT_EQ((std::array{saved.width, saved.height}), (std::array{1000, 700}));
  // The larger ratio, 0.7, gives 1400 by 700, and centring moves it to -200. It overlaps the
  // canvas by 200 columns on each side, so no desktop colour is left anywhere.
  EXPECT_EQ(saved.bgr, Plain(1000, 700).bgr);
}

TEST_F(EditorTest, SavingAfterARotationDrawsTheTurnedPictureAndRecordsTheChange) {
  Start();
  const Picture source = Numbered(5, 3);
  Choose(source);
  Crl().UserClick("Btn_Unclockwise");
  Crl().UserClick("Btn_Ver");
  Crl().UserClick("Btn_End");
  const Picture saved = Read(kNo1);
  // Counterclockwise, then mirrored top to bottom: a transpose, which puts
  // the source's top-left pixel in the top-left corner again.
  for (int32_t y = 0; y < 5; ++y) {
    // The turn puts source (4 - y, x) at (x, y), and the flip replaces y by 4 - y, which leaves
    // source (y, x).
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(saved.At(x, y), source.At(y, x)) << x << "," << y;
  }
  // The turned picture is 3 wide, so column 3 is the first one outside it.
  EXPECT_EQ(saved.At(3, 0), kDesktop);
  // The changed picture no longer matches the chosen file, so the entry records the marker text in
  // place of that path.
  EXPECT_EQ(host.ini.ReadString("no1", "SourceFile", "", kIni), "変更済み");
}

TEST_F(EditorTest, ASaveThatFailsIsReportedRecordsNothingAndStaysOpen) {
  Start();
  Choose(Plain(30, 20));
  host.files.FailWritesTo(kNo1);
  Crl().UserClick("Btn_End");
  ASSERT_EQ(host.ui.messages.size(), 1u);
  EXPECT_NE(host.ui.messages[0].text.find(kNo1), std::string::npos);
  EXPECT_FALSE(host.files.Exists(kNo1));
  // The bitmap is written before the entry is recorded, so after a failed write the ini file does
  // not exist either.
  EXPECT_FALSE(host.files.Exists(kIni));
  EXPECT_EQ(app->IndividualList.size(), 1u);
  EXPECT_TRUE(app->editor->IsOpen());
  EXPECT_EQ(Crl().Ctl("Tex_file").Text(), kSource);
}

TEST_F(EditorTest, ABitmapAlreadyThereIsKeptAndTheNextFreeNumberTaken) {
  const std::string kNo2 = kFolder + "individual\\no2.bmp";
  const std::string kNo3 = kFolder + "individual\\NO3.BMP";
  host.files.AddFile(kNo1, std::string("another's"));
  host.files.AddFile(kNo3, std::string("and another's"));
  Start();
  Choose(Plain(30, 20));
  Crl().Ctl("Txt_filename").SetText("no3.bmp");
  Crl().UserClick("Btn_End");
  EXPECT_FALSE(app->editor->IsOpen());
  EXPECT_EQ(host.files.Bytes(kNo1)->size(), 9u);
  EXPECT_EQ(host.files.Bytes(kNo3)->size(), 13u);
  EXPECT_EQ(Read(kNo2).width, 1024);
  EXPECT_EQ(host.ini.ReadString("no1", "FileName", "", kIni), "no2.bmp");
  EXPECT_TRUE(host.ui.messages.empty());
}

TEST_F(EditorTest, ABitmapWhoseRecordFailsIsRemovedAndTheEditorStaysOpen) {
  Start();
  Choose(Plain(30, 20));
  host.files.FailWritesTo(kIni);
  Crl().UserClick("Btn_End");
  ASSERT_EQ(host.ui.messages.size(), 1u);
  EXPECT_NE(host.ui.messages[0].text.find("登録されていません"), std::string::npos);
  EXPECT_FALSE(host.files.Exists(kNo1));
  EXPECT_FALSE(host.files.Exists(kIni));
  EXPECT_EQ(app->IndividualList.size(), 1u);
  EXPECT_TRUE(app->editor->IsOpen());
  EXPECT_EQ(Crl().Ctl("Tex_file").Text(), kSource);
}

TEST_F(EditorTest, TheNameThatMarksDeletedEntriesIsRefused) {
  Start();
  Choose(Plain(30, 20));
  Crl().UserType("Txt_Main", -1, "none_of_name");
  Crl().UserClick("Btn_End");
  ASSERT_EQ(host.ui.messages.size(), 1u);
  EXPECT_EQ(host.ui.messages[0].text, "　その名前だけは使えません。");
  EXPECT_EQ(host.ui.messages[0].caption, "申し訳ない");
  EXPECT_EQ(host.ui.messages[0].style, kMbOk | kMbIconExclamation);
  // The name is refused before the bitmap is written, and the editor stays open so that another
  // can be typed.
  EXPECT_FALSE(host.files.Exists(kNo1));
  EXPECT_TRUE(app->editor->IsOpen());
}

TEST_F(EditorTest, AFileNameThatLeadsOutOfTheFolderIsRefusedAndNothingWritten) {
  Start();
  Choose(Plain(30, 20));
  for (const char* name :
       {"../../escaped.bmp", "..\\..\\escaped.bmp", "C:\\escaped.bmp", "NUL.bmp"}) {
    host.ui.messages.clear();
    Crl().Ctl("Txt_filename").SetText(name);
    const int commits = host.files.commits;
    Crl().UserClick("Btn_End");
    ASSERT_EQ(host.ui.messages.size(), 1u) << name;
    EXPECT_NE(host.ui.messages[0].text.find(name), std::string::npos) << name;
    EXPECT_EQ(host.files.commits, commits) << name;
    EXPECT_TRUE(app->editor->IsOpen()) << name;
    EXPECT_EQ(app->IndividualList.size(), 1u) << name;
  }
  EXPECT_FALSE(host.files.Exists(kIni));
  EXPECT_FALSE(host.files.Exists("C:\\Program Files\\escaped.bmp"));
}

// The file-name box stands out of sight: a user who cannot see it must not
// type into it, by Tab from the name box, by Shift+Tab or by a click.
TEST_F(EditorTest, TheOutOfSightFileNameBoxTakesNoFocus) {
  Start();
  MemoryFormView* view = host.ui.ViewOf("CrlFrm");
  ASSERT_NE(view, nullptr);
  const ui::Control& hidden = Crl().Ctl("Txt_filename");
  EXPECT_FALSE(view->ClickToFocus(hidden));
  for (const bool shift : {false, true}) {
    SCOPED_TRACE(shift ? "Shift+Tab" : "Tab");
    ASSERT_TRUE(view->ClickToFocus(Crl().Ctl("Txt_Main")));
    std::vector<std::string> reached;
    // Round the whole window and back to the name box.
    for (size_t n = 0; n < Crl().Controls().size(); ++n) {
      const ui::Control* focused = view->PressTab(shift);
      ASSERT_NE(focused, nullptr);
      EXPECT_NE(focused, &hidden);
      if (focused->Name() == "Txt_Main") break;
      reached.push_back(focused->Name());
    }
    EXPECT_EQ(view->Focused(), &Crl().Ctl("Txt_Main"));
    // The controls a user sees are still reached.
    EXPECT_NE(std::find(reached.begin(), reached.end(), "Btn_End"), reached.end());
  }
  EXPECT_EQ(Crl().Ctl("Txt_filename").Text(), "no1.bmp");
}

// 変更を破棄する, and a close request to either window (Alt+F4, the window
// manager), which acts as it.
TEST_F(EditorTest, DiscardingClosesAndChangesNothing) {
  const struct {
    const char* way;
    std::function<void()> discard;
  } ways[] = {
      {"変更を破棄する", [this] { Crl().UserClick("Btn_Cancel"); }},
      {"the control window closed", [this] { Crl().UserClose(); }},
      {"the preview closed", [this] { Pre().UserClose(); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.way);
    Start();
    Choose(Plain(30, 20));
    Crl().UserClick("Btn_Hor");
    way.discard();
    EXPECT_FALSE(app->editor->IsOpen());
    EXPECT_EQ(host.ui.ViewOf("CrlFrm"), nullptr);
    EXPECT_EQ(host.ui.ViewOf("PreFrm"), nullptr);
    EXPECT_FALSE(host.files.Exists(kIni));
    // The working copy stays; the next opening starts afresh but keeps the
    // factor and the sizes.
    EXPECT_TRUE(host.files.Exists(kRotate));
    EditIndividual(*app, 1, 0);
    EXPECT_EQ(Crl().Ctl("Tex_file").Text(), "");
    EXPECT_EQ(Shown(), (ui::Twips{0, 0, 100, 100}));
    EXPECT_EQ(app->editor->BaseWidth, 30.0f);
    EditIndividual(*app, 4, 0);
    host.files.DeleteFile(kRotate);
  }
}

// While 変更を破棄する cannot be pressed (a turn runs), a close request
// leaves the editor as it is.
TEST_F(EditorTest, ACloseRequestWhileTheWindowIsDisabledIsIgnored) {
  Start();
  Choose(Plain(30, 20));
  Crl().Ctl("Btn_Cancel").SetEnabled(false);
  Crl().UserClose();
  Pre().UserClose();
  EXPECT_TRUE(app->editor->IsOpen());
  EXPECT_NE(host.ui.ViewOf("CrlFrm"), nullptr);
  EXPECT_EQ(Crl().Ctl("Tex_file").Text(), kSource);
}

TEST_F(EditorTest, StartingANewEntryWhileOpenResetsOnlyTheNames) {
  Start();
  Choose(Plain(30, 20));
  Crl().UserType("Txt_Main", -1, "途中");
  Crl().Ctl("Txt_filename").SetText("other.bmp");
  // Called while the editor is open, this does not reset the picture. Only the display name and
  // the file name go back to their defaults; the source and its place stay.
  EditIndividual(*app, 1, 0);
  EXPECT_EQ(Crl().Ctl("Txt_Main").Text(), "名称未設定1");
  EXPECT_EQ(Crl().Ctl("Txt_filename").Text(), "no1.bmp");
  EXPECT_EQ(Crl().Ctl("Tex_file").Text(), kSource);
  EXPECT_EQ(Shown(), (ui::Twips{0, 0, 30, 20}));
}

}  // namespace
}  // namespace quillobe
