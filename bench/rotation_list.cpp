// The rotation's list over a real folder tree of 50,000 pictures (20 albums
// of 10 folders of 250 empty files, half JPEG, half BMP names) on the Linux
// file system, with a warm file cache: "initialize" in name order and
// shuffled, with the subfolders and the kept place (timer_round.txt
// written), and a start that resumes from it. The rest of the host is the
// in-memory one, so nothing but the listing, the shuffle and the kept place
// is timed. Prints the median and the fastest of each in milliseconds.
//   rotation_list [RUNS] [FOLDER]   (FOLDER: where the tree is made; /tmp)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/App.h"
#include "platform/linux/PosixFileSystem.h"
#include "platform/memory/MemoryHost.h"
#include "sources/TimedRotation.h"

namespace {

constexpr int kAlbums = 20;
constexpr int kFoldersPerAlbum = 10;
constexpr int kPicturesPerFolder = 250;
using Clock = std::chrono::steady_clock;

// The memory host, but the files and the program's folder are real.
class BenchHost final : public quillobe::Host {
 public:
  explicit BenchHost(std::string programFolder) : programFolder_(std::move(programFolder)) {}
  quillobe::SettingsStore& Store() override { return memory_.Store(); }
  quillobe::DesktopRegistry& Registry() override { return memory_.Registry(); }
  quillobe::Desktop& Screen() override { return memory_.Screen(); }
  quillobe::FileSystem& Files() override { return files_; }
  quillobe::PictureDecoder& Decoder() override { return memory_.Decoder(); }
  quillobe::UserInterface& Ui() override { return memory_.Ui(); }
  quillobe::IniFiles& Ini() override { return memory_.Ini(); }
  std::string ProgramFolder() override { return programFolder_; }
  std::string CommandLine() override { return {}; }
  bool AnotherInstanceRunning() override { return false; }

 private:
  quillobe::MemoryHost memory_;
  quillobe::PosixFileSystem files_;
  std::string programFolder_;
};

void MakeTree(const std::filesystem::path& root) {
  for (int a = 0; a < kAlbums; ++a) {
    for (int f = 0; f < kFoldersPerAlbum; ++f) {
      const std::filesystem::path folder =
          root / ("album" + std::to_string(a)) / ("day" + std::to_string(f));
      std::filesystem::create_directories(folder);
      for (int i = 0; i < kPicturesPerFolder; ++i) {
        std::ofstream(folder / ("IMG_" + std::to_string(i) + (i % 2 == 0 ? ".jpg" : ".bmp")));
      }
    }
  }
}

template <typename Step>
void Time(const char* what, int runs, Step step) {
  step();  // the file cache warm, the allocations made once
  std::vector<double> millis;
  for (int r = 0; r < runs; ++r) {
    const auto start = Clock::now();
    step();
    millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(millis.begin(), millis.end());
  std::printf("%-46s median %7.2f ms, fastest %7.2f ms\n", what, millis[millis.size() / 2],
              millis.front());
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  const std::filesystem::path base = argc > 2 ? argv[2] : "/tmp";
  std::string pattern = (base / "quillobe-rotation-bench.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path root = pattern;
  MakeTree(root / "pictures");
  std::filesystem::create_directories(root / "program");

  BenchHost host((root / "program").string());
  quillobe::App app(host);
  quillobe::LoadSettings(app);
  app.settings.Timers_Folder = (root / "pictures").string() + "/";
  app.settings.Timers_Interval = 60000;
  app.settings.Timers_Subfolders = "true";
  app.TimerEnabled = "true";

  app.settings.Timers_Order = "0";
  Time("initialize, name order", runs, [&] { quillobe::TimerCommand(app, "initialize"); });
  std::printf("%zu pictures listed\n", app.TimerFileList.files.size());
  app.settings.Timers_Order = "1";
  Time("initialize, shuffled", runs, [&] { quillobe::TimerCommand(app, "initialize"); });
  app.settings.Timers_Resume = "true";
  app.settings.Timers_Enabled = "true";
  Time("initialize, shuffled, the place kept", runs,
       [&] { quillobe::TimerCommand(app, "initialize"); });
  Time("a start resuming the kept round", runs, [&] { quillobe::ResumeRotation(app); });
  quillobe::StopTimer(app);
  std::filesystem::remove_all(root);
  return 0;
}
