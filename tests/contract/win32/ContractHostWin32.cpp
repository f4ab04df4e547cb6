// The Windows contract build: real Windows hosts in the test run's own Wine
// prefix (so the registry is the run's), a single-instance name of their
// own, and scratch folders under the user's temporary folder, removed when
// the run ends.
#include <atomic>
#include <filesystem>

#include "ContractHost.h"
#include "Win32TestSupport.h"
#include "platform/win32/Win32Host.h"

namespace contract {
namespace {

class RunFolder {
 public:
  RunFolder() {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    root_ = std::filesystem::path(temp) /
            (L"quillobe-contract-run-" + std::to_wstring(GetCurrentProcessId()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  ~RunFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  std::string NewFolder() {
    const std::filesystem::path folder = root_ / std::to_wstring(++count_);
    std::filesystem::create_directories(folder);
    return quillobe::win32::Narrow(folder.wstring()) + "\\";
  }

 private:
  std::filesystem::path root_;
  std::atomic<int> count_{0};
};

RunFolder& Run() {
  static RunFolder run;
  return run;
}

}  // namespace

std::unique_ptr<quillobe::Host> MakeContractHost() {
  Run();
  // Not the program's own name, so a resident quillobe.exe and the suite
  // never count each other.
  return std::make_unique<quillobe::win32::Win32Host>(L"Local\\QuillobeContractHost");
}

std::string MakeScratchFolder() { return Run().NewFolder(); }

std::string MakeHiddenFile(const std::string& folder, const std::string& stem) {
  const std::string path = folder + stem;
  quillobe::win32::testing::WriteRaw(path, {'h', 'i', 'd', 'd', 'e', 'n'});
  SetFileAttributesW(quillobe::win32::Widen(path).c_str(), FILE_ATTRIBUTE_HIDDEN);
  return stem;
}

void SetReadOnly(const std::string& path, bool readOnly) {
  const std::wstring wide = quillobe::win32::Widen(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  SetFileAttributesW(wide.c_str(), readOnly ? (attributes | FILE_ATTRIBUTE_READONLY)
                                            : (attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}));
}

}  // namespace contract
