// The registry behind the settings store (HKCU\Software\<app>\<section>) and
// behind the desktop's own values (HKCU\Control Panel\Desktop).
#pragma once

#include <memory>

#include "platform/Host.h"

namespace quillobe::win32 {

std::unique_ptr<SettingsStore> MakeRegistrySettingsStore();
std::unique_ptr<DesktopRegistry> MakeDesktopRegistry();

}  // namespace quillobe::win32
