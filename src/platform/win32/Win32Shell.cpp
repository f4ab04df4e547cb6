// The Windows shell: shortcut files written through the shell's own link
// object, and documents opened with the user's default program.
#include "platform/win32/Win32Shell.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/win32/ComObjects.h"
#include "platform/win32/WideText.h"
#include "platform/win32/WinApi.h"

// After windows.h:
#include <knownfolders.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

namespace quillobe::win32 {
namespace {

// A system error in a few Japanese words: the common causes by name, the
// others by their code.
std::string ErrorText(HRESULT hr) {
  const DWORD code = HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : 0;
  switch (code) {
    case ERROR_ACCESS_DENIED:
      return "書き込む権限がないか、読み取り専用です";
    case ERROR_WRITE_PROTECT:
      return "読み取り専用のディスクです";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "ディスクがいっぱいです";
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
      return "フォルダが見つかりません";
    case ERROR_FILENAME_EXCED_RANGE:
      return "パスが長すぎます";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "ほかのプログラムが使っています";
    default:
      break;
  }
  char text[32];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return std::string("システムのエラー ") + text;
}

std::wstring KnownFolder(ShortcutKind kind) {
  const KNOWNFOLDERID& id = kind == ShortcutKind::Startup ? FOLDERID_Startup : FOLDERID_SendTo;
  PWSTR path = nullptr;
  // KF_FLAG_CREATE: a user whose folder was never made still gets one.
  const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path);
  std::wstring folder;
  if (SUCCEEDED(hr) && path != nullptr) folder = path;
  CoTaskMemFree(path);
  return folder;
}

class Win32Shell final : public Shell {
 public:
  std::string ShortcutFile(ShortcutKind kind, const std::string& name) override {
    std::wstring folder = KnownFolder(kind);
    if (folder.empty()) return {};
    if (folder.back() != L'\\') folder += L'\\';
    return Narrow(folder) + name + ".lnk";
  }

  bool WriteShortcut(ShortcutKind /*kind*/, const std::string& file,
                     const ShortcutInfo& info) override {
    lastFailure_.clear();
    const HRESULT hr = Write(file, info);
    if (SUCCEEDED(hr)) return true;
    lastFailure_ = ErrorText(hr);
    return false;
  }
  std::string LastFailure() const override { return lastFailure_; }

  bool OpenDocument(const std::string& path) override {
    if (path.empty()) return false;
    ComScope com;
    const std::wstring file = Widen(path);
    SHELLEXECUTEINFOW run = {};
    run.cbSize = sizeof run;
    // NOASYNC: the call may return before the program starts otherwise, and
    // the apartment above goes; NO_UI: a failure is ours to report.
    run.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    run.lpVerb = L"open";
    run.lpFile = file.c_str();
    run.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&run) != FALSE;
  }

  std::string ProgramFile() override { return Narrow(ModuleFilePath()); }

 private:
  static HRESULT Write(const std::string& file, const ShortcutInfo& info) {
    if (file.empty() || info.target.empty()) return E_INVALIDARG;
    ComScope com;
    ComPtr<IShellLinkW> link;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  link.OutVoid());
    if (FAILED(hr)) return hr;
    if (hr = link->SetPath(Widen(info.target).c_str()); FAILED(hr)) return hr;
    const uint16_t hotkey = HotkeyWord(info.hotkey);
    if (hotkey != 0 && FAILED(hr = link->SetHotkey(hotkey))) return hr;
    if (hr = link->SetDescription(Widen(info.description).c_str()); FAILED(hr)) return hr;
    ComPtr<IPersistFile> persist;
    if (hr = link->QueryInterface(IID_IPersistFile, persist.OutVoid()); FAILED(hr)) return hr;
    if (hr = persist->Save(Widen(file).c_str(), TRUE); FAILED(hr)) return hr;
    // Save can report success on a file the shell could not place.
    if (GetFileAttributesW(Widen(file).c_str()) == INVALID_FILE_ATTRIBUTES) {
      return HRESULT_FROM_WIN32(GetLastError());
    }
    return S_OK;
  }
  std::string lastFailure_;
};

}  // namespace

std::wstring ModuleFilePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A full buffer means the path may have been cut: try a larger one.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

uint16_t HotkeyWord(const std::string& text) {
  BYTE modifiers = 0;
  std::string_view rest = text;
  for (;;) {
    const size_t plus = rest.find('+');
    if (plus == std::string_view::npos) break;
    const std::string_view part = rest.substr(0, plus);
    if (part == "CTRL") {
      modifiers |= HOTKEYF_CONTROL;
    } else if (part == "SHIFT") {
      modifiers |= HOTKEYF_SHIFT;
    } else if (part == "ALT") {
      modifiers |= HOTKEYF_ALT;
    } else {
      return 0;
    }
    rest.remove_prefix(plus + 1);
  }
  if (rest.size() != 1) return 0;
  const char key = rest[0];
  if (!((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))) return 0;
  return static_cast<uint16_t>(MAKEWORD(static_cast<BYTE>(key), modifiers));
}

std::unique_ptr<Shell> MakeWin32Shell() { return std::make_unique<Win32Shell>(); }

}  // namespace quillobe::win32
