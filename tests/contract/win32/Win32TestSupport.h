// Helpers of the Windows contract checks: a scratch folder per test, the
// generated fixtures, and raw file and registry access that does not go
// through the host under test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32/WideText.h"
#include "platform/win32/WinApi.h"

namespace quillobe::win32::testing {

inline std::string Utf8(const std::wstring& w) { return Narrow(w); }

// The fixture folder (QUILLOBE_FIXTURES, a Windows path), ending with "\".
inline std::string FixturePath(const std::string& name) {
  wchar_t buffer[1024] = {};
  const DWORD n = GetEnvironmentVariableW(L"QUILLOBE_FIXTURES", buffer, 1024);
  // On success the count leaves out the terminator; when the buffer is too small it is the size
  // needed, so 1024 or more means the value did not fit. Zero covers an unset variable, and either
  // case gives an empty path.
  if (n == 0 || n >= 1024) return {};
  std::wstring folder(buffer, n);
  // back() needs a non-empty string, which the check on n ensures.
  if (folder.back() != L'\\') folder += L'\\';
  return Narrow(folder) + name;
}

// GTEST_SKIP returns from the function that holds it, so this belongs directly in SetUp or a test
// body, not in a helper that returns a value.
#define REQUIRE_FIXTURES()                                 \
  if (::quillobe::win32::testing::FixturePath("").empty()) \
  GTEST_SKIP() << "QUILLOBE_FIXTURES is not set (run through ctest)"

// A file that cannot be opened and an empty one both read as no bytes.
inline std::vector<uint8_t> ReadRaw(const std::string& path) {
  std::vector<uint8_t> bytes;
  const HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return bytes;
  uint8_t chunk[65536];
  DWORD got = 0;
  // At the end of a file ReadFile succeeds with a count of zero, so both the result and the count
  // are tested.
  while (ReadFile(h, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  CloseHandle(h);
  return bytes;
}

// Replaces an existing file. An empty vector leaves a file of zero bytes, and a short write counts
// as failure.
inline bool WriteRaw(const std::string& path, const std::vector<uint8_t>& bytes) {
  const HANDLE h =
      CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD wrote = 0;
  const bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr) &&
                  wrote == bytes.size();
  CloseHandle(h);
  return ok;
}

inline bool CopyRaw(const std::string& from, const std::string& to) {
  // FALSE lets the copy overwrite a file already at the target.
  return CopyFileW(Widen(from).c_str(), Widen(to).c_str(), FALSE) != 0;
}

// A fresh folder under the user's temporary folder, removed afterwards.
class ScratchFolder {
 public:
  // The name joins process id and test name, which keeps parallel test processes apart. A second
  // instance in the same test would get the same folder and empty it, so hold one at a time.
  ScratchFolder() {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::path(temp) /
            (L"quillobe-contract-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             Widen(info ? std::string(info->name()) : "x"));
    // Clears what a killed run with the same process id and test may have left.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // The error_code overload keeps a file that is still open from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The folder with its trailing "\", then a name in it.
  std::string Path(const std::string& name = "") const {
    return Narrow(path_.wstring()) + "\\" + name;
  }

 private:
  std::filesystem::path path_;
};

// A string value read straight from the registry: nullopt when absent.
inline std::optional<std::wstring> RawRegString(HKEY root, const std::wstring& subkey,
                                                const std::wstring& name, DWORD* type = nullptr) {
  DWORD size = 0, t = 0;
  // The first call asks for the type and size alone. RRF_NOEXPAND returns variables such as %PATH%
  // as they are stored.
  if (RegGetValueW(root, subkey.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &t, nullptr,
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::vector<BYTE> data(size + 2);
  if (RegGetValueW(root, subkey.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &t, data.data(),
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  if (type) *type = t;
  std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
  // The size counts the terminator: "ab" comes back as 6 bytes, 3 characters, and is cut to 2.
  if (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

// Creates the key if it is absent and otherwise opens it; the bytes are stored as given, with no
// check against the type.
inline bool RawRegSet(HKEY root, const std::wstring& subkey, const std::wstring& name, DWORD type,
                      const void* data, DWORD bytes) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  const bool ok = RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data),
                                 bytes) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

inline bool RawRegSetString(HKEY root, const std::wstring& subkey, const std::wstring& name,
                            const std::wstring& text, DWORD type = REG_SZ) {
  return RawRegSet(root, subkey, name, type, text.c_str(),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

}  // namespace quillobe::win32::testing
