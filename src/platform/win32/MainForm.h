// Message boxes and the hidden main window MainForm with its message loop.
#pragma once

#include <memory>

#include "platform/Host.h"

namespace quillobe::win32 {

std::unique_ptr<UserInterface> MakeWin32UserInterface();

}  // namespace quillobe::win32
