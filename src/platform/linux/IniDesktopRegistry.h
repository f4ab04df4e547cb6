// The desktop's registry values on Linux: the one key
// HKEY_CURRENT_USER\Control Panel\Desktop, kept as section [Desktop] of the
// settings file (TileWallpaper, WallpaperStyle, Wallpaper), with the
// registry's call shapes and error codes.
#pragma once

#include <map>

#include "platform/Host.h"
#include "platform/linux/IniSettingsStore.h"

namespace quillobe {

inline constexpr std::string_view kDesktopSection = "Desktop";

class IniDesktopRegistry final : public DesktopRegistry {
 public:
  explicit IniDesktopRegistry(IniSettingsStore& store) : store_(store) {}

  // Only HKEY_CURRENT_USER "Control Panel\Desktop" (letter case ignored)
  // exists; anything else is kErrorFileNotFound.
  long Open(uint32_t root, std::string_view subkey, uint32_t access, Key& key) override;
  // REG_SZ only. A text the store cannot hold (CR, LF or NUL) is
  // ERROR_INVALID_DATA; a failed write is kErrorAccessDenied.
  long SetValue(Key key, std::string_view valueName, uint32_t type, std::string_view data) override;
  // `capacity` counts the UTF-8 bytes and the terminating NUL.
  long Query(Key key, std::string_view valueName, uint32_t capacity, uint32_t& type,
             std::string& data) override;
  void Close(Key key) override;

 private:
  IniSettingsStore& store_;
  std::map<Key, uint32_t> openKeys_;  // handle -> access rights
  Key nextKey_ = 1;
};

}  // namespace quillobe
