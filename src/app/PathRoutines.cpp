// Text and path routines shared by every part of the program.
#include "app/PathRoutines.h"

namespace quillobe {

std::string StripQuotes(std::string_view text) {
  if (!text.empty() && text.front() == '"') text.remove_prefix(1);
  if (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return std::string(text);
}

std::string AddBackslash(std::string_view path, char separator) {
  std::string result(path);
  if (result.empty() || result.back() != separator) result += separator;
  return result;
}

std::string GetWindowsFolder(FileSystem& files) {
  std::string folder = files.WindowsFolder();
  // The buffer of the Windows call is cut before its first NUL.
  if (size_t nul = folder.find('\0'); nul != std::string::npos) folder.resize(nul);
  return AddBackslash(folder, files.Separator());
}

bool FileExists(FileSystem& files, const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  return files.CanOpenForReading(path);
}

namespace {

bool IsReservedDeviceName(std::string_view name) {
  // Windows takes the part before the first "." as the device, blanks at
  // its end dropped.
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string upper(stem);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (const std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (upper == device) return true;
  }
  if (upper.size() < 4 || !(upper.starts_with("COM") || upper.starts_with("LPT"))) return false;
  const std::string_view number = std::string_view(upper).substr(3);
  // A digit, or a superscript one, two or three.
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

}  // namespace

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name.find("..") != std::string_view::npos || name.back() == '.' ||
      name.back() == ' ') {
    return false;
  }
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  if (name.find_first_of("\\/:*?\"<>|") != std::string_view::npos) return false;
  return !IsReservedDeviceName(name);
}

}  // namespace quillobe
