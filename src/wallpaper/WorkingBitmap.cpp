// Writing temp.bmp: streamed through the BMP writer into a file that
// replaces the old one only when it is complete.
#include "wallpaper/WorkingBitmap.h"

#include <vector>

#include "app/App.h"
#include "base/Trace.h"
#include "image/BmpCodec.h"
#include "image/PictureLoader.h"
#include "image/SinkThread.h"

namespace quillobe {
namespace {

// Runs the steps in a fixed order: make the rows, wait for the writing thread, release the
// sources, complete and flush the file, ask the hook, commit. An error at any step returns before
// the commit.
PictureError WriteFile(App& app, OutputFile& out, int32_t width, int32_t height, RowSink* draft,
                       const std::function<void()>& release,
                       const std::function<PictureError(HeldRowsSink&)>& fill) {
  BmpWriter writer(out, width, height);
  // The file and the desktop take the rows on threads of their own, beside
  // the stretch that makes them and beside each other; only the file's
  // writing can fail the bitmap.
  SinkThread writing(writer, width, draft);
  TraceStep("rows begin");
  PictureError e = fill(writing);
  TraceStep("rows made");
  // Finish is called even when fill failed. The error from making the rows takes precedence, and a
  // writing error is reported only if fill succeeded.
  if (const PictureError written = writing.Finish(); e == PictureError::None) e = written;
  TraceStep("rows written");
  // By now no more rows are needed, and the sources are let go on failure as well as on success.
  release();
  if (e != PictureError::None) return e;
  if (writer.Finish() != PictureError::None || !out.Flush()) return PictureError::WriteFailed;
  TraceStep("file flushed");
  // The hook is optional. When it returns false the commit is skipped and the result is
  // WriteFailed, though the new file is already written in full.
  if (app.BeforeWorkingBitmapReplaced && !app.BeforeWorkingBitmapReplaced()) {
    return PictureError::WriteFailed;
  }
  if (!out.Commit()) return PictureError::WriteFailed;
  TraceStep("file committed");
  return PictureError::None;
}

// The sources are let go by `release`.
PictureError WriteWorking(App& app, int32_t width, int32_t height,
                          const std::function<void()>& release,
                          const std::function<PictureError(HeldRowsSink&)>& fill) {
  // If the file cannot be created, this returns before a draft is begun and without calling
  // release, so the caller still holds its sources.
  const std::string path = app.WorkingBitmapPath();
  std::unique_ptr<OutputFile> out = app.host.Files().CreateReplacing(path);
  if (!out) return PictureError::WriteFailed;
  TraceStep("file created");
  Desktop& screen = app.host.Screen();
  RowSink* draft = screen.BeginDraft(width, height);
  TraceStep("draft begun");
  const PictureError e = WriteFile(app, *out, width, height, draft, release, fill);
  // BeginDraft may give null, and then there is nothing to end. Otherwise the draft is ended on
  // failure too, with the flag telling whether path now holds the new bitmap.
  if (draft != nullptr) screen.EndDraft(path, e == PictureError::None);
  return e;
}

}  // namespace

// The lambda captures the caller's own pointer by reference, so it is null once the rows have been
// written.
PictureError WriteWorkingBitmap(App& app, int32_t width, int32_t height,
                                std::unique_ptr<RowSource>& source,
                                const std::function<PictureError(HeldRowsSink&)>& fill) {
  return WriteWorking(
      app, width, height, [&] { source.reset(); }, fill);
}

PictureError WriteWorkingBitmap(App& app, int32_t width, int32_t height,
                                std::vector<std::unique_ptr<RowSource>>& sources,
                                const std::function<PictureError(HeldRowsSink&)>& fill) {
  return WriteWorking(
      app, width, height, [&] { sources.clear(); }, fill);
}

PictureError CopyToWorkingBitmap(App& app, const std::string& path) {
  LoadedPicture picture;
  if (PictureError e = OpenPicture(app.host.Files(), app.host.Decoder(), path, picture);
      e != PictureError::None) {
    return e;
  }
  std::unique_ptr<RowSource> rows;
  if (PictureError e = picture.TakeRows(rows); e != PictureError::None) return e;
  // The size is copied out first because rows is reset during the call below, while fill, which
  // still reads from it, runs before that reset.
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
