// Each monitor's part of a layout cut into a file of its own, on the Linux
// file system with a warm cache: two 4K monitors side by side (a 7680x2160
// layout, 50 MB) by default. Prints the median and the fastest cut in
// milliseconds and the process's peak memory.
//   monitor_parts [RUNS] [FOLDER]   (FOLDER: where the files go; /tmp)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "image/BmpCodec.h"
#include "platform/linux/PosixFileSystem.h"
#include "wallpaper/MonitorBitmaps.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t k4kWidth = 3840;
constexpr int32_t k4kHeight = 2160;

quillobe::Monitor At(int32_t left, bool primary) {
  const quillobe::WorkArea r{left, 0, left + k4kWidth, k4kHeight};
  return quillobe::Monitor{r, r, primary, 0, {}};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  const std::string folder = (argc > 2 ? std::string(argv[2]) : std::string("/tmp")) +
                             "/quillobe-parts-" + std::to_string(getpid());
  quillobe::PosixFileSystem files;
  if (!files.CreateFolder(folder)) return 1;
  const std::vector<quillobe::Monitor> monitors = {At(0, true), At(k4kWidth, false)};
  const std::string layout = folder + "/temp.bmp";
  {
    // Row by row, so the peak is the cut's own.
    std::unique_ptr<quillobe::OutputFile> out = files.CreateReplacing(layout);
    if (!out) return 1;
    quillobe::BmpWriter writer(*out, 2 * k4kWidth, k4kHeight);
    std::vector<uint8_t> row(static_cast<size_t>(2 * k4kWidth) * 3, 0x80);
    for (int32_t y = 0; y < k4kHeight; ++y) {
      if (writer.WriteRow(y, row.data()) != quillobe::PictureError::None) return 1;
    }
    if (writer.Finish() != quillobe::PictureError::None || !out->Commit()) return 1;
  }
  const std::vector<std::string> paths = {folder + "/temp-1.bmp", folder + "/temp-2.bmp"};
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const Clock::time_point start = Clock::now();
    if (quillobe::WriteMonitorBitmaps(files, layout, monitors, paths) !=
        quillobe::PictureError::None) {
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("two 4K parts: median %.1f ms, fastest %.1f ms (%d runs); peak %.1f MiB\n",
              ms[ms.size() / 2], ms.front(), runs, static_cast<double>(usage.ru_maxrss) / 1024);
  for (const std::string& p : paths) files.DeleteFile(p);
  files.DeleteFile(layout);
  rmdir(folder.c_str());
  return 0;
}
