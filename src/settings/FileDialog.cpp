// The open-file dialog's record is filled here, portably, so the filter
// conversion and the reading of the result are the same on every host.
#include "settings/FileDialog.h"

namespace quillobe {

// A text "a|b" becomes a, NUL, b, NUL, NUL: five bytes, which is why size plus two is reserved.
std::string ConvertFilter(std::string_view filter) {
  std::string converted;
  converted.reserve(filter.size() + 2);
  for (char c : filter) converted.push_back(c == '|' || c == ':' ? '\0' : c);
  converted.append(2, '\0');
  return converted;
}

std::string ReadOpenResult(std::string_view buffer, bool multiSelect) {
  // Without a NUL, find gives npos and substr then takes the whole buffer.
  if (!multiSelect) return std::string(buffer.substr(0, buffer.find('\0')));
  while (!buffer.empty() && buffer.back() == '\0') buffer.remove_suffix(1);
  // Only the trailing NULs are gone; those between entries stay inside the returned string, so a
  // caller must go by its size and not read it as a C string.
  return std::string(buffer);
}

std::string cDialog::ShowOpen(ui::WindowHandle owner, uint32_t flags, std::string_view filter,
                              int32_t filterIndex, std::string_view title,
                              std::string_view initialName) {
  const bool multiSelect = (flags & kOfnAllowMultiSelect) != 0;
  OpenFileRecord record;
  record.owner = owner == kForegroundOwner ? ui_.ForegroundWindow() : owner;
  record.flags = flags;
  record.filter = ConvertFilter(filter);
  record.filterIndex = filterIndex;
  record.title = std::string(title);
  record.initialName = std::string(initialName);
  record.initialFolder = initialFolder_;
  record.maxFile = multiSelect ? kMultiFileBufferLength : kFileBufferLength;
  if (!ui_.GetOpenFileName(record)) return {};
  return ReadOpenResult(record.file, multiSelect);
}

}  // namespace quillobe
