// IDesktopWallpaper keeps a wallpaper for each monitor by its device path;
// its monitors are matched to ours by their rectangles, both in physical
// pixels (the program is per-monitor DPI aware).
#include "platform/win32/Win32MonitorWallpapers.h"

#include "platform/win32/ComObjects.h"
#include "platform/win32/WideText.h"
#include "platform/win32/WinApi.h"

// After windows.h:
#include <shobjidl.h>

namespace quillobe::win32 {

namespace {

constexpr const wchar_t* kDesktopKey = L"Control Panel\\Desktop";

// The class is the shell's own, served in process; a system without it is
// asked once a run.
bool MakeWallpaperObject(ComPtr<IDesktopWallpaper>& object) {
  static bool missing = false;
  if (missing) return false;
  const HRESULT hr = CoCreateInstance(CLSID_DesktopWallpaper, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IDesktopWallpaper, object.OutVoid());
  if (hr == REGDB_E_CLASSNOTREG || hr == CLASS_E_CLASSNOTAVAILABLE) missing = true;
  return SUCCEEDED(hr) && static_cast<bool>(object);
}

std::vector<ShellMonitor> MonitorsOf(IDesktopWallpaper& object) {
  std::vector<ShellMonitor> monitors;
  UINT count = 0;
  if (FAILED(object.GetMonitorDevicePathCount(&count))) return monitors;
  for (UINT i = 0; i < count; ++i) {
    LPWSTR id = nullptr;
    if (FAILED(object.GetMonitorDevicePathAt(i, &id)) || id == nullptr) continue;
    RECT rect = {};
    // A monitor the object lists but that is not attached has no rectangle.
    if (SUCCEEDED(object.GetMonitorRECT(id, &rect))) {
      monitors.push_back({id, WorkArea{rect.left, rect.top, rect.right, rect.bottom}});
    }
    CoTaskMemFree(id);
  }
  return monitors;
}

std::string HresultText(HRESULT hr) {
  char text[16];
  (void)snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

}  // namespace

std::vector<std::string> MonitorPartPaths(const std::string& layout, size_t count) {
  const size_t dot = layout.rfind('.');
  const size_t slash = layout.find_last_of("\\/");
  const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                               ? layout.substr(0, dot)
                               : layout;
  std::vector<std::string> paths;
  for (size_t i = 0; i < count; ++i) paths.push_back(stem + "-" + std::to_string(i + 1) + ".bmp");
  return paths;
}

std::vector<ShellMonitor> ShellWallpaperMonitors(bool& available) {
  ComScope com;
  ComPtr<IDesktopWallpaper> object;
  available = MakeWallpaperObject(object);
  return available ? MonitorsOf(*object.operator->()) : std::vector<ShellMonitor>{};
}

std::vector<size_t> MatchShellMonitors(const std::vector<Monitor>& monitors,
                                       const std::vector<ShellMonitor>& shell) {
  std::vector<size_t> matches;
  for (const Monitor& m : monitors) {
    size_t match = shell.size();
    for (size_t i = 0; i < shell.size(); ++i) {
      if (shell[i].rect == m.bounds) match = i;
    }
    if (match == shell.size()) return {};
    matches.push_back(match);
  }
  return matches;
}

bool SetEachMonitorWallpaper(const std::string& layout, const std::vector<Monitor>& monitors,
                             MonitorBitmaps& parts, std::string& why) {
  ComScope com;
  ComPtr<IDesktopWallpaper> object;
  if (!MakeWallpaperObject(object)) {
    why = "the system has no IDesktopWallpaper";
    return false;
  }
  IDesktopWallpaper& wallpapers = *object.operator->();
  const std::vector<ShellMonitor> shell = MonitorsOf(wallpapers);
  const std::vector<size_t> ids = MatchShellMonitors(monitors, shell);
  if (ids.empty()) {
    why = "a monitor is not one the shell's wallpaper object knows";
    return false;
  }
  const std::vector<std::string> paths = MonitorPartPaths(layout, monitors.size());
  if (!parts.Write(paths)) {
    why = "the monitors' own bitmaps could not be written";
    return false;
  }
  // Tiled, as the style values say: each part is its monitor's own size.
  if (HRESULT hr = wallpapers.SetPosition(DWPOS_TILE); FAILED(hr)) {
    why = "SetPosition failed: " + HresultText(hr);
    return false;
  }
  for (size_t i = 0; i < ids.size(); ++i) {
    const std::wstring path = Widen(paths[i]);
    if (HRESULT hr = wallpapers.SetWallpaper(shell[ids[i]].id.c_str(), path.c_str()); FAILED(hr)) {
      why = "SetWallpaper failed: " + HresultText(hr);
      return false;
    }
  }
  // The shell records the last part it was given; the layout is what the
  // restore must find, as after SystemParametersInfo.
  const std::wstring recorded = Widen(layout);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kDesktopKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    RegSetValueExW(key, L"Wallpaper", 0, REG_SZ, reinterpret_cast<const BYTE*>(recorded.c_str()),
                   static_cast<DWORD>((recorded.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  return true;
}

}  // namespace quillobe::win32
