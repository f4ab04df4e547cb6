// The Linux contract build: every store and folder of the run lives in one
// temporary folder, removed when the run ends.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ContractHost.h"
#include "linux/LinuxContract.h"

// After the portable headers: Xlib defines None as a macro.
#include <X11/Xlib.h>

namespace contract {

namespace {

class RunFolder {
 public:
  RunFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/quillobe-contract-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    root_ = pattern;
    const std::string config = NewFolder(), data = NewFolder(), runtime = NewFolder();
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // The desktop the tests run on is never the one they change.
    for (const char* name :
         {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "SWAYSOCK", "WAYLAND_DISPLAY"}) {
      unsetenv(name);
    }
  }
  ~RunFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::string NewFolder() {
    std::string folder = root_ + "/" + std::to_string(++count_);
    mkdir(folder.c_str(), 0700);
    return folder;
  }

 private:
  std::string root_;
  std::atomic<int> count_{0};
};

RunFolder& Run() {
  static RunFolder run;
  return run;
}

}  // namespace

std::unique_ptr<quillobe::Host> MakeContractHost() {
  Run();
  return MakeLinuxHost();
}

std::string MakeScratchFolder() { return Run().NewFolder() + "/"; }

std::string MakeHiddenFile(const std::string& folder, const std::string& stem) {
  std::string name = "." + stem;
  WriteFileBytes(folder + name, "hidden");
  return name;
}

void SetReadOnly(const std::string& path, bool readOnly) {
  chmod(path.c_str(), readOnly ? 0444 : 0644);
}

ScopedXdgEnvironment::ScopedXdgEnvironment() {
  RunFolder& run = Run();  // first, so the run's own setup cannot undo this one
  config_ = run.NewFolder();
  data_ = run.NewFolder();
  runtime_ = run.NewFolder();
  const std::pair<const char*, std::string> variables[] = {
      {"XDG_CONFIG_HOME", config_}, {"XDG_DATA_HOME", data_}, {"XDG_RUNTIME_DIR", runtime_}};
  for (const auto& [name, value] : variables) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    setenv(name, value.c_str(), 1);
  }
}

ScopedXdgEnvironment::~ScopedXdgEnvironment() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
}

ScopedVariable::ScopedVariable(const char* name, const std::string& value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
  setenv(name, value.c_str(), 1);
}

ScopedVariable::~ScopedVariable() {
  if (old_) {
    setenv(name_, old_->c_str(), 1);
  } else {
    unsetenv(name_);
  }
}

// An X server resets when its last client leaves, and a reset ends every
// retained pixmap and refuses connections for a moment. On a desktop some
// client is always connected; in the run this one is.
void KeepServerUp() {
  static Display* keeper = XOpenDisplay(nullptr);
  (void)keeper;
}

std::unique_ptr<quillobe::LinuxHost> MakeLinuxHost(const std::vector<std::string>& arguments) {
  KeepServerUp();
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    ADD_FAILURE() << "the contract tests need an X display (run them under tests/with-xvfb.sh)";
    std::abort();
  }
  return std::make_unique<quillobe::LinuxHost>(display, arguments);
}

std::vector<std::string> AllEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out.flush());
}

}  // namespace contract
