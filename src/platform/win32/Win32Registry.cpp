// Settings store: one REG_SZ value per key under
// HKEY_CURRENT_USER\Software\<application>\<section>, each section read
// whole and kept until the registry reports a change.
// Desktop registry: the registry's own open/set/query/close, through the wide
// calls, with the byte capacity of a query counted in the ANSI code page so
// callers see the limits they would see with the ANSI calls.
#include "platform/win32/Win32Registry.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/win32/WideText.h"
#include "platform/win32/WinApi.h"

namespace quillobe::win32 {
namespace {

// Decides how data is passed on: text of these types is converted between encodings, and other
// types keep their raw bytes.
bool IsStringType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// A predefined root arrives as its 32-bit value; HKEY constants are that
// value sign-extended (HKEY_CURRENT_USER is 0xFFFFFFFF80000001 in 64 bits).
HKEY RootKey(uint32_t root) {
  // The signed 32-bit cast has to come first: widening the unsigned value directly would give
  // 0x0000000080000001, which is not the predefined root.
  return reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(root)));
}

// Get and Save both build their path here, so they agree on the key. An empty section puts the
// values directly under the application's key, with no trailing backslash.
std::wstring StoreSubkey(std::string_view app, std::string_view section) {
  std::wstring subkey = L"Software\\" + Widen(app);
  if (!section.empty()) subkey += L"\\" + Widen(section);
  return subkey;
}

// Reads a whole value, growing the buffer while another writer grows it.
LSTATUS ReadValue(HKEY key, const std::wstring& name, DWORD& type, std::vector<BYTE>& bytes) {
  DWORD size = 0;
  LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
  // The size can go stale between two calls, so a read that reports ERROR_MORE_DATA is repeated
  // with the size it returned, five reads at most. On failure the buffer is left empty and the
  // last status is returned.
  for (int attempt = 0; status == ERROR_SUCCESS || status == ERROR_MORE_DATA; ++attempt) {
    bytes.assign(size, 0);
    DWORD got = size;
    status = RegQueryValueExW(key, name.c_str(), nullptr, &type, bytes.data(), &got);
    if (status == ERROR_SUCCESS) {
      // The value may have shrunk since it was measured; this drops the unused zero bytes.
      bytes.resize(got);
      return status;
    }
    if (status != ERROR_MORE_DATA || attempt == 4) break;
    size = got;
  }
  bytes.clear();
  return status;
}

// A view into the buffer, valid only while `bytes` is alive and unchanged. An odd last byte is
// dropped: 7 bytes give 3 characters.
std::wstring_view AsWide(const std::vector<BYTE>& bytes) {
  return {reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t)};
}

// A value name as the registry compares it: letter case ignored.
std::wstring Folded(std::wstring name) {
  if (!name.empty() && name.size() <= MAXDWORD) {
    CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
  }
  return name;
}

// One value as stored: its type and its data as wide characters.
struct StoredValue {
  DWORD type = REG_NONE;
  std::wstring data;
};

// The text Get hands back for a stored value: a string's characters up to
// the first NUL; nothing for any other type.
std::string TextOf(const StoredValue& value) {
  if (!IsStringType(value.type)) return {};
  const std::wstring_view wide = value.data;
  return Narrow(wide.substr(0, wide.find(L'\0')));
}

std::wstring RegSzData(std::string_view text) {
  std::wstring wide = Widen(text);
  wide.push_back(L'\0');
  return wide;
}

