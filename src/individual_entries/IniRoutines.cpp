// The INI wrappers of the individual entries' store.
#include "individual_entries/IniRoutines.h"

#include <algorithm>
#include <limits>

namespace quillobe {

int16_t IniReadInt(IniFiles& ini, std::string_view section, std::string_view key,
                   int16_t defaultValue, const std::string& path) {
  // Read at 32 bits first so the clamp sees the real size: 40000 becomes 32767, where a bare cast
  // would give -25536.
  const int32_t value = ini.ReadInt(section, key, defaultValue, path);
  return static_cast<int16_t>(std::clamp<int32_t>(value, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

std::string IniReadString(IniFiles& ini, std::string_view section, std::string_view key,
                          std::string_view defaultValue, const std::string& path) {
  // With TextIniFiles, a key present but empty gives empty text here, while IniReadInt gives its
  // default.
  return ini.ReadString(section, key, defaultValue, path);
}

bool IniWriteString(IniFiles& ini, std::string_view section, std::optional<std::string_view> key,
                    std::string_view value, const std::string& path) {
  // TextIniFiles also returns false for names or values it refuses, and true when nothing needs
  // changing.
  return ini.WriteString(section, key, value, path);
}

}  // namespace quillobe
