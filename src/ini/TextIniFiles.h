// INI files of our own, for hosts without the profile-string calls (Linux,
// and the in-memory test host): the same semantics, over any FileSystem,
// UTF-8 text, each write committed atomically so a failure leaves the old
// file whole. The format is described in the .cpp.
#pragma once

#include <optional>
#include <string>

#include "ini/IniDocument.h"
#include "platform/Host.h"

namespace quillobe {

class TextIniFiles final : public IniFiles {
 public:
  explicit TextIniFiles(FileSystem& files) : files_(files) {}
  int32_t ReadInt(std::string_view section, std::string_view key, int32_t defaultValue,
                  const std::string& path) override;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue, const std::string& path) override;
  bool WriteString(std::string_view section, std::optional<std::string_view> key,
                   std::string_view value, const std::string& path) override;
  bool WriteMany(std::span<const IniWrite> writes, const std::string& path) override;

 private:
  // The file's bytes; nullopt when it is absent or cannot be read.
  std::optional<std::string> ReadBytes(const std::string& path);
  // The key's value; nullopt when it is absent.
  std::optional<std::string> Find(std::string_view section, std::string_view key,
                                  const std::string& path);

  FileSystem& files_;
  // The file read last with its values by section and key.
  struct ReadCache {
    std::string path, stamp, bytes;
    IniValues values;
  };
  std::optional<ReadCache> cache_;
};

}  // namespace quillobe
