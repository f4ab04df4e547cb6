// Helpers of the Linux-only contract tests: an XDG environment of a test's
// own, Linux hosts made with chosen arguments, and plain file access that
// does not go through the host under test.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/LinuxHost.h"

namespace contract {

// Points XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR at fresh folders
// of the run while it lives, and restores them afterwards.
class ScopedXdgEnvironment {
 public:
  ScopedXdgEnvironment();
  ~ScopedXdgEnvironment();
  ScopedXdgEnvironment(const ScopedXdgEnvironment&) = delete;
  ScopedXdgEnvironment& operator=(const ScopedXdgEnvironment&) = delete;

  // Without a trailing separator.
  const std::string& ConfigHome() const { return config_; }
  const std::string& DataHome() const { return data_; }
  const std::string& RuntimeDir() const { return runtime_; }
  std::string SettingsFile() const { return config_ + "/quillobe/settings.ini"; }

 private:
  std::string config_, data_, runtime_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Sets an environment variable while it lives.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A Linux host on a new connection to $DISPLAY.
std::unique_ptr<quillobe::LinuxHost> MakeLinuxHost(const std::vector<std::string>& arguments = {});

std::string ReadFileBytes(const std::string& path);

// Every entry of a folder, hidden ones included, in name order.
std::vector<std::string> AllEntries(const std::string& folder);
bool WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace contract
