// INI files through the wide profile-string calls.
//
// Encoding: a file stays in the ANSI code page (code page 932 on a Japanese
// system) while every text written to it fits that code page, as the profile
// calls make it. The first write of a text that does not fit turns the file
// into UTF-16LE with a byte-order mark, which the profile calls then read
// and write natively, so such a name is never turned into "?" or a
// look-alike. Values are read back whole, however long.
//
// Each write is made on a copy beside the file and moved over it, so a
// failure leaves the old file untouched. A read-only file and texts that
// cannot live on one line are refused.
#pragma once

#include <memory>

#include "platform/Host.h"

namespace quillobe::win32 {

std::unique_ptr<IniFiles> MakeWin32IniFiles();

}  // namespace quillobe::win32
