// Where the Linux host keeps its files: the XDG base folders, the user's
// named folders (user-dirs.dirs) and a folder-making helper.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace quillobe {

// $HOME, else the home folder of the user's passwd entry, else "/".
std::string HomeFolder();

// The absolute path held by `variable` (an XDG base variable such as
// XDG_CONFIG_HOME), else HomeFolder() + "/" + `fallbackUnderHome`. A relative
// or empty value is ignored, as the XDG base directory rules ask.
std::string XdgBaseFolder(const char* variable, std::string_view fallbackUnderHome);

// A named user folder from $XDG_CONFIG_HOME/user-dirs.dirs (`key` such as
// "XDG_PICTURES_DIR", "$HOME" expanded), else HomeFolder() + "/" +
// `fallbackName`. No trailing separator.
std::string UserFolder(std::string_view key, std::string_view fallbackName);

// Reads a configuration file whole, without ever waiting: only a plain file
// of at most `maxBytes` is read (TooLarge for a bigger one, and for a FIFO
// or a device in its place).
enum class ConfigRead { Read, Missing, Failed, TooLarge };
ConfigRead ReadConfigFile(const std::string& path, size_t maxBytes, std::string& text);

// Creates `path` and its missing parents (each with `mode`); true when it is a
// folder afterwards.
bool MakeFolders(const std::string& path, mode_t mode);

}  // namespace quillobe
