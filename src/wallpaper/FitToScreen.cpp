// The fit onto the work area, streamed: the picture's rows go through the
// halftone stretch straight into the working bitmap, so neither the whole
// source nor the whole canvas is held in memory, with one monitor or several.
#include "wallpaper/FitToScreen.h"

#include <algorithm>
#include <cmath>

#include "app/App.h"
#include "base/Trace.h"
#include "image/BmpCodec.h"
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
    // A mirrored output shows the same area: one monitor, primary if either is.
    const auto mirror = std::find_if(monitors.begin(), monitors.end(),
                                     [&](const Monitor& seen) { return seen.bounds == m.bounds; });
    if (mirror != monitors.end()) {
      mirror->primary = mirror->primary || (m.primary && !primary);
      primary = primary || mirror->primary;
      continue;
    }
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

int32_t PositiveModulo(int64_t value, int64_t size) {
  return static_cast<int32_t>(((value % size) + size) % size);
}

}  // namespace

PictureError FitToMonitors(App& app, const std::vector<Monitor>& monitors,
                           const std::vector<std::string>& paths) {
  if (monitors.empty() || paths.size() != monitors.size()) return PictureError::NotFound;
  if (monitors.size() == 1) return FitToScreen(app, paths.front());
  const WorkArea v = VirtualScreen(monitors);
  const int64_t vw = int64_t{v.right} - v.left;
  const int64_t vh = int64_t{v.bottom} - v.top;
  if (!PictureSizeAllowed(vw, vh)) return PictureError::WriteFailed;
  const auto width = static_cast<int32_t>(vw);
  const auto height = static_cast<int32_t>(vh);

  // Each picture once, however many monitors show it.
  std::vector<std::string> distinct;
  std::vector<size_t> pictureOf;
  for (const std::string& path : paths) {
    const auto found = std::find(distinct.begin(), distinct.end(), path);
    pictureOf.push_back(static_cast<size_t>(found - distinct.begin()));
    if (found == distinct.end()) distinct.push_back(path);
  }
  std::vector<LoadedPicture> pictures(distinct.size());
  for (size_t p = 0; p < distinct.size(); ++p) {
    if (PictureError e =
            OpenPicture(app.host.Files(), app.host.Decoder(), distinct[p], pictures[p]);
        e != PictureError::None) {
      return e;
    }
  }
  const bool margins = app.settings.NoMargin == "false";
  std::vector<PlacedPicture> placed(distinct.size());
  std::vector<DestRect> largest(distinct.size());
  for (size_t i = 0; i < monitors.size(); ++i) {
    const WorkArea& a = monitors[i].workArea;
    const LoadedPicture& picture = pictures[pictureOf[i]];
    const int32_t w1 = a.right - a.left;
    const int32_t h1 = a.bottom - a.top;
    const DestRect d = ComputeFit(w1, h1, picture.Width(), picture.Height(), margins);
    DestRect& most = largest[pictureOf[i]];
    most.width = std::max(most.width, d.width);
    most.height = std::max(most.height, d.height);
    placed[pictureOf[i]].canvases.push_back(
        PlacedCanvas{a.left - v.left, a.top - v.top, w1, h1, d});
  }
  std::vector<std::unique_ptr<RowSource>> rows(distinct.size());
  for (size_t p = 0; p < distinct.size(); ++p) {
    // The decoder's reduction is the one the largest monitor's fit allows.
    ChooseReduction(pictures[p], largest[p]);
    placed[p].orientation = pictures[p].Orientation();
    if (PictureError e = pictures[p].TakeStoredRows(rows[p]); e != PictureError::None) return e;
    placed[p].stored = rows[p].get();
  }
  TraceStep("pictures opened");

  const Bgr background = BgrFromColorRef(app.host.Screen().GetDesktopColor());
  // Column x of the bitmap is the layout's column (x - v.left) mod width,
  // row y its row (y - v.top) mod height.
  const int32_t shiftX = PositiveModulo(-int64_t{v.left}, width);
  const int32_t shiftY = PositiveModulo(-int64_t{v.top}, height);
  PictureError e = WriteWorkingBitmap(app, width, height, rows, [&](HeldRowsSink& sink) {
    return StretchHalftonePlaced(placed, width, height, background, shiftX, shiftY, sink);
  });
  if (e != PictureError::None) return e;
  app.settings.Pos = "1";
  app.settings.Style = "0";
  return PictureError::None;
}

PictureError FitToScreen(App& app, const std::string& path) {
  const std::vector<Monitor> monitors = GetMonitors(app);
  if (monitors.size() > 1) {
    TraceStep("monitors read");
    return FitToMonitors(app, monitors, std::vector<std::string>(monitors.size(), path));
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
