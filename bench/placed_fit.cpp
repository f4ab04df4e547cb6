// The fit of a picture onto HEADS 3840x2160 monitors side by side, with
// margins, written as a BMP through the writing threads: the apply's own
// work without a desktop (no X server's share). One layout a process, so
// that its peak memory is its own; prints the median time of RUNS fits.
//   placed_fit PICTURE OUT.bmp HEADS [RUNS]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "image/BmpCodec.h"
#include "image/LibJpegDecoder.h"
#include "image/PictureLoader.h"
#include "image/Resample.h"
#include "image/SinkThread.h"
#include "platform/linux/PosixFileSystem.h"
#include "wallpaper/FitToScreen.h"

namespace {

using namespace quillobe;  // NOLINT(google-build-using-namespace): a benchmark's main

constexpr int32_t kWidth = 3840, kHeight = 2160;

// Each call opens the picture afresh, so a timed run covers opening, decoding, stretching and
// writing. The first error ends the fit before Commit.
PictureError FitOnce(PosixFileSystem& files, LibJpegDecoder& decoder, const std::string& path,
                     const std::string& out, int heads) {
  LoadedPicture picture;
  if (PictureError e = OpenPicture(files, decoder, path, picture); e != PictureError::None) {
    return e;
  }
  // Worked out from the full size, before any reduction, and then used unchanged for each head.
  const DestRect dest = ComputeFit(kWidth, kHeight, picture.Width(), picture.Height(), true);
  // Tries the strongest reduction first and keeps at least the pixels dest needs. For a 3000x2000
  // dest, a 12000x8000 picture fails at 8 (24000 > 12000) and passes at 4. If ReduceBy refuses,
  // the next smaller denominator is tried.
  for (int denominator : {8, 4, 2}) {
    if (int64_t{dest.width} * denominator <= picture.Width() &&
        int64_t{dest.height} * denominator <= picture.Height() && picture.ReduceBy(denominator)) {
      break;
    }
  }
  const int orientation = picture.Orientation();
  std::unique_ptr<RowSource> rows;
  if (PictureError e = picture.TakeStoredRows(rows); e != PictureError::None) return e;
  std::unique_ptr<OutputFile> file = files.CreateReplacing(out);
  if (!file) return PictureError::WriteFailed;
  const int32_t width = kWidth * heads;
  BmpWriter writer(*file, width, kHeight);
  SinkThread writing(writer, width);
  const Bgr background{165, 110, 58};
  PictureError e = PictureError::None;
  if (heads == 1) {
    e = StretchHalftoneOriented(*rows, orientation, kWidth, kHeight, background, dest, writing);
  } else {
    // One row source serves all the canvases. Head k starts at x = 3840 * k, so the second begins
    // at 3840, and each has the same dest.
    PlacedPicture placed{rows.get(), orientation, {}};
    for (int k = 0; k < heads; ++k) {
      placed.canvases.push_back(PlacedCanvas{kWidth * k, 0, kWidth, kHeight, dest});
    }
    e = StretchHalftonePlaced({&placed, 1}, width, kHeight, background, 0, 0, writing);
  }
  // Finish is called even when the stretch failed, and the stretch's own error takes precedence
  // over a writing error.
  if (const PictureError written = writing.Finish(); e == PictureError::None) e = written;
  if (e != PictureError::None) return e;
  // The order matters: Commit is reached only once the writer has finished and the flush has
  // succeeded.
  if (writer.Finish() != PictureError::None || !file->Flush() || !file->Commit()) {
    return PictureError::WriteFailed;
  }
  return PictureError::None;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s PICTURE OUT.bmp HEADS [RUNS]\n", argv[0]);
    return 2;
  }
  const int heads = std::atoi(argv[3]);
  const int runs = argc == 5 ? std::atoi(argv[4]) : 9;
  // atoi gives 0 for text that is no number, so that is refused here too. At least one run is
  // needed for the median below.
  if (heads < 1 || runs < 1) return 2;
  PosixFileSystem files;
  LibJpegDecoder decoder;
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (FitOnce(files, decoder, argv[1], argv[2], heads) != PictureError::None) {
      std::fprintf(stderr, "the fit failed\n");
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  std::sort(ms.begin(), ms.end());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // With 9 runs the median is index 4, the fifth fastest; an even count takes the slower of the
  // middle two. Linux gives ru_maxrss in KiB, hence the division.
  std::printf("%d head(s): median %.1f ms, peak %.1f MiB\n", heads, ms[ms.size() / 2],
              static_cast<double>(usage.ru_maxrss) / 1024);
  return 0;
}
