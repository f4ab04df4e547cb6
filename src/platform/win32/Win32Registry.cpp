// Settings store: one REG_SZ value per key under
// HKEY_CURRENT_USER\Software\<application>\<section>.
// Desktop registry: the registry's own open/set/query/close, through the wide
// calls, with the byte capacity of a query counted in the ANSI code page so
// callers see the limits they would see with the ANSI calls.
#include "platform/win32/Win32Registry.h"

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/WideText.h"
#include "platform/win32/WinApi.h"

namespace quillobe::win32 {
namespace {

bool IsStringType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// A predefined root arrives as its 32-bit value; HKEY constants are that
// value sign-extended (HKEY_CURRENT_USER is 0xFFFFFFFF80000001 in 64 bits).
HKEY RootKey(uint32_t root) {
  return reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(root)));
}

std::wstring StoreSubkey(std::string_view app, std::string_view section) {
  std::wstring subkey = L"Software\\" + Widen(app);
  if (!section.empty()) subkey += L"\\" + Widen(section);
  return subkey;
}

// Reads a whole value, growing the buffer while another writer grows it.
LSTATUS ReadValue(HKEY key, const std::wstring& name, DWORD& type, std::vector<BYTE>& bytes) {
  DWORD size = 0;
  LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
  for (int attempt = 0; status == ERROR_SUCCESS || status == ERROR_MORE_DATA; ++attempt) {
    bytes.assign(size, 0);
    DWORD got = size;
    status = RegQueryValueExW(key, name.c_str(), nullptr, &type, bytes.data(), &got);
    if (status == ERROR_SUCCESS) {
      bytes.resize(got);
      return status;
    }
    if (status != ERROR_MORE_DATA || attempt == 4) break;
    size = got;
  }
  bytes.clear();
  return status;
}

std::wstring_view AsWide(const std::vector<BYTE>& bytes) {
  return {reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t)};
}

class RegistrySettingsStore final : public SettingsStore {
 public:
  std::string Get(std::string_view app, std::string_view section, std::string_view key) override {
    HKEY hkey = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, StoreSubkey(app, section).c_str(), 0, KEY_QUERY_VALUE,
                      &hkey) != ERROR_SUCCESS) {
      return {};
    }
    DWORD type = 0;
    std::vector<BYTE> bytes;
    std::string text;
    if (ReadValue(hkey, Widen(key), type, bytes) == ERROR_SUCCESS && IsStringType(type)) {
      std::wstring_view wide = AsWide(bytes);
      text = Narrow(wide.substr(0, wide.find(L'\0')));
    }
    RegCloseKey(hkey);
    return text;
  }

  bool Save(std::string_view app, std::string_view section, std::string_view key,
            std::string_view text) override {
    return SaveMany(app, section, {{std::string(key), std::string(text)}});
  }

  // The key opened once for every value: thousands of favorites would
  // otherwise open and close it thousands of times.
  bool SaveMany(std::string_view app, std::string_view section,
                const std::vector<std::pair<std::string, std::string>>& values) override {
    HKEY hkey = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, StoreSubkey(app, section).c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &hkey,
                        nullptr) != ERROR_SUCCESS) {
      return false;
    }
    bool stored = true;
    for (const auto& [key, text] : values) {
      const std::wstring wide = Widen(text);
      stored = RegSetValueExW(
                   hkey, Widen(key).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                   static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
      if (!stored) break;
    }
    RegCloseKey(hkey);
    return stored;
  }
};

class WideDesktopRegistry final : public DesktopRegistry {
 public:
  long Open(uint32_t root, std::string_view subkey, uint32_t access, Key& key) override {
    HKEY hkey = nullptr;
    const LSTATUS status = RegOpenKeyExW(RootKey(root), Widen(subkey).c_str(), 0, access, &hkey);
    key = status == ERROR_SUCCESS ? reinterpret_cast<Key>(hkey) : 0;
    return status;
  }

  long SetValue(Key key, std::string_view valueName, uint32_t type,
                std::string_view data) override {
    const HKEY hkey = reinterpret_cast<HKEY>(key);
    const std::wstring name = Widen(valueName);
    if (IsStringType(type)) {
      const std::wstring wide = Widen(data);
      return RegSetValueExW(hkey, name.c_str(), 0, type,
                            reinterpret_cast<const BYTE*>(wide.c_str()),
                            static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    }
    if (data.size() > UINT32_MAX) return ERROR_INVALID_PARAMETER;
    return RegSetValueExW(hkey, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size()));
  }

  long Query(Key key, std::string_view valueName, uint32_t capacity, uint32_t& type,
             std::string& data) override {
    data.clear();
    DWORD storedType = 0;
    std::vector<BYTE> bytes;
    const LSTATUS status =
        ReadValue(reinterpret_cast<HKEY>(key), Widen(valueName), storedType, bytes);
    if (status != ERROR_SUCCESS) return status;
    type = storedType;
    if (!IsStringType(storedType)) {
      if (bytes.size() > capacity) return ERROR_MORE_DATA;
      data.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      return ERROR_SUCCESS;
    }
    // The ANSI call hands back the stored characters, NULs as stored, in the
    // ANSI code page: that is the size the capacity limits.
    const std::wstring_view wide = AsWide(bytes);
    if (wide.size() > INT_MAX) return ERROR_MORE_DATA;
    const int ansiBytes =
        wide.empty() ? 0
                     : WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    if (static_cast<uint64_t>(ansiBytes) > capacity) return ERROR_MORE_DATA;
    data = Narrow(wide);
    return ERROR_SUCCESS;
  }

  void Close(Key key) override { RegCloseKey(reinterpret_cast<HKEY>(key)); }
};

}  // namespace

std::unique_ptr<SettingsStore> MakeRegistrySettingsStore() {
  return std::make_unique<RegistrySettingsStore>();
}

std::unique_ptr<DesktopRegistry> MakeDesktopRegistry() {
  return std::make_unique<WideDesktopRegistry>();
}

}  // namespace quillobe::win32
