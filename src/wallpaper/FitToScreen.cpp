// The fit onto the work area, streamed: the picture's rows go through the
// halftone stretch straight into the working bitmap, so neither the whole
// source nor the whole canvas is held in memory.
#include "wallpaper/FitToScreen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "app/App.h"
#include "base/Trace.h"
#include "image/BmpCodec.h"
#include "image/Parts.h"
#include "image/PictureLoader.h"
#include "wallpaper/WorkingBitmap.h"

namespace quillobe {

int32_t RoundHalfEven(double value) {
  double lower = std::floor(value);
  double diff = value - lower;
  double result = lower;
  if (diff > 0.5 || (diff == 0.5 && std::fmod(lower, 2.0) != 0.0)) result = lower + 1.0;
  return static_cast<int32_t>(result);
}

DestRect ComputeFit(int32_t canvasWidth, int32_t canvasHeight, int32_t pictureWidth,
                    int32_t pictureHeight, bool margins) {
  const double w1 = canvasWidth, h1 = canvasHeight, w2 = pictureWidth, h2 = pictureHeight;
  const float rW = static_cast<float>(w1 / w2);
  const float rH = static_cast<float>(h1 / h2);
  // Margins take the smaller ratio, no margins the larger; ties scale by rW.
  const bool byHeight = margins ? rW > rH : rW < rH;
  float s = 0, x = 0, y = 0;
  if (byHeight) {
    s = rH;
    x = static_cast<float>((w1 - w2 * static_cast<double>(s)) / 2);
  } else {
    s = rW;
    y = static_cast<float>((h1 - h2 * static_cast<double>(s)) / 2);
  }
  const float dh = static_cast<float>(h2 * static_cast<double>(s));
  const float dw = static_cast<float>(w2 * static_cast<double>(s));
  return DestRect{RoundHalfEven(x), RoundHalfEven(y), RoundHalfEven(dw), RoundHalfEven(dh)};
}

WorkArea GetWorkArea(App& app) {
  for (const Monitor& m : GetMonitors(app)) {
    if (m.primary) return m.workArea;
  }
  return app.host.Screen().GetWorkArea();
}

namespace {

bool IsEmpty(const WorkArea& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

std::vector<Monitor> GetMonitors(App& app) {
  std::vector<Monitor> monitors;
  bool primary = false;
  for (Monitor m : app.host.Screen().GetMonitors()) {
    if (IsEmpty(m.workArea)) continue;
    if (IsEmpty(m.bounds)) m.bounds = m.workArea;
    // A work area is part of its monitor; one reported beyond it is cut to it.
    const WorkArea cut{
        std::max(m.workArea.left, m.bounds.left), std::max(m.workArea.top, m.bounds.top),
        std::min(m.workArea.right, m.bounds.right), std::min(m.workArea.bottom, m.bounds.bottom)};
    if (IsEmpty(cut)) continue;
    m.workArea = cut;
    m.primary = m.primary && !primary;
    primary = primary || m.primary;
    monitors.push_back(std::move(m));
  }
  if (monitors.empty()) {
    const WorkArea area = app.host.Screen().GetWorkArea();
    monitors.push_back(Monitor{area, area, true, 0, {}});
  } else if (!primary) {
    monitors.front().primary = true;
  }
  return monitors;
}

WorkArea VirtualScreen(const std::vector<Monitor>& monitors) {
  if (monitors.empty()) return {};
  WorkArea v = monitors.front().bounds;
  for (const Monitor& m : monitors) {
    v.left = std::min(v.left, m.bounds.left);
    v.top = std::min(v.top, m.bounds.top);
    v.right = std::max(v.right, m.bounds.right);
    v.bottom = std::max(v.bottom, m.bounds.bottom);
  }
  return v;
}

namespace {

// The largest reduction the decoder can apply and still leave at least as
// many pixels as the destination needs in both directions.
void ChooseReduction(LoadedPicture& picture, DestRect dest) {
  for (int denominator : {8, 4, 2}) {
    if (int64_t{dest.width} * denominator <= picture.Width() &&
        int64_t{dest.height} * denominator <= picture.Height() && picture.ReduceBy(denominator)) {
      return;
    }
  }
}

// A monitor's fitted rows into the virtual screen's canvas at its work area.
class PlacedRowSink final : public RowSink {
 public:
  PlacedRowSink(Picture& canvas, int32_t x, int32_t y, int32_t width)
      : canvas_(canvas), x_(x), y_(y), bytes_(static_cast<size_t>(width) * 3) {}
  PictureError WriteRow(int32_t y, const uint8_t* bgr) override {
    std::memcpy(canvas_.Row(y_ + y) + static_cast<size_t>(x_) * 3, bgr, bytes_);
    return PictureError::None;
  }

 private:
  Picture& canvas_;
  int32_t x_, y_;
  size_t bytes_;
};

int32_t PositiveModulo(int64_t value, int64_t size) {
  return static_cast<int32_t>(((value % size) + size) % size);
}

// The picture decoded once, fitted to the work area of each of `monitors`
// on `canvas`, the virtual screen `v`'s.
PictureError FitOntoCanvas(App& app, const std::string& path, const std::vector<Monitor>& monitors,
                           const WorkArea& v, Picture& canvas, Bgr background) {
  LoadedPicture picture;
  if (PictureError e = OpenPicture(app.host.Files(), app.host.Decoder(), path, picture);
      e != PictureError::None) {
    return e;
  }
  const bool margins = app.settings.NoMargin == "false";
  std::vector<DestRect> dests;
  DestRect largest;
  for (const Monitor& m : monitors) {
    const DestRect d =
        ComputeFit(m.workArea.right - m.workArea.left, m.workArea.bottom - m.workArea.top,
                   picture.Width(), picture.Height(), margins);
    largest.width = std::max(largest.width, d.width);
    largest.height = std::max(largest.height, d.height);
    dests.push_back(d);
  }
  ChooseReduction(picture, largest);
  const int orientation = picture.Orientation();
  std::unique_ptr<RowSource> rows;
  if (PictureError e = picture.TakeStoredRows(rows); e != PictureError::None) return e;
  Picture stored(rows->Width(), rows->Height());
  if (PictureError e = rows->ReadInto(stored, nullptr); e != PictureError::None) return e;
  rows.reset();
  TraceStep("picture read");

  // Each monitor on a thread of its own: their work areas never overlap on
  // the canvas, and the picture is only read.
  std::vector<PictureError> errors(monitors.size(), PictureError::None);
  RunParts(monitors.size(), true, [&](size_t i) {
    const WorkArea& a = monitors[i].workArea;
    const int32_t w1 = a.right - a.left;
    const int32_t h1 = a.bottom - a.top;
    PlacedRowSink placed(canvas, a.left - v.left, a.top - v.top, w1);
    PictureRowSource source(stored);
    errors[i] = StretchHalftoneOriented(source, orientation, w1, h1, background, dests[i], placed);
  });
  for (const PictureError e : errors) {
    if (e != PictureError::None) return e;
  }
  TraceStep("monitors fitted");
  return PictureError::None;
}

// The canvas of the virtual screen `v` written with the origin's wrap.
PictureError WriteVirtualScreen(App& app, const WorkArea& v, Picture& canvas) {
  const int32_t width = canvas.width;
  const int32_t height = canvas.height;
  std::unique_ptr<RowSource> rows;
  // Column x of the bitmap is the canvas's column (x - v.left) mod width,
  // row y its row (y - v.top) mod height.
  if (const int32_t shift = PositiveModulo(-int64_t{v.left}, width); shift != 0) {
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* row = canvas.Row(y);
      std::rotate(row, row + static_cast<size_t>(shift) * 3, row + canvas.Stride());
    }
  }
  const int32_t firstRow = PositiveModulo(-int64_t{v.top}, height);
  return WriteWorkingBitmap(app, width, height, rows, [&](HeldRowsSink& sink) {
    if (PictureError e =
            sink.WriteHeldRows(0, height - firstRow, canvas.Row(firstRow), canvas.Stride());
        e != PictureError::None || firstRow == 0) {
      return e;
    }
    return sink.WriteHeldRows(height - firstRow, firstRow, canvas.Row(0), canvas.Stride());
  });
}

// An empty canvas of the virtual screen `v`; nullopt when it is too large.
std::optional<Picture> VirtualScreenCanvas(App& app, const WorkArea& v, Bgr& background) {
  const int64_t vw = int64_t{v.right} - v.left;
  const int64_t vh = int64_t{v.bottom} - v.top;
  if (!PictureSizeAllowed(vw, vh)) return std::nullopt;
  background = BgrFromColorRef(app.host.Screen().GetDesktopColor());
  return Picture(static_cast<int32_t>(vw), static_cast<int32_t>(vh), background);
}

// The picture decoded once, fitted to each monitor's work area on one
// canvas of the virtual screen, written with the origin's wrap.
PictureError FitToMonitors(App& app, const std::string& path,
                           const std::vector<Monitor>& monitors) {
  const WorkArea v = VirtualScreen(monitors);
  Bgr background;
  std::optional<Picture> canvas = VirtualScreenCanvas(app, v, background);
  if (!canvas) return PictureError::WriteFailed;
  if (PictureError e = FitOntoCanvas(app, path, monitors, v, *canvas, background);
      e != PictureError::None) {
    return e;
  }
  return WriteVirtualScreen(app, v, *canvas);
}

}  // namespace

PictureError FitPicturesToMonitors(App& app, const std::vector<std::string>& paths,
                                   const std::vector<Monitor>& monitors, size_t* failed) {
  if (paths.size() != monitors.size()) return PictureError::WriteFailed;
  const WorkArea v = VirtualScreen(monitors);
  Bgr background;
  std::optional<Picture> canvas = VirtualScreenCanvas(app, v, background);
  if (!canvas) return PictureError::WriteFailed;
  // Each picture decoded once, for every monitor that shows it.
  std::vector<bool> done(paths.size(), false);
  for (size_t i = 0; i < paths.size(); ++i) {
    if (done[i]) continue;
    std::vector<Monitor> showing;
    for (size_t j = i; j < paths.size(); ++j) {
      if (paths[j] != paths[i]) continue;
      showing.push_back(monitors[j]);
      done[j] = true;
    }
    if (PictureError e = FitOntoCanvas(app, paths[i], showing, v, *canvas, background);
        e != PictureError::None) {
      if (failed != nullptr) *failed = i;
      return e;
    }
  }
  if (PictureError e = WriteVirtualScreen(app, v, *canvas); e != PictureError::None) return e;
  app.settings.Pos = "1";
  app.settings.Style = "0";
  return PictureError::None;
}

PictureError FitToScreen(App& app, const std::string& path) {
  const std::vector<Monitor> monitors = GetMonitors(app);
  if (monitors.size() > 1) {
    TraceStep("monitors read");
    if (PictureError e = FitToMonitors(app, path, monitors); e != PictureError::None) return e;
    app.settings.Pos = "1";
    app.settings.Style = "0";
    return PictureError::None;
  }
  const WorkArea area = monitors.front().workArea;
  const int64_t w1 = int64_t{area.right} - area.left;
  const int64_t h1 = int64_t{area.bottom} - area.top;
  TraceStep("work area read");
  if (!PictureSizeAllowed(w1, h1)) return PictureError::WriteFailed;

  LoadedPicture picture;
  if (PictureError e = OpenPicture(app.host.Files(), app.host.Decoder(), path, picture);
      e != PictureError::None) {
    return e;
  }
  const auto canvasWidth = static_cast<int32_t>(w1);
  const auto canvasHeight = static_cast<int32_t>(h1);
  const DestRect dest = ComputeFit(canvasWidth, canvasHeight, picture.Width(), picture.Height(),
                                   app.settings.NoMargin == "false");
  ChooseReduction(picture, dest);
  TraceStep("picture opened");
  // Turned pictures are stretched from their rows as stored: the turn is
  // never made at the picture's full size.
  const int orientation = picture.Orientation();
  std::unique_ptr<RowSource> rows;
  if (PictureError e = picture.TakeStoredRows(rows); e != PictureError::None) return e;

  const Bgr background = BgrFromColorRef(app.host.Screen().GetDesktopColor());
  TraceStep("desktop colour read");
  PictureError e =
      WriteWorkingBitmap(app, canvasWidth, canvasHeight, rows, [&](HeldRowsSink& sink) {
        return StretchHalftoneOriented(*rows, orientation, canvasWidth, canvasHeight, background,
                                       dest, sink);
      });
  if (e != PictureError::None) return e;
  app.settings.Pos = "1";
  app.settings.Style = "0";
  return PictureError::None;
}

}  // namespace quillobe
