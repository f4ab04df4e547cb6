// The stores at their largest: one 削除 among 32,767 individual entries on
// the in-memory host (the record read once and written once, the menu
// rebuilt) and the whole record written anew into a file gone meanwhile,
// and a save of 32,767 favorites on the real Linux settings file
// whose every slot moved up by one (the page's first row deleted), then the
// same save again, which changes nothing.
// Prints the median and the fastest of each in milliseconds.
//   stores_bench [RUNS]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/App.h"
#include "app/MainForm.h"
#include "individual_entries/IndividualStore.h"
#include "platform/linux/IniSettingsStore.h"
#include "platform/memory/MemoryHost.h"

namespace {

constexpr int kEntries = 32767;
using Clock = std::chrono::steady_clock;
using Values = std::vector<std::pair<std::string, std::string>>;

void Report(const char* what, std::vector<double>& millis) {
  std::sort(millis.begin(), millis.end());
  std::printf("%s: median %.1f ms, fastest %.1f ms\n", what, millis[millis.size() / 2],
              millis.front());
}

template <typename Step>
double Millis(Step step) {
  const auto start = Clock::now();
  step();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string IndividualsIni() {
  std::string text = "[Main]\r\nCount=" + std::to_string(kEntries) + "\r\n";
  for (int n = 1; n <= kEntries; ++n) {
    const std::string no = std::to_string(n);
    text += "[no" + no + "]\r\nDisplayName=名称未設定" + no + "\r\nFileName=no" + no +
            ".bmp\r\nSourceFile=C:\\Users\\user\\Pictures\\wallpapers\\picture" + no + ".jpg\r\n";
  }
  return text;
}

// Favorites from slot `first` on, numbered from 1.
Values Favorites(int first) {
  Values values;
  for (int n = 1; n <= kEntries; ++n) {
    const std::string path = "/home/user/Pictures/wallpapers/2027/collection/picture-" +
                             std::to_string(100000 + n + first - 1) + ".jpg";
    values.emplace_back("file " + std::to_string(n), path);
    values.emplace_back("name " + std::to_string(n), path);
  }
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;

  quillobe::MemoryHost host;
  quillobe::App app(host);
  host.files.AddFile(host.programFolder + "\\individual\\individuals.ini", IndividualsIni());
  quillobe::LoadMainForm(app);
  quillobe::LoadIndividuals(app, 1);
  std::vector<double> deletes;
  for (int r = 0; r < runs; ++r) {
    deletes.push_back(Millis([&] { quillobe::EditIndividual(app, 3, 1000 + r * 1000); }));
  }
  // The file gone while the program runs: the next change writes it whole.
  std::vector<double> rewrites;
  for (int r = 0; r < runs; ++r) {
    host.files.DeleteFile(host.programFolder + "\\individual\\individuals.ini");
    rewrites.push_back(Millis([&] { quillobe::LoadIndividuals(app, 2); }));
  }
  std::printf("%d individual entries, %d runs\n", kEntries, runs);
  Report("削除 of one entry", deletes);
  Report("the whole record written anew", rewrites);

  char folder[] = "/tmp/quillobe-stores-bench.XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  const std::string file = std::string(folder) + "/settings.ini";
  std::vector<double> moved, unchanged;
  for (int r = 0; r < runs; ++r) {
    unlink(file.c_str());
    quillobe::IniSettingsStore store(file);
    if (!store.SaveMany("Quillobe", "Favorite", Favorites(1))) return 1;
    const Values shifted = Favorites(2);
    moved.push_back(Millis([&] { store.SaveMany("Quillobe", "Favorite", shifted); }));
    unchanged.push_back(Millis([&] { store.SaveMany("Quillobe", "Favorite", shifted); }));
  }
  unlink(file.c_str());
  rmdir(folder);
  std::printf("%d favorites in settings.ini, %d runs\n", kEntries, runs);
  Report("save with every slot changed", moved);
  Report("save with none changed", unchanged);
  return 0;
}
