// The Windows shell: .lnk shortcuts in the user's Startup and SendTo known
// folders through IShellLinkW, documents opened by their association.
#pragma once

#include <memory>
#include <string>

#include "platform/Host.h"

namespace quillobe::win32 {

std::unique_ptr<Shell> MakeWin32Shell();

// GetModuleFileNameW of the executable, however long; empty on failure.
std::wstring ModuleFilePath();

// The hotkey word IShellLink::SetHotkey takes for "CTRL+SHIFT+W" style
// texts: the virtual key in the low byte, HOTKEYF_* in the high one; 0 for a
// text it cannot read.
uint16_t HotkeyWord(const std::string& text);

}  // namespace quillobe::win32
