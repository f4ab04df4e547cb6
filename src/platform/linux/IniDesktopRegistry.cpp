// The desktop's registry key over section [Desktop] of the settings file.
#include "platform/linux/IniDesktopRegistry.h"

namespace quillobe {

namespace {

constexpr long kErrorInvalidHandle = 6;
constexpr long kErrorInvalidData = 13;
constexpr long kErrorInvalidParameter = 87;
constexpr uint32_t kKeyQueryValue = 0x0001u;
constexpr std::string_view kDesktopSubkey = "control panel\\desktop";

// Folds only the ASCII letters A to Z, whatever the locale; other bytes, such as those of UTF-8
// sequences, must match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    char d = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (c != d) return false;
  }
  return true;
}

}  // namespace

long IniDesktopRegistry::Open(uint32_t root, std::string_view subkey, uint32_t access, Key& key) {
  if (root != kHkeyCurrentUser || !EqualsIgnoringCase(subkey, kDesktopSubkey)) {
    return kErrorFileNotFound;
  }
  // Numbers are not given back by Close, so a closed handle fails the lookup instead of reaching a
  // key opened later.
  key = nextKey_++;
  // The rights are only recorded here; SetValue and Query test their own bit on each call.
  openKeys_[key] = access;
  return kErrorSuccess;
}

long IniDesktopRegistry::SetValue(Key key, std::string_view valueName, uint32_t type,
                                  std::string_view data) {
  auto it = openKeys_.find(key);
  if (it == openKeys_.end()) return kErrorInvalidHandle;
  if ((it->second & kKeySetValue) == 0) return kErrorAccessDenied;
  if (type != kRegSz) return kErrorInvalidParameter;
  // Tested before Put, whose plain false could not tell a refused text from a failed write.
  if (!IniSettingsStore::CanHoldValue(data)) return kErrorInvalidData;
  return store_.Put(kDesktopSection, valueName, data) ? kErrorSuccess : kErrorAccessDenied;
}

long IniDesktopRegistry::Query(Key key, std::string_view valueName, uint32_t capacity,
                               uint32_t& type, std::string& data) {
  data.clear();
  auto it = openKeys_.find(key);
  if (it == openKeys_.end()) return kErrorInvalidHandle;
  if ((it->second & kKeyQueryValue) == 0) return kErrorAccessDenied;
  // Find rereads a changed file, so a value saved by another instance is seen.
  std::optional<std::string> value = store_.Find(kDesktopSection, valueName);
  if (!value) return kErrorFileNotFound;
  type = kRegSz;
  // The text "12345" needs a capacity of 6; with 5 the caller gets kErrorMoreData, with `type` set
  // and `data` empty.
  if (value->size() + 1 > capacity) return kErrorMoreData;
  // As the registry returns a REG_SZ: the text and its terminating NUL.
  data = std::move(*value);
  data.push_back('\0');
  return kErrorSuccess;
}

// Closing an unknown or already closed key does nothing.
void IniDesktopRegistry::Close(Key key) { openKeys_.erase(key); }

}  // namespace quillobe
