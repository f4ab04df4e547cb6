// The user-folder menu rebuild on the in-memory host: 5,000 images in 50
// subfolders (half JPEG, half BMP names), the menu built once and then
// rebuilt, old items destroyed first, as the settings dialog's Apply does.
// Prints the median and the fastest of the rebuilds in milliseconds.
//   menu_rebuild [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/App.h"
#include "platform/memory/MemoryHost.h"
#include "sources/FolderMenus.h"

namespace {

constexpr int kSubfolders = 50;
constexpr int kImagesPerSubfolder = 100;
constexpr const char* kFolder = "D:\\Bench";

}  // namespace

int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  quillobe::MemoryHost host;
  for (int s = 0; s < kSubfolders; ++s) {
    const std::string sub = std::string(kFolder) + "\\album" + std::to_string(s) + "\\";
    for (int i = 0; i < kImagesPerSubfolder; ++i) {
      const char* extension = i % 2 == 0 ? ".jpg" : ".bmp";
      host.files.AddFile(sub + "picture" + std::to_string(i) + extension, std::string());
    }
  }
  quillobe::App app(host);
  quillobe::BuildUserFolderMenu(app, kFolder);
  const int32_t items = app.mainForm->Array("mnu_11").Count();

  std::vector<double> millis;
  for (int r = 0; r < runs; ++r) {
    const auto start = Clock::now();
    quillobe::BuildUserFolderMenu(app, kFolder);
    millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(millis.begin(), millis.end());
  std::printf(
      "menu rebuild: %d items from %d subfolders, %d runs: median %.2f ms, fastest %.2f ms\n",
      items, kSubfolders, runs, millis[millis.size() / 2], millis.front());
  return items == kSubfolders * kImagesPerSubfolder ? 0 : 1;
}
