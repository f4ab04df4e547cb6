// The Windows host object: the parts, the desktop calls, the program's
// folder, the command line, the single-instance mutex and what later
// starts tell the resident.
#include "platform/win32/Win32Host.h"

#include <string>
#include <vector>

#include "base/ProgramNames.h"
#include "base/Trace.h"
#include "platform/win32/Dialogs.h"
#include "platform/win32/LaterStartsWindow.h"
#include "platform/win32/MonitorWatchWindow.h"
#include "platform/win32/WicDecoder.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32IniFiles.h"
#include "platform/win32/Win32MonitorWallpapers.h"
#include "platform/win32/Win32Registry.h"
#include "platform/win32/Win32Shell.h"
#include "platform/win32/Win32Ui.h"
#include "platform/win32/WinApi.h"

namespace quillobe::win32 {
namespace {

class Win32Desktop final : public Desktop {
 public:
  bool SetWallpaper(const std::string& path, int32_t updateFlags) override {
    std::wstring wide = Widen(path);
    return SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, wide.data(),
                                 static_cast<UINT>(updateFlags)) != 0;
  }
  WorkArea GetWorkArea() override {
    RECT rect = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &rect, 0);
    return WorkArea{rect.left, rect.top, rect.right, rect.bottom};
  }
  std::vector<Monitor> GetMonitors() override {
    std::vector<Monitor> monitors;
    EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&monitors));
    if (monitors.empty()) return Desktop::GetMonitors();
    return monitors;
  }
  // Each monitor its own part where the shell can take them and the
  // wallpaper is to be recorded (the shell records every wallpaper it is
  // given); else the layout tiled from the primary's corner, as always.
  bool SetLayoutWallpaper(const std::string& path, const std::vector<Monitor>& monitors,
                          MonitorBitmaps& parts, int32_t updateFlags) override {
    std::string why;
    if ((updateFlags & SPIF_UPDATEINIFILE) != 0) {
      if (SetEachMonitorWallpaper(path, monitors, parts, why)) return true;
      if (TraceOn()) TraceStepAlways(("each monitor's own wallpaper not set: " + why).c_str());
    }
    return SetWallpaper(path, updateFlags);
  }
  uint32_t GetDesktopColor() override { return GetSysColor(COLOR_BACKGROUND); }

 private:
  static WorkArea FromRect(const RECT& r) { return WorkArea{r.left, r.top, r.right, r.bottom}; }

  // Shcore's GetDpiForMonitor, where the system has it (8.1 and later).
  static int32_t MonitorDpi(HMONITOR handle) {
    using GetDpiForMonitorCall = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    static const auto call = [] {
      HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
      return shcore != nullptr ? reinterpret_cast<GetDpiForMonitorCall>(reinterpret_cast<void*>(
                                     GetProcAddress(shcore, "GetDpiForMonitor")))
                               : nullptr;
    }();
    constexpr int kMdtEffectiveDpi = 0;
    UINT x = 0, y = 0;
    if (call == nullptr || FAILED(call(handle, kMdtEffectiveDpi, &x, &y))) return 0;
    return static_cast<int32_t>(x);
  }

  static BOOL CALLBACK AddMonitor(HMONITOR handle, HDC /*dc*/, LPRECT /*rect*/, LPARAM data) {
    MONITORINFOEXW info = {};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoW(handle, &info) == 0) return TRUE;
    auto& monitors = *reinterpret_cast<std::vector<Monitor>*>(data);
    monitors.push_back(Monitor{FromRect(info.rcMonitor), FromRect(info.rcWork),
                               (info.dwFlags & MONITORINFOF_PRIMARY) != 0, MonitorDpi(handle),
                               Narrow(info.szDevice)});
    return TRUE;
  }
};

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::wstring_view ArgumentsAfterProgramName(std::wstring_view commandLine) {
  size_t at = 0;
  bool quoted = false;
  for (; at < commandLine.size(); ++at) {
    const wchar_t c = commandLine[at];
    if (c == L'"') {
      quoted = !quoted;
    } else if (!quoted && IsBlank(c)) {
      break;
    }
  }
  while (at < commandLine.size() && IsBlank(commandLine[at])) ++at;
  return commandLine.substr(at);
}

std::wstring FolderOfPath(std::wstring_view path) {
  const size_t cut = path.find_last_of(L"\\/");
  if (cut == std::wstring_view::npos) return std::wstring(path);
  std::wstring folder(path.substr(0, cut));
  // "C:\q.exe" lies in "C:\", "\\?\C:\q.exe" in "\\?\C:\".
  if (folder.empty() || folder.back() == L':') folder += L'\\';
  return folder;
}

Win32Host::Win32Host(std::wstring_view instanceName)
    : store_(MakeRegistrySettingsStore()),
      registry_(MakeDesktopRegistry()),
      screen_(std::make_unique<Win32Desktop>()),
      files_(MakeWin32FileSystem()),
      decoder_(MakePictureDecoder()),
      ui_(MakeWin32UserInterface()),
      ini_(MakeWin32IniFiles()),
      shell_(MakeWin32Shell()) {
  const std::wstring name(instanceName);
  SetLastError(ERROR_SUCCESS);
  instanceMutex_ = CreateMutexW(nullptr, FALSE, name.c_str());
  // Access denied: the name is held by another program of this session
  // under other rights, which still counts as running.
  const DWORD error = GetLastError();
  anotherInstance_ =
      error == ERROR_ALREADY_EXISTS || (!instanceMutex_ && error == ERROR_ACCESS_DENIED);
}

Win32Host::~Win32Host() {
  // The windows before COM and the decoder, then the mutex last.
  laterStarts_.reset();
  monitorWatch_.reset();
  ui_.reset();
  decoder_.reset();
  if (instanceMutex_) CloseHandle(instanceMutex_);
}

bool Win32Host::TellResidentToStopRotation() { return anotherInstance_ && PostStopRotation(); }

bool Win32Host::TellResidentNextWallpaper() { return anotherInstance_ && PostNextWallpaper(); }

void Win32Host::TellStartFailure(const std::string& reason) {
  Host::TellStartFailure(reason);
  if (GetConsoleWindow() != nullptr) return;
  ShowMessageBox(reason, std::string(kDisplayName), MB_OK | MB_ICONEXCLAMATION);
}

bool Win32Host::ListenForLaterStarts(std::function<void()> stopRotation) {
  laterStarts_.reset();
  if (!stopRotation) return true;
  // The holder of the mutex is the resident: a later start never listens.
  if (anotherInstance_ || !instanceMutex_) return false;
  laterStarts_ = std::make_unique<LaterStartsWindow>(std::move(stopRotation), nextWallpaper_);
  if (!laterStarts_->Made()) laterStarts_.reset();
  return laterStarts_ != nullptr;
}

bool Win32Host::WatchMonitors(std::function<void()> changed) {
  monitorWatch_.reset();
  if (!changed) return true;
  monitorWatch_ = std::make_unique<MonitorWatchWindow>(std::move(changed));
  if (!monitorWatch_->Made()) monitorWatch_.reset();
  return monitorWatch_ != nullptr;
}

std::string Win32Host::ProgramFolder() {
  const std::wstring path = ModuleFilePath();
  if (path.empty()) return {};
  return Narrow(FolderOfPath(path));
}

std::string Win32Host::CommandLine() {
  const wchar_t* line = GetCommandLineW();
  if (!line) return {};
  return Narrow(ArgumentsAfterProgramName(line));
}

}  // namespace quillobe::win32
