// Quarter turns and flips are exact, done in memory on the whole picture:
// every pixel moves and none is lost. The working copy is written whole
// and only then replaces the old one.
#include "individual_entries/RotationAndFlip.h"

#include <optional>

#include "app/MainForm.h"
#include "image/BmpCodec.h"
#include "image/Orientation.h"
#include "individual_entries/EditorWindows.h"
#include "individual_entries/PositionAndMagnification.h"
#include "ui/FormView.h"

namespace quillobe {
namespace {

using ui::EventType;

bool WriteWholeBitmap(FileSystem& files, const std::string& path, const Picture& picture) {
  std::unique_ptr<OutputFile> out = files.CreateReplacing(path);
  return out && WriteBmp(*out, picture) == PictureError::None && out->Commit();
}

// Pic_Rotate moved over the control window and painted, then moved back
// just right of the visible area when it goes.
class WaitPanel {
 public:
  explicit WaitPanel(ui::Form& crl) : panel_(crl.Ctl("Pic_Rotate")), away_(panel_.Place()) {
    panel_.Move(ui::Twips{0, away_.top, away_.width, away_.height});
    if (crl.View()) crl.View()->Refresh();
  }
  ~WaitPanel() { panel_.Move(away_); }
  WaitPanel(const WaitPanel&) = delete;
  WaitPanel& operator=(const WaitPanel&) = delete;

 private:
  ui::Control& panel_;
  ui::Twips away_;
};

// A flip undoes itself.
void Flip(Picture& picture, int code) {
  if (code == kFlipLeftRight) {
    MirrorRowsInPlace(picture);
  } else {
    MirrorColumnsInPlace(picture);
  }
}

}  // namespace

std::string RotateBitmapPath(const App& app) { return app.ProgramFolderWithSep() + "rotate.bmp"; }

void TransformImage(App& app, Editor& e, int code) {
  if (code < kFlipLeftRight || code > kTurnCounterClockwise) return;
  if (!HasComposedPicture(app, e)) return;
  const bool turn = code >= kTurnClockwise;
  // A turn of a large picture takes a moment: the wait panel covers the
  // control window meanwhile. Flips show none.
  std::optional<WaitPanel> wait;
  if (turn) wait.emplace(*e.crl);
  Picture turned;
  if (turn) {
    turned =
        code == kTurnClockwise ? RotateClockwise(e.picture) : RotateCounterClockwise(e.picture);
  } else {
    Flip(e.picture, code);
  }
  const std::string path = RotateBitmapPath(app);
  const bool written = WriteWholeBitmap(app.host.Files(), path, turn ? turned : e.picture);
  wait.reset();
  if (!written) {
    if (!turn) Flip(e.picture, code);
    app.host.Ui().ShowMessage(
        "画像を回転・反転できませんでした。\n作業用のファイルを書き込めません。\n" + path +
            "\n画像は元のままです。",
        std::string(kDisplayName));
    return;
  }
  if (turn) e.picture = std::move(turned);
  e.BaseWidth = static_cast<float>(e.picture.width);
  e.BaseHeight = static_cast<float>(e.picture.height);
  // The preview copy takes the same exact turn or flip: no second stretch
  // of the whole picture.
  if (e.preview) {
    Picture preview = code == kTurnClockwise          ? RotateClockwise(*e.preview)
                      : code == kTurnCounterClockwise ? RotateCounterClockwise(*e.preview)
                                                      : *e.preview;
    if (!turn) Flip(preview, code);
    e.preview = std::make_shared<const Picture>(std::move(preview));
    e.pre->Ctl("Pic_Main").SetPicture(e.preview);
  } else {
    TakePicture(e, std::move(e.picture));
  }
  e.crl->Ctl("Tex_file").SetText(std::string(kChangedSource));
  e.shownHeight = static_cast<double>(e.BaseHeight * e.MagFactor);
  e.shownWidth = static_cast<double>(e.BaseWidth * e.MagFactor);
  PlacePicture(e);
  ApplyPositionRange(e);
}

void BindRotationAndFlip(App& app, Editor& editor, ui::Form& crl) {
  Editor* e = &editor;
  for (const auto& [name, code] :
       {std::pair{"Btn_Hor", kFlipLeftRight}, std::pair{"Btn_Ver", kFlipTopBottom},
        std::pair{"Btn_Clockwise", kTurnClockwise},
        std::pair{"Btn_Unclockwise", kTurnCounterClockwise}}) {
    const int c = code;
    crl.On(EventType::Click, name,
           [&app, e, c](ui::Form&, const ui::Event&) { TransformImage(app, *e, c); });
  }
}

}  // namespace quillobe
