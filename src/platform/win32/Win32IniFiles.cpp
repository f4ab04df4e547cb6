// INI files through GetPrivateProfileIntW, GetPrivateProfileStringW and
// WritePrivateProfileStringW; the encoding rule is in the header.
#include "platform/win32/Win32IniFiles.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ini/IniDocument.h"
#include "platform/win32/WideText.h"
#include "platform/win32/WinApi.h"

namespace quillobe::win32 {
namespace {

// The default handed to the profile calls: no value read from a file can
// hold a line break, so a result with one means the key is absent. No blank
// or quote at either end, which the calls would take off.
constexpr wchar_t kAbsentMark[] = L"<\n>";
// Values longer than this many characters are cut (a line that long is no
// longer a name anyone typed).
constexpr size_t kMaxValueChars = size_t{1} << 24;

// Names are trimmed and checked as our own INI files do it.
std::string_view Trim(std::string_view text) {
  return IniDocument::Trim(text, IniRules::ProfileCalls);
}

bool CanBeSectionName(std::string_view name) {
  return IniDocument::CanBeSectionName(name, IniRules::ProfileCalls);
}

bool CanBeKeyName(std::string_view name) {
  return IniDocument::CanBeKeyName(name, IniRules::ProfileCalls);
}

// Characters the profile calls may take off the ends of a value.
bool IsTrimmedByProfileCalls(wchar_t c) {
  if (c <= L' ' || c == 0x1A) return true;
  WORD type = 0;
  return GetStringTypeW(CT_CTYPE1, &c, 1, &type) && (type & C1_SPACE) != 0;
}

bool EnclosedInQuotes(std::wstring_view text) {
  return text.size() >= 2 && (text.front() == L'"' || text.front() == L'\'') &&
         text.back() == text.front();
}

// The value as written to the file: inside double quotes when the calls
// would otherwise take blanks or a pair of quotes off it.
std::wstring EncodeValue(std::wstring value) {
  if (!value.empty() && (IsTrimmedByProfileCalls(value.front()) ||
                         IsTrimmedByProfileCalls(value.back()) || EnclosedInQuotes(value))) {
    value = L"\"" + value + L"\"";
  }
  return value;
}

// Whether the text survives the ANSI code page unchanged: no "?" and no
// look-alike in place of a character.
bool FitsAnsiCodePage(const std::wstring& text) {
  if (text.empty() || GetACP() == CP_UTF8) return true;
  if (text.size() > INT_MAX) return false;
  const int n = static_cast<int>(text.size());
  BOOL usedDefault = FALSE;
  const int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), n, nullptr, 0,
                                        nullptr, &usedDefault);
  if (bytes <= 0 || usedDefault) return false;
  std::string ansi(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), n, ansi.data(), bytes, nullptr,
                      nullptr);
  std::wstring back(text.size() + 1, L'\0');
  const int chars = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(), bytes,
                                        back.data(), static_cast<int>(back.size()));
  return chars == n && back.compare(0, text.size(), text) == 0;
}

std::wstring FullPath(const std::string& path) {
  const std::wstring wide = Widen(path);
  if (wide.empty()) return {};
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return {};
    if (n < full.size()) {
      full.resize(n);
      return full;
    }
    full.resize(n + 1);
  }
}

std::optional<std::string> ReadAll(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes;
  char chunk[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
      CloseHandle(file);
      return std::nullopt;
    }
    if (got == 0) break;
    bytes.append(chunk, got);
  }
  CloseHandle(file);
  return bytes;
}

