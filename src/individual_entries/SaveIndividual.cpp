// The save streams: the canvas rows come out of the stretch one after the
// other straight into the BMP writer, so no canvas is held in memory, and
// the file replaces an old one of the same name only once it is complete.
#include "individual_entries/SaveIndividual.h"

#include "base/ProgramNames.h"
#include "app/PathRoutines.h"
#include "image/BmpCodec.h"
#include "image/Resample.h"
#include "individual_entries/EditorWindows.h"
#include "individual_entries/IndividualStore.h"
#include "wallpaper/FitToScreen.h"

namespace quillobe {
namespace {

using ui::EventType;

PictureError WriteCanvas(App& app, const Editor& e, const std::string& path) {
  std::unique_ptr<OutputFile> out = app.host.Files().CreateReplacing(path);
  if (!out) return PictureError::WriteFailed;
  const DestRect dest{RoundHalfEven(e.left), RoundHalfEven(e.top),
                      RoundHalfEven(static_cast<double>(e.MagFactor * e.BaseWidth)),
                      RoundHalfEven(static_cast<double>(e.MagFactor * e.BaseHeight))};
  PictureRowSource rows(e.picture);
  BmpWriter writer(*out, e.canvasWidth, e.canvasHeight);
  if (PictureError error =
          StretchHalftone(rows, e.canvasWidth, e.canvasHeight, e.background, dest, writer);
      error != PictureError::None) {
    return error;
  }
  if (writer.Finish() != PictureError::None || !out->Commit()) return PictureError::WriteFailed;
  return PictureError::None;
}

}  // namespace

void SaveIndividual(App& app, Editor& e) {
  if (e.MagFactor == 0) e.MagFactor = 1;
  if (!HasComposedPicture(app, e)) return;
  ui::Form& crl = *e.crl;
  const std::string name = crl.Ctl("Txt_Main").Text();
  if (RefusedAsReserved(app, name)) return;
  std::string fileName = crl.Ctl("Txt_filename").Text();
  if (!IsPlainFileName(fileName)) {
    app.host.Ui().ShowMessage("個別設定壁紙を保存できませんでした。\n" +
                                  DescribeUnsafeFileName(fileName) + "\n壁紙は登録されていません。",
                              std::string(kDisplayName));
    return;
  }
  FileSystem& files = app.host.Files();
  const std::string folder = IndividualFolder(app);
  if (!files.GetAttributes(folder)) files.CreateFolder(folder);
  // A bitmap of that name is another's: the next free number is taken.
  if (files.GetAttributes(folder + app.Sep() + fileName)) {
    fileName = FreeIndividualFileName(app);
    crl.Ctl("Txt_filename").SetText(fileName);
  }
  const std::string path = folder + app.Sep() + fileName;
  if (WriteCanvas(app, e, path) != PictureError::None) {
    app.host.Ui().ShowMessage("個別設定壁紙を保存できませんでした。\n" + path +
                                  "\nファイルを書き込めません（書き込みが禁止されているか、"
                                  "ディスクがいっぱいです）。\n壁紙は登録されていません。",
                              std::string(kDisplayName));
    return;
  }
  // Records the entry and closes the editor: nothing here runs after it,
  // but for a record that failed, whose bitmap no record would name.
  if (!EditIndividual(app, 4, 1, {name, fileName, crl.Ctl("Tex_file").Text()})) {
    files.DeleteFile(path);
  }
}

void BindSaveIndividual(App& app, Editor& editor, ui::Form& crl) {
  Editor* e = &editor;
  crl.On(EventType::Click, "Btn_End",
         [&app, e](ui::Form&, const ui::Event&) { SaveIndividual(app, *e); });
}

}  // namespace quillobe
