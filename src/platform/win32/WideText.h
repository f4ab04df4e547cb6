// UTF-8 (the portable code's texts) to UTF-16 (the wide Windows calls) and
// back, at the host's boundary.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/WinApi.h"

namespace quillobe::win32 {

// Invalid UTF-8 sequences become U+FFFD; embedded NULs are kept.
std::wstring Widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD; embedded NULs are kept.
std::string Narrow(std::wstring_view utf16);

// A window's or control's whole text.
std::wstring WindowText(HWND window);

}  // namespace quillobe::win32
