// Writing temp.bmp: streamed through the BMP writer into a file that
// replaces the old one only when it is complete.
#include "wallpaper/WorkingBitmap.h"

#include <vector>

#include "app/App.h"
#include "image/BmpCodec.h"
#include "image/PictureLoader.h"

namespace quillobe {

PictureError WriteWorkingBitmap(App& app, int32_t width, int32_t height,
                                std::unique_ptr<RowSource>& source,
                                const std::function<PictureError(RowSink&)>& fill) {
  std::unique_ptr<OutputFile> out = app.host.Files().CreateReplacing(app.WorkingBitmapPath());
  if (!out) return PictureError::WriteFailed;
  BmpWriter writer(*out, width, height);
  PictureError e = fill(writer);
  source.reset();
  if (e != PictureError::None) return e;
  if (writer.Finish() != PictureError::None || !out->Flush()) return PictureError::WriteFailed;
  if (app.BeforeWorkingBitmapReplaced && !app.BeforeWorkingBitmapReplaced()) {
    return PictureError::WriteFailed;
  }
  if (!out->Commit()) return PictureError::WriteFailed;
  return PictureError::None;
}

PictureError CopyToWorkingBitmap(App& app, const std::string& path) {
  LoadedPicture picture;
  if (PictureError e = OpenPicture(app.host.Files(), app.host.Decoder(), path, picture);
      e != PictureError::None) {
    return e;
  }
  std::unique_ptr<RowSource> rows;
  if (PictureError e = picture.TakeRows(rows); e != PictureError::None) return e;
  const int32_t width = rows->Width();
  const int32_t height = rows->Height();
  return WriteWorkingBitmap(app, width, height, rows, [&](RowSink& sink) {
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    for (int32_t y = 0; y < height; ++y) {
      if (PictureError e = rows->ReadRow(row.data()); e != PictureError::None) return e;
      if (PictureError e = sink.WriteRow(y, row.data()); e != PictureError::None) return e;
    }
    return PictureError::None;
  });
}

}  // namespace quillobe
