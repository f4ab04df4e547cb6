// The individual wallpaper editor with a 24-megapixel picture (6000x4000):
//   editor_bench [benchmark flags]
//     quarter turns beside a plain copy of the same bytes, in one run; one
//     bar event (position, magnification) handled by the editor with the
//     picture chosen; and the whole turn button with its rotate.bmp write.
//   editor_bench --turn-button PICTURE FOLDER
//     one whole process of the turn button: the editor opened on the real
//     files under FOLDER, PICTURE chosen (read), turned clockwise, written
//     to FOLDER/rotate.bmp and shown; bench/editor.sh times it beside
//     `vips rot` on the same file.
//   editor_bench --turn-phases PICTURE FOLDER
//     the same, printing the time of the choice and of the button itself
//     (with QUILLOBE_TRACE=1 the steps of both, on stderr).
//   editor_bench --turn-repeat PICTURE FOLDER TIMES
//     PICTURE chosen once, then the button pressed TIMES times, turning back
//     and forth a tenth of a second apart; prints the median of one press.
//   editor_bench --peak-memory JPEG FOLDER
//     opens the editor on the real files under FOLDER, chooses JPEG, turns
//     it, fits it and saves it, then prints the process's peak memory beside
//     the picture's own 32-bit size (run it alone: it reads the peak of the
//     whole process).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/MainForm.h"
#include "base/Trace.h"
#include "image/BmpCodec.h"
#include "image/LibJpegDecoder.h"
#include "image/Orientation.h"
#include "image/Resample.h"
#include "individual_entries/EditorState.h"
#include "individual_entries/IndividualStore.h"
#include "platform/linux/PosixFileSystem.h"
#include "platform/memory/MemoryHost.h"
#include "support/TestPictures.h"

