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
// Whether `name` names a file inside the folder it is joined to, on every
// host: a plain name, with no separator, no drive or stream (":"), no
// "..", no "." or blank at its end (Windows drops them), no character
// Windows keeps out of names, and no reserved device name (CON, NUL,
// COM1…, with any extension).
bool IsPlainFileName(std::string_view name);

}  // namespace quillobe
