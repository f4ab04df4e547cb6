// The fit onto the work area, streamed: the picture's rows go through the
// halftone stretch straight into the working bitmap, so neither the whole
// source nor the whole canvas is held in memory.
#include "wallpaper/FitToScreen.h"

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

WorkArea GetWorkArea(App& app) { return app.host.Screen().GetWorkArea(); }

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

}  // namespace

PictureError FitToScreen(App& app, const std::string& path) {
  const WorkArea area = GetWorkArea(app);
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