namespace quillobe {
namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;
const std::string kSource = "E:\\bench\\photo.bmp";

// Smooth shapes and grain, so no step is helped by uniform bytes.
Picture Photo() {
  Picture p(kWidth, kHeight);
  uint32_t grain = 12345;
  for (int32_t y = 0; y < kHeight; ++y) {
    uint8_t* row = p.Row(y);
    for (int32_t x = 0; x < kWidth; ++x) {
      grain = grain * 1664525u + 1013904223u;
      row[3 * x] = static_cast<uint8_t>(x / 24 + (grain >> 28));
      row[3 * x + 1] = static_cast<uint8_t>(y / 16 + (grain >> 29));
      row[3 * x + 2] = static_cast<uint8_t>((x + y) / 40);
    }
  }
  return p;
}

const Picture& SharedPhoto() {
  static const Picture photo = Photo();
  return photo;
}

void BM_PlainCopy(benchmark::State& state) {
  const Picture& photo = SharedPhoto();
  for (auto _ : state) {
    Picture copy = photo;
    benchmark::DoNotOptimize(copy.bgr.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(photo.bgr.size()));
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a turn's output costs before a pixel is moved: a zeroed picture of
// the same size (mostly the page faults a fresh copy takes as well).
void BM_AllocateZeroed(benchmark::State& state) {
  for (auto _ : state) {
    Picture p(kHeight, kWidth);
    benchmark::DoNotOptimize(p.bgr.data());
  }
}
BENCHMARK(BM_AllocateZeroed)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TurnClockwise(benchmark::State& state) {
  const Picture& photo = SharedPhoto();
  for (auto _ : state) {
    Picture turned = RotateClockwise(photo);
    benchmark::DoNotOptimize(turned.bgr.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(photo.bgr.size()));
}
BENCHMARK(BM_TurnClockwise)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TurnCounterClockwise(benchmark::State& state) {
  const Picture& photo = SharedPhoto();
  for (auto _ : state) {
    Picture turned = RotateCounterClockwise(photo);
    benchmark::DoNotOptimize(turned.bgr.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(photo.bgr.size()));
}
BENCHMARK(BM_TurnCounterClockwise)->Unit(benchmark::kMillisecond)->UseRealTime();

// The editor open on a 1920x1080 work area with the photograph chosen.
struct OpenEditor {
  OpenEditor() {
    host.desktop.workArea = {0, 0, 1920, 1080};
    host.files.AddFile(kSource, testing::MakeBmp(SharedPhoto()));
    LoadSettings(app);
    LoadMainForm(app);
    LoadIndividuals(app, 1);
    EditIndividual(app, 1, 0);
    host.ui.openFileAnswers.push_back(kSource);
    Crl().UserClick("Btn_open");
  }
  ui::Form& Crl() { return *app.editor->crl; }
  MemoryHost host;
  App app{host};
};

// One event of a dragged bar: the preview follows it.
void BM_BarMove(benchmark::State& state, const char* bar, int32_t low, int32_t high) {
  OpenEditor editor;
  int32_t value = low;
  for (auto _ : state) {
    value = value == low ? high : low;
    editor.Crl().UserScroll(bar, -1, value, true);
  }
}
BENCHMARK_CAPTURE(BM_BarMove, position, "Scr_Hor", -300, 700)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BarMove, magnification, "Scr_Mag", 20, 250)->Unit(benchmark::kMicrosecond);

// What a repaint of the preview window stretches at most: the canvas-sized
// part of the preview copy (1620x1080) shown at a magnification, reduced
// (20%) or enlarged (250%) from the picture's size.
void BM_PreviewStretch(benchmark::State& state) {
  const Picture& photo = SharedPhoto();
  const double scale = 1080.0 / kHeight;
  Picture preview(static_cast<int32_t>(kWidth * scale), 1080);
  StretchHalftone(photo, preview, DestRect{0, 0, preview.width, preview.height});
  const auto percent = static_cast<int32_t>(state.range(0));
  const DestRect shown{-100, -50, kWidth * percent / 100, kHeight * percent / 100};
  Picture window(1920, 1080);
  for (auto _ : state) {
    StretchHalftone(preview, window, shown);
    benchmark::DoNotOptimize(window.bgr.data());
  }
}
BENCHMARK(BM_PreviewStretch)->Arg(20)->Arg(250)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole turn button: the turn, rotate.bmp written (to memory here) and
// the preview copy made.
void BM_TurnButton(benchmark::State& state) {
  OpenEditor editor;
  for (auto _ : state) editor.Crl().UserClick("Btn_Clockwise");
}
BENCHMARK(BM_TurnButton)->Unit(benchmark::kMillisecond)->UseRealTime();

// A host on the real file system with the memory host's windows and dialogs.
class FileHost final : public Host {
 public:
  explicit FileHost(std::string folder) : folder_(std::move(folder)) {}
  SettingsStore& Store() override { return memory.store; }
  DesktopRegistry& Registry() override { return memory.registry; }
  Desktop& Screen() override { return memory.desktop; }
  FileSystem& Files() override { return files_; }
  PictureDecoder& Decoder() override { return decoder_; }
  UserInterface& Ui() override { return memory.ui; }
  IniFiles& Ini() override { return ini_; }
  std::string ProgramFolder() override { return folder_; }
  std::string CommandLine() override { return {}; }
  bool AnotherInstanceRunning() override { return false; }
  MemoryHost memory;

 private:
  std::string folder_;
  PosixFileSystem files_;
  LibJpegDecoder decoder_;
  TextIniFiles ini_{files_};
};

// The editor opened on the real files under `folder` with `picture` chosen.
struct FileEditor {
  FileEditor(const std::string& picture, const std::string& folder) : host(folder) {
    host.memory.desktop.workArea = {0, 0, 1920, 1080};
    LoadSettings(app);
    LoadMainForm(app);
    LoadIndividuals(app, 1);
    EditIndividual(app, 1, 0);
    host.memory.ui.openFileAnswers.push_back(picture);
    Crl().UserClick("Btn_open");
  }
  ui::Form& Crl() { return *app.editor->crl; }
  bool Failed() const {
    if (host.memory.ui.messages.empty()) return false;
    std::fprintf(stderr, "the editor said: %s\n", host.memory.ui.messages[0].text.c_str());
    return true;
  }
  FileHost host;
  App app{host};
};

// With `phases`, prints how long the source's choice (the editor opened, the
// file read) and the button itself (the turn, rotate.bmp written and in
// place, the preview shown) took; the button's time is what the user waits
// for once the picture is shown.
int TurnButton(const std::string& picture, const std::string& folder, bool phases) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  FileEditor editor(picture, folder);
  const Clock::time_point chosen = Clock::now();
  TraceStep("bench: source chosen");
  editor.Crl().UserClick("Btn_Clockwise");
  TraceStep("bench: button done");
  const Clock::time_point turned = Clock::now();
  if (phases) {
    const auto ms = [](Clock::duration d) {
      return std::chrono::duration<double, std::milli>(d).count();
    };
    std::printf("choice %.1f ms, button %.1f ms\n", ms(chosen - start), ms(turned - chosen));
  }
  return editor.Failed() || editor.Crl().Ctl("Tex_file").Text() != kChangedSource ? 1 : 0;
}

int TurnRepeat(const std::string& picture, const std::string& folder, int times) {
  using Clock = std::chrono::steady_clock;
  if (times < 1) return 2;
  FileEditor editor(picture, folder);
  std::vector<double> ms;
  for (int i = 0; i < times; ++i) {
    const Clock::time_point start = Clock::now();
    editor.Crl().UserClick(i % 2 == 0 ? "Btn_Clockwise" : "Btn_Unclockwise");
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    usleep(100000);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("button median %.1f ms (min %.1f, max %.1f)\n", ms[ms.size() / 2], ms.front(),
              ms.back());
  return editor.Failed() ? 1 : 0;
}

int PeakMemory(const std::string& jpeg, const std::string& folder) {
  FileEditor editor(jpeg, folder);
  App& app = editor.app;
  ui::Form& crl = editor.Crl();
  const int64_t pictureBytes =
      int64_t{4} * static_cast<int64_t>(app.editor->BaseWidth * app.editor->BaseHeight);
  crl.UserClick("Btn_Clockwise");
  crl.UserClick("Btn_Auto", 1);
  crl.UserClick("Btn_center");
  crl.UserClick("Btn_End");
  if (editor.Failed() || app.IndividualList.size() != 2) return 1;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  const double pictureMb = static_cast<double>(pictureBytes) / (1024.0 * 1024.0);
  std::printf("peak memory %.1f MiB; the picture at 32 bits %.1f MiB; ratio %.2f (limit 4)\n",
              peakMb, pictureMb, peakMb / pictureMb);
  return 0;
}

}  // namespace
}  // namespace quillobe

int main(int argc, char** argv) {
  if (argc == 4 &&
      (std::strcmp(argv[1], "--turn-button") == 0 || std::strcmp(argv[1], "--turn-phases") == 0)) {
    quillobe::TraceStep("bench: main");
    const int status =
        quillobe::TurnButton(argv[2], argv[3], std::strcmp(argv[1], "--turn-phases") == 0);
    quillobe::TraceStep("bench: editor gone");
    return status;
  }
  if (argc == 5 && std::strcmp(argv[1], "--turn-repeat") == 0) {
    return quillobe::TurnRepeat(argv[2], argv[3], std::atoi(argv[4]));
  }
  if (argc == 4 && std::strcmp(argv[1], "--peak-memory") == 0) {
    return quillobe::PeakMemory(argv[2], argv[3]);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
