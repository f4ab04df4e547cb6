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

}  // namespace quillobe
