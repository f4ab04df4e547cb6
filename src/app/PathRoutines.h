// Small text and path routines used all over the program.
#pragma once

#include <string>
#include <string_view>

#include "platform/Host.h"

namespace quillobe {

// Drops one leading and then one trailing double quote.
std::string StripQuotes(std::string_view text);
// Appends the separator unless the path already ends with it.
std::string AddBackslash(std::string_view path, char separator = '\\');
// The Windows folder ending with the separator.
std::string GetWindowsFolder(FileSystem& files);
// True when the file can be opened for reading; never fails.
bool FileExists(FileSystem& files, const std::string& path);

}  // namespace quillobe
