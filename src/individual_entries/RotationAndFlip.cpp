// Quarter turns and flips are exact, done in memory on the whole picture:
// every pixel moves and none is lost. The working copy is written whole
// and only then replaces the old one.
#include "individual_entries/RotationAndFlip.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "base/ProgramNames.h"
#include "base/Trace.h"
#include "image/BmpCodec.h"
#include "image/Orientation.h"
#include "individual_entries/EditorWindows.h"
#include "individual_entries/PositionAndMagnification.h"
#include "ui/FormView.h"

namespace quillobe {
namespace {

using ui::EventType;

// The working copy a press replaces is removed on a thread while the new
// one is made, not after it: freeing a large file's blocks and pages takes
// a while. Its picture is the one in memory (or a stale one), so a write
// that then fails loses nothing: the picture is written back; only a copy
// that is the source itself, chosen from the program's folder, stays until
// the new one is in place.
class OldCopyRemoval {
 public:
  OldCopyRemoval(FileSystem& files, std::string path, const std::string& source)
      : files_(files), path_(std::move(path)) {
    const std::string old = files.ChangeStamp(path_);
    if (old.empty()) return;  // none, or the host cannot tell
    if (source != kChangedSource) {
      const std::string stamp = files.ChangeStamp(source);
      if (stamp.empty() || stamp == old) return;
    }
    wanted_ = true;
  }
  // Once the new copy's file is made (the files are touched by one thread
  // at a time until then).
  void Start() {
    if (!wanted_) return;
    try {
      thread_ = std::jthread([this] { files_.DeleteFile(path_); });
      started_ = true;
    } catch (const std::system_error&) {
      // The commit replaces it.
    }
  }
  // Before the new copy takes the name.
  void Finish() {
    if (thread_.joinable()) thread_.join();
  }
  bool Started() const { return started_; }

 private:
  FileSystem& files_;
  std::string path_;
  bool wanted_ = false;
  bool started_ = false;
  std::jthread thread_;
};

// `removal`, when given, takes the copy this one replaces away meanwhile.
bool WriteWholeBitmap(FileSystem& files, const std::string& path, const Picture& picture,
                      OldCopyRemoval* removal) {
  std::unique_ptr<OutputFile> out = files.CreateReplacing(path);
  if (!out) return false;
  if (removal != nullptr) removal->Start();
  if (WriteBmp(*out, picture) != PictureError::None) return false;
  if (removal != nullptr) removal->Finish();
  return out->Commit();
}

// Output rows turned per part of a turn: a few megabytes of a large picture.
constexpr int32_t kTurnBandRows = 256;
constexpr unsigned kMaxTurnHelpers = 3;

// A quarter turn written to `path` while it is made: helpers turn bands of
// output rows, top to bottom, and each band goes to the file as soon as it
// and those above it are done, so the turn and the write overlap. The file
// is complete and in place when this returns true; `turned` is the turned
// picture either way. Memory of the picture's size in `turned` is used
// as it is: the turn writes every byte of it.
bool TurnAndWrite(FileSystem& files, const std::string& path, const Picture& picture,
                  bool clockwise, Picture& turned, OldCopyRemoval& removal) {
  TraceStep("editor: turn begins");
  std::unique_ptr<OutputFile> out = files.CreateReplacing(path);
  if (!out) return false;
  removal.Start();
  if (turned.bgr.size() == picture.bgr.size()) {
    turned.width = picture.height;
    turned.height = picture.width;
  } else {
    turned = Picture::Held(picture.height, picture.width);
  }
  const int32_t bands = (turned.height + kTurnBandRows - 1) / kTurnBandRows;
  std::mutex mutex;
  std::condition_variable bandDone;
  std::vector<bool> done(static_cast<size_t>(bands), false);
  std::atomic<int32_t> next{0};
  std::atomic<bool> stop{false};
  auto turnBands = [&] {
    for (int32_t band = next++; band < bands && !stop; band = next++) {
      RotateRowsInto(picture, turned, clockwise, band * kTurnBandRows, (band + 1) * kTurnBandRows);
      const std::lock_guard lock(mutex);
      done[static_cast<size_t>(band)] = true;
      bandDone.notify_all();
    }
  };
  std::vector<std::thread> helpers;
  const unsigned wanted =
      std::min(std::max(std::thread::hardware_concurrency(), 2u) - 1, kMaxTurnHelpers);
  for (unsigned t = 0; t < wanted && static_cast<int32_t>(t) < bands; ++t) {
    try {
      helpers.emplace_back(turnBands);
    } catch (const std::system_error&) {
      break;
    }
  }
  if (helpers.empty()) turnBands();  // no thread: the whole turn first
  BmpWriter writer(*out, turned.width, turned.height);
  bool ok = true;
  for (int32_t band = 0; ok && band < bands; ++band) {
    {
      std::unique_lock lock(mutex);
      bandDone.wait(lock, [&] { return done[static_cast<size_t>(band)]; });
    }
    const int32_t end = std::min((band + 1) * kTurnBandRows, turned.height);
    ok = writer.WriteRows(turned, band * kTurnBandRows, end) == PictureError::None;
  }
  stop = !ok;
  for (std::thread& helper : helpers) helper.join();
  TraceStep("editor: turned rows handed to the file");
  if (!ok || writer.Finish() != PictureError::None) return false;
  removal.Finish();
  const bool committed = out->Commit();
  TraceStep("editor: rotate.bmp in place");
  return committed;
}

// Pic_Rotate moved over the control window and painted, then moved back
// just right of the visible area when it goes. Meanwhile the window's
// controls are disabled, so that a click made during a turn cannot start
// another; those that were enabled are enabled again, however the turn ends,
// and the pressed button, which lost the focus with them, gets it back.
class WaitPanel {
 public:
  WaitPanel(ui::Form& crl, const char* pressed)
      : panel_(crl.Ctl("Pic_Rotate")), away_(panel_.Place()), pressed_(crl.Ctl(pressed)) {
    for (const auto& control : crl.Controls()) {
      if (control.get() == &panel_ || !control->Enabled()) continue;
      control->SetEnabled(false);
      disabled_.push_back(control.get());
    }
    panel_.Move(ui::Twips{0, away_.top, away_.width, away_.height});
    if (crl.View()) crl.View()->Refresh();
  }
  ~WaitPanel() {
    panel_.Move(away_);
    for (ui::Control* control : disabled_) control->SetEnabled(true);
    pressed_.SetFocus();
  }
  WaitPanel(const WaitPanel&) = delete;
  WaitPanel& operator=(const WaitPanel&) = delete;

