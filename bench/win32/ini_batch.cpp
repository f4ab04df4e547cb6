// The individual entries' record at its largest through the profile calls
// (run under Wine by bench/wine_ini_batch.sh): 32,767 entries, then one
// 削除 as the store sends it, the section's removal and every key again in
// one batch (the file read once, one copy written through the profile
// calls and moved over it), and for scale a single write of one key.
// Prints the median and the fastest of each in milliseconds.
//   ini_batch.exe [RUNS]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/Win32IniFiles.h"

namespace {

constexpr int kEntries = 32767;
using Clock = std::chrono::steady_clock;

std::string RecordText() {
  std::string text = "[Main]\r\nCount=" + std::to_string(kEntries) + "\r\n";
  for (int n = 1; n <= kEntries; ++n) {
    const std::string no = std::to_string(n);
    text += "[no" + no + "]\r\nDisplayName=entry" + no + "\r\nFileName=no" + no +
            ".bmp\r\nSourceFile=C:\\Users\\user\\Pictures\\wallpapers\\picture" + no + ".jpg\r\n";
  }
  return text;
}

std::vector<quillobe::IniWrite> DeleteBatch(int deleted) {
  std::vector<quillobe::IniWrite> writes;
  writes.push_back({"no" + std::to_string(deleted), std::nullopt, ""});
  writes.push_back({"Main", "Count", std::to_string(kEntries)});
  for (int n = 1; n <= kEntries; ++n) {
    if (n == deleted) continue;
    const std::string no = std::to_string(n);
    writes.push_back({"no" + no, "DisplayName", "entry" + no});
    writes.push_back({"no" + no, "FileName", "no" + no + ".bmp"});
    writes.push_back(
        {"no" + no, "SourceFile", "C:\\Users\\user\\Pictures\\wallpapers\\picture" + no + ".jpg"});
  }
  return writes;
}

void Report(const char* what, std::vector<double>& millis) {
  std::sort(millis.begin(), millis.end());
  std::printf("%s: median %.1f ms, fastest %.1f ms\n", what, millis[millis.size() / 2],
              millis.front());
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  char folder[MAX_PATH];
  if (GetTempPathA(MAX_PATH, folder) == 0) return 1;
  const std::string path = std::string(folder) + "quillobe-ini-batch.ini";
  const std::string text = RecordText();
  std::unique_ptr<quillobe::IniFiles> ini = quillobe::win32::MakeWin32IniFiles();
  std::vector<double> batches, singles;
  for (int r = 0; r < runs; ++r) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size()) return 1;
    std::fclose(file);
    const std::vector<quillobe::IniWrite> writes = DeleteBatch(1000 + r * 1000);
    auto start = Clock::now();
    if (!ini->WriteMany(writes, path)) return 1;
    batches.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    start = Clock::now();
    if (!ini->WriteString("no5", std::string_view("DisplayName"), "renamed", path)) return 1;
    singles.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  DeleteFileA(path.c_str());
  std::printf("%d entries (%zu bytes), %d runs\n", kEntries, text.size(), runs);
  Report("削除 of one entry, one batch", batches);
  Report("one key written alone", singles);
  return 0;
}