// Every value of an open key, enumerated once: a list of thousands costs one
// call per value, not an open, two queries and a close each.
std::optional<std::unordered_map<std::wstring, StoredValue>> ReadSection(HKEY key) {
  DWORD count = 0;
  DWORD maxName = 0;
  DWORD maxData = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &maxName,
                       &maxData, nullptr, nullptr) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::unordered_map<std::wstring, StoredValue> values;
  values.reserve(count);
  std::vector<wchar_t> name(static_cast<size_t>(maxName) + 1);
  std::vector<BYTE> data(static_cast<size_t>(maxData) + sizeof(wchar_t));
  for (DWORD index = 0, retries = 0;;) {
    auto nameChars = static_cast<DWORD>(name.size());
    auto dataBytes = static_cast<DWORD>(data.size());
    DWORD type = 0;
    const LSTATUS status =
        RegEnumValueW(key, index, name.data(), &nameChars, nullptr, &type, data.data(), &dataBytes);
    if (status == ERROR_NO_MORE_ITEMS) return values;
    if (status == ERROR_MORE_DATA) {
      // Another writer made a name or a value longer since the sizes were
      // asked for.
      if (++retries > 8) return std::nullopt;
      name.resize(std::max<size_t>(name.size() * 2, 32768));
      data.resize(std::max<size_t>(data.size() * 2, static_cast<size_t>(dataBytes) + 2));
      continue;
    }
    if (status != ERROR_SUCCESS) return std::nullopt;
    StoredValue& value = values[Folded(std::wstring(name.data(), nameChars))];
    value.type = type;
    value.data.assign(reinterpret_cast<const wchar_t*>(data.data()), dataBytes / sizeof(wchar_t));
    ++index;
    retries = 0;
  }
}

// Settings store: one REG_SZ value per key. A section read is kept while
// the registry reports no change to its values and no key made or removed
// under HKCU\Software (a key removed reports nothing on itself), so a start
// reads its long lists once, a save writes only the values that differ,
// and a save in one section leaves what is kept of the others.
class RegistrySettingsStore final : public SettingsStore {
 public:
  RegistrySettingsStore() = default;
  RegistrySettingsStore(const RegistrySettingsStore&) = delete;
  RegistrySettingsStore& operator=(const RegistrySettingsStore&) = delete;
  ~RegistrySettingsStore() override {
    if (keys_) RegCloseKey(keys_);
    if (keysChanged_) CloseHandle(keysChanged_);
  }

  std::string Get(std::string_view app, std::string_view section, std::string_view key) override {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (const Section* kept = Kept(app, section)) return Lookup(*kept, key);
    return ReadOne(app, section, key);
  }

  std::vector<std::string> GetMany(std::string_view app, std::string_view section,
                                   const std::vector<std::string>& keys) override {
    const std::lock_guard<std::mutex> hold(mutex_);
    std::vector<std::string> texts;
    texts.reserve(keys.size());
    const Section* kept = Kept(app, section);
    for (const std::string& key : keys) {
      texts.push_back(kept ? Lookup(*kept, key) : ReadOne(app, section, key));
    }
    return texts;
  }

  bool Save(std::string_view app, std::string_view section, std::string_view key,
            std::string_view text) override {
    return SaveMany(app, section, {{std::string(key), std::string(text)}});
  }

