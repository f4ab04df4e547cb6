// One pass over the layout's rows feeds every monitor's writer, each taking
// its rows in whatever order the wrap gives them, so no monitor is held.
#include "wallpaper/MonitorBitmaps.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "image/BmpCodec.h"
#include "wallpaper/FitToScreen.h"

namespace quillobe {

namespace {

// C++'s % keeps the sign of the dividend, so the first remainder can be negative; adding size and
// reducing again brings it into 0..size-1. For value -100 and size 1000: -100, then 900, then 900.
// size must be above zero.
int32_t PositiveModulo(int64_t value, int64_t size) {
  return static_cast<int32_t>(((value % size) + size) % size);
}

// Touching edges count as inside, but an empty or inverted inner rectangle is refused even when it
// lies within outer.
bool Contains(const WorkArea& outer, const WorkArea& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom && inner.right > inner.left && inner.bottom > inner.top;
}

PictureError OpenLayout(FileSystem& files, const std::string& path,
                        std::unique_ptr<RowSource>& rows) {
  std::unique_ptr<InputFile> file = files.OpenRead(path);
  if (!file) return PictureError::NotFound;
  return OpenBmp(std::move(file), rows);
}

}  // namespace

// Compares dimensions only and reads no pixel row. The differences are taken in 64 bits so that
// far-apart edges cannot overflow.
bool IsLayoutBitmap(FileSystem& files, const std::string& path,
                    const std::vector<Monitor>& monitors) {
  if (monitors.empty()) return false;
  std::unique_ptr<RowSource> rows;
  if (OpenLayout(files, path, rows) != PictureError::None) return false;
  const WorkArea v = VirtualScreen(monitors);
  return int64_t{rows->Width()} == int64_t{v.right} - v.left &&
         int64_t{rows->Height()} == int64_t{v.bottom} - v.top;
}

PictureError WriteMonitorBitmaps(FileSystem& files, const std::string& layout,
                                 const std::vector<Monitor>& monitors,
                                 const std::vector<std::string>& paths) {
  if (monitors.empty() || paths.size() != monitors.size()) return PictureError::WriteFailed;
  std::unique_ptr<RowSource> rows;
  if (PictureError e = OpenLayout(files, layout, rows); e != PictureError::None) return e;
  const WorkArea v = VirtualScreen(monitors);
  const int32_t width = rows->Width();
  const int32_t height = rows->Height();
  if (int64_t{width} != int64_t{v.right} - v.left || int64_t{height} != int64_t{v.bottom} - v.top) {
    return PictureError::Corrupt;
  }
  // This check keeps the copying below in range: each monitor's width is positive and at most the
  // row's, and each of its rows turns up in the pass.
  for (const Monitor& m : monitors) {
    if (!Contains(v, m.bounds)) return PictureError::Corrupt;
  }

  // The writers refer to the files, so the files are declared first and outlive them.
  std::vector<std::unique_ptr<OutputFile>> outs;
  std::vector<std::unique_ptr<BmpWriter>> writers;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const WorkArea& b = monitors[i].bounds;
    outs.push_back(files.CreateReplacing(paths[i]));
    if (!outs.back()) return PictureError::WriteFailed;
    writers.push_back(
        std::make_unique<BmpWriter>(*outs.back(), b.right - b.left, b.bottom - b.top));
  }

  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  std::vector<uint8_t> part;
  // Bitmap rows do not arrive in screen order. With v.top -200 and height 1280, row 0 holds screen
  // row 0, and row 1080 holds screen row -200.
  for (int32_t y = 0; y < height; ++y) {
    if (PictureError e = rows->ReadRow(row.data()); e != PictureError::None) return e;
    // The virtual screen's row that this bitmap row holds.
    const int32_t py = v.top + PositiveModulo(int64_t{y} - v.top, height);
    for (size_t i = 0; i < monitors.size(); ++i) {
      const WorkArea& b = monitors[i].bounds;
      if (py < b.top || py >= b.bottom) continue;
      const int32_t w = b.right - b.left;
      part.resize(static_cast<size_t>(w) * 3);
      // Its columns run from the left edge's place, wrapping once at most.
      const int32_t first = PositiveModulo(b.left, width);
      // With b.left -100, w 300 and width 1000, first is 900 and before is 100; the other 200
      // pixels come from column 0. Without a wrap the second copy has length zero.
      const int32_t before = std::min(w, width - first);
      std::memcpy(part.data(), row.data() + static_cast<size_t>(first) * 3,
                  static_cast<size_t>(before) * 3);
      std::memcpy(part.data() + static_cast<size_t>(before) * 3, row.data(),
                  static_cast<size_t>(w - before) * 3);
      if (PictureError e = writers[i]->WriteRow(py - b.top, part.data()); e != PictureError::None) {
        return e;
      }
    }
  }
  rows.reset();
  // Every writer is finished before the first commit, so an error here leaves all the target paths
  // untouched.
  for (const std::unique_ptr<BmpWriter>& writer : writers) {
    if (PictureError e = writer->Finish(); e != PictureError::None) return e;
  }
  // A monitor's part without the others would show a mixed wallpaper.
  for (size_t i = 0; i < outs.size(); ++i) {
    if (outs[i]->Commit()) continue;
    // Files 0 to i-1 are the ones already committed.
    for (size_t j = 0; j < i; ++j) files.DeleteFile(paths[j]);
    return PictureError::WriteFailed;
  }
  return PictureError::None;
}

}  // namespace quillobe
