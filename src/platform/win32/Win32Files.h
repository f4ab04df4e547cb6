// Files and folders through the wide Windows calls.
#pragma once

#include <memory>

#include "platform/Host.h"

namespace quillobe::win32 {

std::unique_ptr<FileSystem> MakeWin32FileSystem();

}  // namespace quillobe::win32