  // The key opened once for every value, and a value already stored as
  // this very REG_SZ left alone: thousands of favorites of which one moved
  // would otherwise be rewritten whole.
  bool SaveMany(std::string_view app, std::string_view section,
                const std::vector<std::pair<std::string, std::string>>& values) override {
    const std::lock_guard<std::mutex> hold(mutex_);
    Section* kept = Kept(app, section);
    HKEY hkey = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, StoreSubkey(app, section).c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &hkey,
                        nullptr) != ERROR_SUCCESS) {
      return false;
    }
    bool stored = true;
    for (const auto& [key, text] : values) {
      const std::wstring name = Widen(key);
      std::wstring data = RegSzData(text);
      if (kept) {
        const auto found = kept->values.find(Folded(name));
        if (found != kept->values.end() && found->second.type == REG_SZ &&
            found->second.data == data) {
          continue;
        }
      }
      stored =
          RegSetValueExW(hkey, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                         static_cast<DWORD>(data.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
      if (!stored) break;
      if (kept) kept->values[Folded(name)] = {REG_SZ, std::move(data)};
    }
    RegCloseKey(hkey);
    return stored;
  }

 private:
  // What is kept of one section, and the watch on its values (none for a
  // section without a key: making one is reported as a key made).
  struct Section {
    Section() = default;
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;
    ~Section() {
      if (key) RegCloseKey(key);
      if (changed) CloseHandle(changed);
    }
    std::unordered_map<std::wstring, StoredValue> values;
    HKEY key = nullptr;
    HANDLE changed = nullptr;
  };

  static std::string Lookup(const Section& section, std::string_view key) {
    const auto found = section.values.find(Folded(Widen(key)));
    return found == section.values.end() ? std::string() : TextOf(found->second);
  }

  static std::string ReadOne(std::string_view app, std::string_view section, std::string_view key) {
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

  // The section as kept, read now when it is not kept or changed since;
  // null when the registry cannot say whether it changed or the section
  // cannot be read whole (the caller then asks value by value).
  Section* Kept(std::string_view app, std::string_view section) {
    if (!WatchingKeys()) return nullptr;
    const std::wstring subkey = Folded(StoreSubkey(app, section));
    if (const auto found = sections_.find(subkey); found != sections_.end()) {
      const Section& kept = *found->second;
      if (!kept.changed || WaitForSingleObject(kept.changed, 0) == WAIT_TIMEOUT) {
        return found->second.get();
      }
      sections_.erase(found);
    }
    auto read = std::make_unique<Section>();
    const LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0,
                                         KEY_QUERY_VALUE | KEY_NOTIFY, &read->key);
    if (status == ERROR_FILE_NOT_FOUND) {
      read->key = nullptr;
    } else if (status != ERROR_SUCCESS) {
      read->key = nullptr;
      return nullptr;
    } else {
      // Watched before it is read, so a change while it is read counts.
      read->changed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      if (!read->changed || RegNotifyChangeKeyValue(read->key, FALSE, REG_NOTIFY_CHANGE_LAST_SET,
                                                    read->changed, TRUE) != ERROR_SUCCESS) {
        return nullptr;
      }
      std::optional<std::unordered_map<std::wstring, StoredValue>> values = ReadSection(read->key);
      if (!values) return nullptr;
      read->values = std::move(*values);
    }
    return sections_.insert_or_assign(subkey, std::move(read)).first->second.get();
  }

  // True while no key was made or removed under HKCU\Software since the
  // sections were read; else every kept section is dropped.
  bool WatchingKeys() {
    if (!keysChanged_) keysChanged_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!keysChanged_) return false;
    if (keys_ && WaitForSingleObject(keysChanged_, 0) == WAIT_TIMEOUT) return true;
    sections_.clear();
    if (!keys_ &&
        RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_NOTIFY, &keys_) != ERROR_SUCCESS) {
      keys_ = nullptr;
      return false;
    }
    ResetEvent(keysChanged_);
    if (RegNotifyChangeKeyValue(keys_, TRUE, REG_NOTIFY_CHANGE_NAME, keysChanged_, TRUE) !=
        ERROR_SUCCESS) {
      RegCloseKey(keys_);
      keys_ = nullptr;
      return false;
    }
    return true;
  }

  std::mutex mutex_;
  HKEY keys_ = nullptr;
  HANDLE keysChanged_ = nullptr;
  std::unordered_map<std::wstring, std::unique_ptr<Section>> sections_;
};

class WideDesktopRegistry final : public DesktopRegistry {
 public:
  long Open(uint32_t root, std::string_view subkey, uint32_t access, Key& key) override {
    HKEY hkey = nullptr;
    const LSTATUS status = RegOpenKeyExW(RootKey(root), Widen(subkey).c_str(), 0, access, &hkey);
    // The handle travels as an integer, 0 on failure; the caller owns it and must pass it to
    // Close.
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
    // The registry takes a 32-bit length, so larger data is refused before the cast could shorten
    // it.
    if (data.size() > UINT32_MAX) return ERROR_INVALID_PARAMETER;
    return RegSetValueExW(hkey, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size()));
  }

  // `data` is empty after any failure. `type` is set once the value has been read, even when it
  // then exceeds the capacity.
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
    // The capacity does not bound data.size(): under code page 932 a hiragana letter and its NUL
    // count as 2 + 1 = 3 bytes, yet take 4 in the UTF-8 result.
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