// The file's text as UTF-16LE with its byte-order mark, from the ANSI code
// page, UTF-8 with a mark, or UTF-16BE.
std::optional<std::string> ToUtf16Le(std::string_view bytes) {
  std::wstring text;
  if (bytes.starts_with("\xFE\xFF")) {
    bytes.remove_prefix(2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      text.push_back(static_cast<wchar_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                          static_cast<unsigned char>(bytes[i + 1])));
    }
  } else if (!bytes.empty()) {
    UINT codePage = CP_ACP;
    if (bytes.starts_with("\xEF\xBB\xBF")) {
      bytes.remove_prefix(3);
      codePage = CP_UTF8;
    }
    if (bytes.size() > INT_MAX) return std::nullopt;
    const int n = static_cast<int>(bytes.size());
    const int chars = MultiByteToWideChar(codePage, 0, bytes.data(), n, nullptr, 0);
    if (n > 0 && chars <= 0) return std::nullopt;
    text.resize(static_cast<size_t>(chars));
    MultiByteToWideChar(codePage, 0, bytes.data(), n, text.data(), chars);
  }
  std::string result = "\xFF\xFE";
  for (const wchar_t c : text) {
    result.push_back(static_cast<char>(c & 0xFF));
    result.push_back(static_cast<char>((c >> 8) & 0xFF));
  }
  return result;
}

// A new file beside `path` holding `bytes`; its name, or empty on failure.
std::wstring WriteCopyBeside(const std::wstring& path, std::string_view bytes) {
  // A name used once: the profile calls remember files by name.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::wstring copy = path + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(counter++) + L".tmp";
    const HANDLE file = CreateFileW(copy.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return {};
    }
    DWORD wrote = 0;
    const bool ok =
        bytes.size() <= MAXDWORD &&
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr) &&
        wrote == bytes.size();
    if (CloseHandle(file) && ok) return copy;
    DeleteFileW(copy.c_str());
    return {};
  }
  return {};
}

// How many sections of the file are called `section`, letter case ignored.
int CountSections(const std::wstring& section, const std::wstring& path) {
  std::wstring names(4096, L'\0');
  DWORD n = 0;
  for (;;) {
    n = GetPrivateProfileSectionNamesW(names.data(), static_cast<DWORD>(names.size()),
                                       path.c_str());
    // A full buffer reports its size less two.
    if (n + 2 < names.size() || names.size() >= kMaxValueChars) break;
    names.resize(names.size() * 2);
  }
  int count = 0;
  for (size_t at = 0; at < n && names[at] != L'\0';) {
    const size_t end = names.find(L'\0', at);
    const std::wstring_view name(names.data() + at, (end == std::wstring::npos ? n : end) - at);
    if (name.size() == section.size() &&
        CompareStringOrdinal(name.data(), static_cast<int>(name.size()), section.data(),
                             static_cast<int>(section.size()), TRUE) == CSTR_EQUAL) {
      ++count;
    }
    if (end == std::wstring::npos) break;
    at = end + 1;
  }
  return count;
}

// Each call removes one section of the name; a file edited by hand may hold
// more.
bool RemoveSections(const std::wstring& section, int sections, const std::wstring& file) {
  bool ok = true;
  for (int i = 0; ok && i < sections; ++i) {
    ok = WritePrivateProfileStringW(section.c_str(), nullptr, nullptr, file.c_str()) != 0;
  }
  return ok;
}

// The written copy replaces the file, or goes when `ok` is false.
bool MoveOver(const std::wstring& copy, const std::wstring& file, bool ok) {
  ok = ok && MoveFileExW(copy.c_str(), file.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!ok) DeleteFileW(copy.c_str());
  return ok;
}

// One profile call of a batch: a key written, or with `key` nullopt the
// section removed.
struct ProfileCall {
  std::wstring section;
  std::optional<std::wstring> key;
  std::wstring value;
};

