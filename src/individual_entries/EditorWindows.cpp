// The editor's windows and their life: PreFrm is declared per opening from
// the work area (its canvas is the work area's own width and height, placed
// at its top-left corner); CrlFrm is a fixed tool window owned by it.
#include "individual_entries/EditorWindows.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "base/ProgramNames.h"
#include "base/Trace.h"
#include "image/Parts.h"
#include "image/PictureLoader.h"
#include "image/Resample.h"
#include "individual_entries/IndividualStore.h"
#include "individual_entries/PositionAndMagnification.h"
#include "individual_entries/RotationAndFlip.h"
#include "individual_entries/SaveIndividual.h"
#include "settings/FileDialog.h"
#include "ui/FormView.h"
#include "wallpaper/ApplyWallpaper.h"
#include "wallpaper/FitToScreen.h"
#include "wallpaper/WorkingBitmap.h"

namespace quillobe {
namespace {

using ui::ControlKind;
using ui::ControlSpec;
using ui::EventType;
using ui::Twips;

ControlSpec Ctl(ControlKind kind, const char* name, int16_t index, const char* caption, Twips place,
                uint32_t flags = 0, const char* container = "") {
  ControlSpec c;
  c.kind = kind;
  c.name = name;
  c.index = index;
  c.caption = caption;
  c.place = place;
  c.flags = flags;
  c.container = container;
  return c;
}

ControlSpec Label(int16_t index, const char* caption, Twips place) {
  return Ctl(ControlKind::Label, "Label1", index, caption, place);
}

ControlSpec StepLabel(int16_t index, const char* caption, Twips place) {
  ControlSpec c = Label(index, caption, place);
  c.font = ui::Font{"ＭＳ Ｐゴシック", 120, true, true};
  c.foreColor = kStepLabelColor;
  return c;
}

ControlSpec Button(const char* name, const char* caption, Twips place, const char* container = "",
                   int16_t index = -1, uint32_t flags = 0) {
  return Ctl(ControlKind::Button, name, index, caption, place, flags, container);
}

ControlSpec Bar(ControlKind kind, const char* name, Twips place, int32_t min, int32_t max,
                int32_t largeChange, int32_t value, const char* container) {
  ControlSpec c = Ctl(kind, name, -1, "", place, 0, container);
  c.min = min;
  c.max = max;
  c.smallChange = 1;
  c.largeChange = largeChange;
  c.value = value;
  return c;
}

ui::FormSpec MakeCrlFrmSpec() {
  ui::FormSpec s;
  s.name = "CrlFrm";
  s.caption = std::string(kControlWindowCaption);
  s.width = 5310;
  s.height = 6375;
  s.border = ui::BorderStyle::FixedToolWindow;
  s.controlBox = false;
  s.showInTaskbar = false;
  s.startPosition = ui::StartPosition::CenterOwner;
  auto& c = s.controls;
  c.push_back(Label(0, "個別設定壁紙の詳細を設定します。", {120, 60, 5000, 240}));
  c.push_back(StepLabel(5, "Step 1", {120, 330, 1000, 300}));
  c.push_back(Label(1, "個別設定壁紙の元となるファイルを指定します。", {1140, 375, 4000, 240}));
  c.push_back(Ctl(ControlKind::TextBox, "Tex_file", -1, "", {120, 660, 3840, 300}, ui::kDisabled));
  c.push_back(Button("Btn_open", "参照...", {4080, 660, 1020, 300}));
  c.push_back(StepLabel(10, "Step 2", {120, 1020, 1000, 300}));
  c.push_back(Ctl(ControlKind::Frame, "Frame2", -1, "画像の回転と反転", {120, 1320, 4980, 960}));
  c.push_back(Button("Btn_Hor", "左右反転", {120, 240, 2300, 300}, "Frame2"));
  c.push_back(Button("Btn_Ver", "上下反転", {2540, 240, 2300, 300}, "Frame2"));
  c.push_back(Button("Btn_Clockwise", "時計回りに90度回転", {120, 580, 2300, 300}, "Frame2"));
  c.push_back(Button("Btn_Unclockwise", "反時計回りに90度回転", {2540, 580, 2300, 300}, "Frame2"));
  c.push_back(StepLabel(7, "Step 3", {120, 2340, 1000, 300}));
  c.push_back(Label(2, "表示位置と、拡大率を指定します。", {1140, 2385, 4000, 240}));
  c.push_back(Ctl(ControlKind::Frame, "ttt", -1, "表示位置", {120, 2640, 2400, 1600}));
  c.push_back(Button("Btn_center", "中心へ", {240, 560, 1560, 420}, "ttt"));
  c.push_back(
      Bar(ControlKind::VScrollBar, "Scr_Ver", {2040, 240, 255, 1020}, -100, 100, 50, 0, "ttt"));
  c.push_back(
      Bar(ControlKind::HScrollBar, "Scr_Hor", {120, 1290, 2160, 255}, -100, 100, 10, 0, "ttt"));
  c.push_back(Ctl(ControlKind::Frame, "Frame1", -1, "拡大率の設定", {2640, 2640, 2460, 1600}));
  c.push_back(Bar(ControlKind::HScrollBar, "Scr_Mag", {120, 270, 2220, 255}, kMinMagnification,
                  kMaxMagnification, 5, 100, "Frame1"));
  c.push_back(Ctl(ControlKind::Label, "Lbl_mag", -1, "1", {120, 600, 1500, 240}, ui::kAlignRight,
                  "Frame1"));
  c.push_back(Ctl(ControlKind::Label, "Label3", -1, "倍", {1680, 600, 400, 240}, 0, "Frame1"));
  c.push_back(Button("Btn_Auto", " 　自動　　（余白有）", {120, 900, 2220, 300}, "Frame1", 0));
  c.push_back(Button("Btn_Auto", " 　自動　　（余白無）", {120, 1230, 2220, 300}, "Frame1", 1));
  c.push_back(StepLabel(6, "Step 4", {120, 4300, 1000, 300}));
  c.push_back(Label(3, "この壁紙に名前をつけます。", {1140, 4345, 4000, 240}));
  c.push_back(Label(4, "ここで指定した名前がメニューに表示されます。", {120, 4620, 5000, 240}));
  c.push_back(Ctl(ControlKind::TextBox, "Txt_Main", -1, "", {120, 4880, 4980, 300}));
  c.push_back(StepLabel(8, "Finish", {120, 5240, 1000, 300}));
  c.push_back(Label(9, "保存ボタンを押して終了です。", {1140, 5285, 4000, 240}));
  c.push_back(
      Button("Btn_End", "保存して終了", {120, 5560, 2400, 360}, "", -1, ui::kDefaultButton));
  c.push_back(
      Button("Btn_Cancel", "変更を破棄する", {2700, 5560, 2400, 360}, "", -1, ui::kCancelButton));
  // Below the visible area: never seen, so never typed into either.
  c.push_back(
      Ctl(ControlKind::TextBox, "Txt_filename", -1, "Text1", {120, 6600, 2000, 300}, ui::kNoFocus));
  // The wait panel, kept just right of the visible area.
  c.push_back(Ctl(ControlKind::PictureBox, "Pic_Rotate", -1, "", {5400, 0, 5190, 6000}));
  c.push_back(Ctl(ControlKind::Label, "Label2", -1, "画像処理中につき、今しばらくお待ちください...",
                  {240, 2700, 4700, 480}, ui::kAlignCenter, "Pic_Rotate"));
  return s;
}

// Bands of the preview made at once while a source is read, where the
// source is read in one band.
constexpr int32_t kPreviewBands = 4;

// The first preview row of each band of the preview and, last, its height.
// Where the source is read in several bands at once, each band of the
// preview is made of one of them (its rows starting in it), so that it is
// done as soon as that band is: evenly split, one band of the preview
// would be left most of a decoder's band to stretch after the reading.
std::vector<int32_t> PreviewBands(const std::vector<int32_t>& sourceStarts, int32_t sourceHeight,
                                  int32_t previewHeight) {
  std::vector<int32_t> firsts;
  if (sourceStarts.size() >= 2) {
    for (const int32_t start : sourceStarts) {
      const int64_t first =
          (int64_t{start} * previewHeight + sourceHeight - 1) / std::max(sourceHeight, 1);
      firsts.push_back(static_cast<int32_t>(std::clamp<int64_t>(first, 0, previewHeight)));
    }
  } else {
    for (int32_t k = 0; k < kPreviewBands; ++k) firsts.push_back(previewHeight * k / kPreviewBands);
  }
  firsts.push_back(previewHeight);
  firsts.erase(std::unique(firsts.begin(), firsts.end()), firsts.end());
  if (firsts.size() == 1) firsts.push_back(previewHeight);  // a band of no rows
  return firsts;
}

// Below this size a turn makes its memory when it needs it.
constexpr int64_t kSpareMinPixels = int64_t{1} << 20;

// The preview copy's size: the picture reduced to fit the canvas, or as it
// is when it fits already.
bool PreviewSize(const Picture& picture, int32_t maxWidth, int32_t maxHeight, int32_t& width,
                 int32_t& height) {
  if (picture.width <= maxWidth && picture.height <= maxHeight) return false;
  const double scale = std::min(static_cast<double>(maxWidth) / picture.width,
                                static_cast<double>(maxHeight) / picture.height);
  width = std::max(RoundHalfEven(picture.width * scale), 1);
  height = std::max(RoundHalfEven(picture.height * scale), 1);
  return true;
}

std::shared_ptr<const Picture> MakePreview(const Picture& picture, int32_t maxWidth,
                                           int32_t maxHeight) {
  if (picture.Empty()) return nullptr;
  int32_t w = 0, h = 0;
  if (!PreviewSize(picture, maxWidth, maxHeight, w, h)) {
    return std::make_shared<const Picture>(picture);
  }
  auto preview = std::make_shared<Picture>(w, h);
  StretchHalftone(picture, *preview, DestRect{0, 0, w, h});
  return preview;
}

// Reads the source whole and makes its preview copy from the rows as they
// are decoded, instead of from the whole picture after (the preview's
// pixels are the same either way). The spare memory for its turns is made
// meanwhile on a third thread: the system hands new memory out page by
// page, which for a large picture takes a good part of the decode's time.
PictureError LoadSource(App& app, const Editor& e, const std::string& path, Picture& picture,
                        std::shared_ptr<const Picture>& preview, Picture& spare) {
  TraceStep("editor: source opens");
  LoadedPicture loaded;
  if (PictureError error =
          OpenPicture(app.host.Files(), app.host.Decoder(), path, loaded, DesktopMatte(app));
      error != PictureError::None) {
    return error;
  }
  std::unique_ptr<RowSource> rows;
  if (PictureError error = loaded.TakeRows(rows); error != PictureError::None) return error;
  const int32_t width = rows->Width(), height = rows->Height();
  if (!PictureSizeAllowed(width, height)) return PictureError::TooLarge;
  std::jthread making;
  if (int64_t{width} * height >= kSpareMinPixels) {
    try {
      making = std::jthread([&spare, width, height] {
        try {
          Picture made = Picture::Held(height, width);
          TouchPages(made.bgr);
          spare = std::move(made);
          TraceStep("editor: spare memory made");
        } catch (const std::bad_alloc&) {
          // Not to be had now: the first turn asks again.
        }
      });
    } catch (const std::system_error&) {
      // The first turn makes it instead.
    }
  }

  Picture whole = Picture::Held(width, height);
  int32_t w = 0, h = 0;
  if (!PreviewSize(whole, e.canvasWidth, e.canvasHeight, w, h)) {
    if (PictureError error = rows->ReadInto(whole, nullptr); error != PictureError::None) {
      return error;
    }
    preview = MakePreview(whole, e.canvasWidth, e.canvasHeight);
    picture = std::move(whole);
    return PictureError::None;
  }
  auto reduced = std::make_shared<Picture>(w, h);
  const std::vector<int32_t> bandFirsts = PreviewBands(rows->BandStarts(0.0), height, h);
  RowsInPlace inPlace(height);
  PictureError readError = PictureError::None;
  std::atomic<PictureError> stretchError{PictureError::None};
  {
    std::jthread reader;
    auto read = [&] {
      try {
        readError = rows->ReadInto(whole, &inPlace);
        TraceStep("editor: source read");
      } catch (const std::bad_alloc&) {
        readError = PictureError::TooLarge;
      }
      inPlace.Finish();
    };
    try {
      reader = std::jthread(read);
    } catch (const std::system_error&) {
      read();
    }
    // The preview in bands of its rows, each following the decoding on a
    // thread of its own: one alone would fall behind a decode in parts.
    const auto ready = [&inPlace](int32_t row) { return inPlace.WaitFor(row); };
    auto band = [&](size_t k) {
      try {
        if (!StretchHalftoneRows(whole, *reduced, DestRect{0, 0, w, h}, bandFirsts[k],
                                 bandFirsts[k + 1], ready)) {
          stretchError = PictureError::Corrupt;  // the read failed, and says why
        }
      } catch (const std::bad_alloc&) {
        stretchError = PictureError::TooLarge;
      }
    };
    RunParts(bandFirsts.size() - 1, true, band);
  }
  TraceStep("editor: preview made");
  if (readError != PictureError::None) return readError;
  if (stretchError != PictureError::None) return stretchError;
  picture = std::move(whole);
  preview = std::move(reduced);
  return PictureError::None;
}

// Btn_open: the chosen file becomes the source at its natural size at (0, 0).
void ChooseSource(App& app, Editor& e) {
  ui::Form& crl = *e.crl;
  const std::string path = cDialog(app.host.Ui())
                               .StartIn(app.settings.foldername)
                               .ShowOpen(crl.View() ? crl.View()->Handle() : 0, kOfnHideReadOnly,
                                         kImageFilter, 0, kEditorOpenTitle, "");
  if (path.empty()) return;
  Picture picture, spare;
  std::shared_ptr<const Picture> preview;
  if (PictureError error = LoadSource(app, e, path, picture, preview, spare);
      error != PictureError::None) {
    // The editor keeps what it had.
    app.host.Ui().ShowMessage(
        "この画像は使えません。\n" + path + "\n" + PictureReadFailureReason(error),
        std::string(kDisplayName));
    return;
  }
  crl.Ctl("Tex_file").SetText(path);
  e.BaseWidth = static_cast<float>(picture.width);
  e.BaseHeight = static_cast<float>(picture.height);
  e.picture = std::move(picture);
  e.spare = std::move(spare);
  e.preview = std::move(preview);
  e.pre->Ctl("Pic_Main").SetPicture(e.preview);
  e.left = e.top = 0;
  e.MagFactor = 1;
  e.shownWidth = e.BaseWidth;
  e.shownHeight = e.BaseHeight;
  PlacePicture(e);
  crl.Ctl("Scr_Mag").SetValue(100);
  // Also when the bar was at 100 already, after a fit that left it there.
  crl.Ctl("Lbl_mag").SetCaption("1");
  ApplyPositionRange(e);
  crl.Ctl("Scr_Hor").SetValue(0);
  crl.Ctl("Scr_Ver").SetValue(0);
}

void BindControlWindow(App& app, Editor& editor, ui::Form& crl) {
  Editor* e = &editor;
  crl.On(EventType::Click, "Btn_open",
         [&app, e](ui::Form&, const ui::Event&) { ChooseSource(app, *e); });
  crl.On(EventType::Click, "Btn_Cancel",
         [&app](ui::Form&, const ui::Event&) { EditIndividual(app, 4, 0); });
  // The window has no close box: Alt+F4 or the window manager's close acts as
  // 変更を破棄する (and, like it, not while the window is disabled).
  crl.OnCloseRequest([&crl] { crl.UserClick("Btn_Cancel"); });
  BindPositionAndMagnification(editor, crl);
  BindRotationAndFlip(app, editor, crl);
  BindSaveIndividual(app, editor, crl);
}

// Load of PreFrm: the control window is made, the preview emptied, and the
// control window shown over its owner with the focus.
void OnPreviewLoad(App& app, Editor& e) {
  e.crl = std::make_unique<ui::Form>(CrlFrmSpec());
  e.crl->SetOwner(e.pre.get());
  BindControlWindow(app, e, *e.crl);
  ResetPreview(e);
  if (e.pre->View()) e.pre->View()->ShowForm(true);
  if (!e.crl->Open(app.host.Ui().CreateView(*e.crl))) return;
  e.crl->View()->ShowForm(true);
  e.crl->View()->SetForeground();
}

}  // namespace

const ui::FormSpec& CrlFrmSpec() {
  static const ui::FormSpec spec = MakeCrlFrmSpec();
  return spec;
}

ui::FormSpec MakePreFrmSpec(const WorkArea& rc, uint32_t desktopColor) {
  ui::FormSpec s;
  s.name = "PreFrm";
  s.border = ui::BorderStyle::None;
  s.controlBox = false;
  s.showInTaskbar = false;
  s.pixelUnits = true;
  s.left = rc.left;
  s.top = rc.top;
  s.width = std::max(rc.right - rc.left, 1);
  s.height = std::max(rc.bottom - rc.top, 1);
  s.backColor = desktopColor;
  // The work surfaces of the original layout are never seen: the picture
  // is composed in memory.
  s.controls.push_back(
      Ctl(ControlKind::PictureBox, "Pic_Dummy", -1, "", {0, 0, 10, 10}, ui::kHidden));
  s.controls.push_back(
      Ctl(ControlKind::PictureBox, "Pic_Dummy2", -1, "", {0, 0, 10, 10}, ui::kHidden));
  ControlSpec canvas =
      Ctl(ControlKind::PictureBox, "Pic_Container", -1, "", {0, 0, s.width, s.height});
  canvas.backColor = desktopColor;
  s.controls.push_back(canvas);
  ControlSpec main =
      Ctl(ControlKind::Image, "Pic_Main", -1, "", {0, 0, 100, 100}, ui::kStretch, "Pic_Container");
  main.backColor = desktopColor;
  s.controls.push_back(main);
  return s;
}

Editor& EditorOf(App& app) {
  if (!app.editor) app.editor = std::make_shared<Editor>();
  return *app.editor;
}

void ResetPreview(Editor& e) {
  e.pre->Ctl("Pic_Main").SetPicture(nullptr);
  e.left = e.top = 0;
  e.shownWidth = e.shownHeight = 100;
  PlacePicture(e);
  ApplyPositionRange(e);
  e.crl->Ctl("Scr_Hor").SetValue(0);
  e.crl->Ctl("Scr_Ver").SetValue(0);
}

bool HasComposedPicture(App& app, const Editor& e) {
  const std::string& source = e.crl->Ctl("Tex_file").Text();
  if (source == kChangedSource) return !e.picture.Empty();
  return !source.empty() && app.host.Files().CanOpenForReading(source);
}

void TakePicture(Editor& e, Picture picture) {
  e.picture = std::move(picture);
  e.preview = MakePreview(e.picture, e.canvasWidth, e.canvasHeight);
  e.pre->Ctl("Pic_Main").SetPicture(e.preview);
}

namespace {

// The work area of the monitor the editor opens on: the one under the
// settings dialog it is opened from, the primary where that cannot be told.
WorkArea EditorWorkArea(App& app) {
  std::optional<ui::ScreenPoint> at;
  if (app.opsForm && app.opsForm->IsOpen() && app.opsForm->View()) {
    at = app.opsForm->View()->WindowCentre();
  }
  if (at) {
    for (const Monitor& m : GetMonitors(app)) {
      if (at->x >= m.bounds.left && at->x < m.bounds.right && at->y >= m.bounds.top &&
          at->y < m.bounds.bottom) {
        return m.workArea;
      }
    }
  }
  return GetWorkArea(app);
}

}  // namespace

void OpenEditor(App& app, const IndividualEntry& entry) {
  Editor& e = EditorOf(app);
  if (!e.IsOpen()) {
    // Fresh windows; the old forms go now, outside their own handlers.
    e.crl.reset();
    e.pre.reset();
    e.picture = Picture();
    e.spare = Picture();
    e.preview.reset();
    const WorkArea rc = EditorWorkArea(app);
    const uint32_t desktopColor = app.host.Screen().GetDesktopColor();
    e.preSpec = MakePreFrmSpec(rc, desktopColor);
    e.canvasWidth = e.preSpec.width;
    e.canvasHeight = e.preSpec.height;
    e.background = BgrFromColorRef(desktopColor);
    e.pre = std::make_unique<ui::Form>(e.preSpec);
    Editor* editor = &e;
    e.pre->On(EventType::Load, "PreFrm",
              [&app, editor](ui::Form&, const ui::Event&) { OnPreviewLoad(app, *editor); });
    e.pre->On(EventType::GotFocus, "PreFrm", [editor](ui::Form&, const ui::Event&) {
      if (editor->crl && editor->crl->View()) editor->crl->View()->SetForeground();
    });
    // Closing the preview is closing the editor: as the control window's.
    e.pre->OnCloseRequest([&app, editor] {
      if (editor->crl && editor->crl->IsOpen()) {
        editor->crl->UserClose();
      } else {
        CloseEditor(app);
      }
    });
    if (!e.pre->Open(app.host.Ui().CreateView(*e.pre)) || !e.crl || !e.crl->IsOpen()) {
      CloseEditor(app);
      app.host.Ui().ShowMessage("編集ウィンドウを開けませんでした。", std::string(kDisplayName));
      return;
    }
  }
  e.crl->Ctl("Txt_Main").SetText(entry.DisplayName);
  e.crl->Ctl("Txt_filename").SetText(entry.FileName);
}

void CloseEditor(App& app) {
  if (!app.editor) return;
  Editor& e = *app.editor;
  // The owned window first.
  if (e.crl) e.crl->Close();
  if (e.pre) e.pre->Close();
  // The whole picture is let go at once; the forms stay until the next opening.
  e.picture = Picture();
  e.spare = Picture();
  e.preview.reset();
}

}  // namespace quillobe
