// Conversions between the portable UTF-8 texts and the wide Windows texts.
#include "platform/win32/WideText.h"

#include <climits>

namespace quillobe::win32 {

// Both conversions call Windows twice, first with no buffer to learn the length and then to fill a
// string of exactly that length. The source length is passed explicitly, so the count includes no
// terminator: the two UTF-8 bytes of "é" give one wide unit. Empty, oversized or failed input
// gives an empty string.
std::wstring Widen(std::string_view utf8) {
  if (utf8.empty() || utf8.size() > INT_MAX) return {};
  const int n = static_cast<int>(utf8.size());
  const int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), n, nullptr, 0);
  if (count <= 0) return {};
  std::wstring wide(static_cast<size_t>(count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), n, wide.data(), count);
  return wide;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty() || utf16.size() > INT_MAX) return {};
  const int n = static_cast<int>(utf16.size());
  const int count = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), n, nullptr, 0, nullptr, nullptr);
  if (count <= 0) return {};
  std::string text(static_cast<size_t>(count), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), n, text.data(), count, nullptr, nullptr);
  return text;
}

std::wstring WindowText(HWND window) {
  // The extra unit is room for the terminating NUL; the resize then trims to the length really
  // copied.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

}  // namespace quillobe::win32