class Win32IniFiles final : public IniFiles {
 public:
  int32_t ReadInt(std::string_view section, std::string_view key, int32_t defaultValue,
                  const std::string& path) override {
    section = Trim(section);
    key = Trim(key);
    if (!CanBeSectionName(section) || !CanBeKeyName(key)) return defaultValue;
    const UINT value = GetPrivateProfileIntW(Widen(section).c_str(), Widen(key).c_str(),
                                             defaultValue, FullPath(path).c_str());
    return static_cast<int32_t>(value);
  }

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue, const std::string& path) override {
    std::optional<std::wstring> value = Find(section, key, FullPath(path));
    return value ? Narrow(*value) : std::string(defaultValue);
  }

  bool WriteString(std::string_view section, std::optional<std::string_view> key,
                   std::string_view value, const std::string& path) override {
    const IniWrite write{std::string(section),
                         key ? std::optional<std::string>(*key) : std::nullopt, std::string(value)};
    return WriteMany({&write, 1}, path);
  }

  // The file is read once: what it holds tells which writes change
  // anything, and only those are made, through the profile calls, on one
  // copy beside it that then replaces it. Nothing to change writes nothing.
  bool WriteMany(std::span<const IniWrite> writes, const std::string& path) override {
    const std::wstring file = FullPath(path);
    if (file.empty()) return false;
    const DWORD attributes = GetFileAttributesW(file.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
      return false;
    }
    std::optional<std::string> bytes = exists ? ReadAll(file) : std::string();
    // A file we cannot read is never replaced by one without its contents.
    if (!bytes) return false;
    const bool unicode = bytes->starts_with("\xFF\xFE");
    const std::optional<std::string> wide = unicode ? bytes : ToUtf16Le(*bytes);
    if (!wide) return false;
    IniBatch batch(IniDocument::Parse(*wide, {IniRules::ProfileCalls, "\r\n"}));
    std::vector<ProfileCall> calls;
    bool all = true, ansi = true;
    for (const IniWrite& write : writes) {
      const std::string_view section = Trim(write.section);
      if (!CanBeSectionName(section)) {
        all = false;
        continue;
      }
      if (!write.key) {
        // A section the file holds, or one this batch wrote keys into.
        const bool held = !batch.LacksSection(section);
        batch.NoteRemoved(section);
        if (held) calls.push_back({Widen(section), std::nullopt, {}});
        continue;
      }
      const std::string_view key = Trim(*write.key);
      if (!CanBeKeyName(key) || !IniDocument::CanHoldValue(write.value)) {
        all = false;
        continue;
      }
      if (batch.Holds(section, key, write.value)) continue;
      batch.NoteSet(section, key);
      ProfileCall call{Widen(section), Widen(key), EncodeValue(Widen(write.value))};
      ansi = ansi && FitsAnsiCodePage(call.section) && FitsAnsiCodePage(*call.key) &&
             FitsAnsiCodePage(call.value);
      calls.push_back(std::move(call));
    }
    if (calls.empty()) return all;
    // A text the code page cannot hold turns the file into UTF-16LE first.
    const std::wstring copy = WriteCopyBeside(file, ansi || unicode ? *bytes : *wide);
    if (copy.empty()) return false;
    bool ok = true;
    for (const ProfileCall& call : calls) {
      if (!ok) break;
      ok = call.key ? WritePrivateProfileStringW(call.section.c_str(), call.key->c_str(),
                                                 call.value.c_str(), copy.c_str()) != 0
                    : RemoveSections(call.section, CountSections(call.section, copy), copy);
    }
    return MoveOver(copy, file, ok) && all;
  }

 private:
  // The key's whole value; nullopt when it is absent.
  static std::optional<std::wstring> Find(std::string_view section, std::string_view key,
                                          const std::wstring& file) {
    section = Trim(section);
    key = Trim(key);
    if (file.empty() || !CanBeSectionName(section) || !CanBeKeyName(key)) return std::nullopt;
    const std::wstring wideSection = Widen(section), wideKey = Widen(key);
    std::wstring buffer(256, L'\0');
    DWORD n = 0;
    for (;;) {
      n = GetPrivateProfileStringW(wideSection.c_str(), wideKey.c_str(), kAbsentMark, buffer.data(),
                                   static_cast<DWORD>(buffer.size()), file.c_str());
      // A value that fills the buffer may have been cut: read it again.
      if (n + 1 < buffer.size() || buffer.size() >= kMaxValueChars) break;
      buffer.resize(buffer.size() * 2);
    }
    buffer.resize(n);
    if (buffer.find(L'\n') != std::wstring::npos) return std::nullopt;
    return buffer;
  }
};

}  // namespace

std::unique_ptr<IniFiles> MakeWin32IniFiles() { return std::make_unique<Win32IniFiles>(); }

}  // namespace quillobe::win32
