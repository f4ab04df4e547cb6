// The user-folder menu rebuild on the in-memory host: 5,000 images in 50
// subfolders (half JPEG, half BMP names), the menu built once and then
// rebuilt, old items destroyed first, as the settings dialog's Apply does.
// Then start-up's standard menus, filled after that full user-folder menu,
// with the same images in the Pictures folder.
// Prints the median and the fastest of each in milliseconds.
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
using Clock = std::chrono::steady_clock;

void AddImages(quillobe::MemoryHost& host, const std::string& folder) {
  for (int s = 0; s < kSubfolders; ++s) {
    const std::string sub = folder + "\\album" + std::to_string(s) + "\\";
    for (int i = 0; i < kImagesPerSubfolder; ++i) {
      const char* extension = i % 2 == 0 ? ".jpg" : ".bmp";
      host.files.AddFile(sub + "picture" + std::to_string(i) + extension, std::string());
    }
  }
}

void Report(const char* what, std::vector<double>& millis) {
  std::sort(millis.begin(), millis.end());
  std::printf("%s: median %.2f ms, fastest %.2f ms\n", what, millis[millis.size() / 2],
              millis.front());
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  quillobe::MemoryHost host;
  AddImages(host, kFolder);
  AddImages(host, host.files.PicturesFolder());
  quillobe::App app(host);
  quillobe::BuildUserFolderMenu(app, kFolder);
  const int32_t items = app.mainForm->Array("mnu_11").Count();

  std::vector<double> millis;
  for (int r = 0; r < runs; ++r) {
    const auto start = Clock::now();
    quillobe::BuildUserFolderMenu(app, kFolder);
    millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::printf("%d items from %d subfolders, %d runs\n", items, kSubfolders, runs);
  Report("menu rebuild", millis);

  std::vector<double> standard;
  int32_t pictures = 0;
  for (int r = 0; r < runs; ++r) {
    quillobe::App fresh(host);
    quillobe::BuildUserFolderMenu(fresh, kFolder);
    const auto start = Clock::now();
    quillobe::BuildStandardMenus(fresh);
    standard.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    pictures = fresh.mainForm->Array("mnu_12").Count();
  }
  Report("standard menus after it", standard);
  const int32_t expected = kSubfolders * kImagesPerSubfolder;
  return items == expected && pictures == expected ? 0 : 1;
}