 private:
  ui::Control& panel_;
  ui::Twips away_;
  ui::Control& pressed_;
  std::vector<ui::Control*> disabled_;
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
  if (turn) wait.emplace(*e.crl, code == kTurnClockwise ? "Btn_Clockwise" : "Btn_Unclockwise");
  Picture turned;
  if (turn) turned = std::move(e.spare);
  const std::string path = RotateBitmapPath(app);
  // The preview copy takes the same exact turn or flip (no second stretch
  // of the whole picture); a turned one is made beside the big turn.
  std::optional<Picture> preview;
  auto turnPreview = [&] {
    preview =
        code == kTurnClockwise ? RotateClockwise(*e.preview) : RotateCounterClockwise(*e.preview);
  };
  std::jthread previewTurn;
  if (turn && e.preview) {
    try {
      previewTurn = std::jthread([&] {
        try {
          turnPreview();
        } catch (const std::bad_alloc&) {
          // Tried again below.
        }
      });
    } catch (const std::system_error&) {
      // Made after the big turn.
    }
  }
  bool written = false;
  OldCopyRemoval removal(app.host.Files(), path, e.crl->Ctl("Tex_file").Text());
  if (turn) {
    written =
        TurnAndWrite(app.host.Files(), path, e.picture, code == kTurnClockwise, turned, removal);
    if (previewTurn.joinable()) previewTurn.join();
    if (written && e.preview && !preview) turnPreview();
    TraceStep("editor: preview turned");
  } else {
    Flip(e.picture, code);
    written = WriteWholeBitmap(app.host.Files(), path, e.picture, &removal);
  }
  wait.reset();
  if (!written) {
    if (turn) {
      e.spare = std::move(turned);
    } else {
      Flip(e.picture, code);
    }
    // The copy that went held the picture still being composed: it is put
    // back, so that "変更済み" still names a file beside the program.
    if (removal.Started() && e.crl->Ctl("Tex_file").Text() == kChangedSource) {
      removal.Finish();
      WriteWholeBitmap(app.host.Files(), path, e.picture, nullptr);
    }
    app.host.Ui().ShowMessage(
        "画像を回転・反転できませんでした。\n作業用のファイルを書き込めません。\n" + path +
            "\n画像は元のままです。",
        std::string(kDisplayName));
    return;
  }
  if (turn) {
    e.spare = std::move(e.picture);
    e.picture = std::move(turned);
  }
  e.BaseWidth = static_cast<float>(e.picture.width);
  e.BaseHeight = static_cast<float>(e.picture.height);
  if (e.preview) {
    if (!turn) {
      preview = *e.preview;
      Flip(*preview, code);
    }
    e.preview = std::make_shared<const Picture>(std::move(*preview));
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
