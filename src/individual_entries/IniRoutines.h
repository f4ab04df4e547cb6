// Thin wrappers over the host's INI files for the individual entries'
// store: a 16-bit number reader and the text reader and writer. Values are
// read back whole, so a long name the user typed is never cut.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Host.h"

namespace quillobe {

// The key's value as a 16-bit number, or `defaultValue` when the key is
// absent. A value beyond 16 bits is held at the nearest end of the range
// rather than wrapped, so a large count never turns into a small one.
int16_t IniReadInt(IniFiles& ini, std::string_view section, std::string_view key,
                   int16_t defaultValue, const std::string& path);
// The key's whole value, or `defaultValue` when the key is absent.
std::string IniReadString(IniFiles& ini, std::string_view section, std::string_view key,
                          std::string_view defaultValue, const std::string& path);
// Writes the value; with `key` nullopt the whole section goes. False when the
// file could not be written.
bool IniWriteString(IniFiles& ini, std::string_view section, std::optional<std::string_view> key,
                    std::string_view value, const std::string& path);

}  // namespace quillobe
