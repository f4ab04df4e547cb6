// A small Windows helper for the end-to-end scripts: it looks at a running
// quillobe.exe from inside the same Wine session and reads what a script
// cannot read from Unix. Prints UTF-8 on stdout.
//   probe wait-window MS    waits up to MS milliseconds for MainForm; 0 when
//                           found and hidden, 1 when not found, 2 when shown
//   probe window-count      the number of MainForm windows
//   probe close-window      posts WM_CLOSE to every MainForm window
//   probe work-area         "left top right bottom" of SPI_GETWORKAREA
//   probe desktop-color     "r g b" of GetSysColor(COLOR_BACKGROUND)
//   probe display-mode W H  ChangeDisplaySettingsEx to W x H; 0 when it took
//   probe acp               the ANSI code page
//   probe resources         "GDI USER PRIVATE_KB" of the MainForm's process:
//                           GetGuiResources and the private bytes
//   probe icon-count EXE    the number of icons in EXE's resources
//   probe sendto-folder     the user's SendTo folder (FOLDERID_SendTo)
//   probe shell-open FILE [ARGS]
//                           opens FILE as Explorer does (a .lnk runs its
//                           target with ARGS) and waits up to 60 s for what
//                           it started to end; 0 when it ended
#include <windows.h>
// After windows.h:
#include <knownfolders.h>
#include <objbase.h>
#include <psapi.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kClass[] = L"QuillobeMainForm";

void Print(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), n,
                      nullptr, nullptr);
  utf8 += '\n';
  DWORD wrote = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8.data(), static_cast<DWORD>(utf8.size()), &wrote,
            nullptr);
}

std::vector<HWND> MainForms() {
  std::vector<HWND> found;
  for (HWND w = FindWindowExW(nullptr, nullptr, kClass, nullptr); w;
       w = FindWindowExW(nullptr, w, kClass, nullptr)) {
    found.push_back(w);
  }
  return found;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"wait-window" && argc > 2) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(_wtoi(argv[2]));
    for (;;) {
      const std::vector<HWND> forms = MainForms();
      if (!forms.empty()) return IsWindowVisible(forms.front()) ? 2 : 0;
      if (GetTickCount64() >= deadline) return 1;
      Sleep(50);
    }
  }
  if (command == L"resources") {
    const std::vector<HWND> forms = MainForms();
    if (forms.empty()) return 1;
    DWORD pid = 0;
    GetWindowThreadProcessId(forms.front(), &pid);
    const HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (process == nullptr) return 1;
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                         sizeof memory);
    Print(std::to_wstring(GetGuiResources(process, GR_GDIOBJECTS)) + L" " +
          std::to_wstring(GetGuiResources(process, GR_USEROBJECTS)) + L" " +
          std::to_wstring(memory.PrivateUsage / 1024));
    CloseHandle(process);
    return 0;
  }
  if (command == L"window-count") {
    Print(std::to_wstring(MainForms().size()));
    return 0;
  }
  if (command == L"close-window") {
    for (HWND w : MainForms()) PostMessageW(w, WM_CLOSE, 0, 0);
    return 0;
  }
  if (command == L"work-area") {
    RECT r = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    Print(std::to_wstring(r.left) + L" " + std::to_wstring(r.top) + L" " +
          std::to_wstring(r.right) + L" " + std::to_wstring(r.bottom));
    return 0;
  }
  // The display's mode changed the way Windows programs change it, which
  // tells every top-level window (WM_DISPLAYCHANGE).
  if (command == L"display-mode" && argc > 3) {
    DEVMODEW mode = {};
    mode.dmSize = sizeof mode;
    mode.dmPelsWidth = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
    mode.dmPelsHeight = static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10));
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    return ChangeDisplaySettingsExW(nullptr, &mode, nullptr, 0, nullptr) == DISP_CHANGE_SUCCESSFUL
               ? 0
               : 1;
  }
  if (command == L"desktop-color") {
    const COLORREF c = GetSysColor(COLOR_BACKGROUND);
    Print(std::to_wstring(GetRValue(c)) + L" " + std::to_wstring(GetGValue(c)) + L" " +
          std::to_wstring(GetBValue(c)));
    return 0;
  }
  if (command == L"icon-count" && argc > 2) {
    Print(std::to_wstring(ExtractIconExW(argv[2], -1, nullptr, nullptr, 0)));
    return 0;
  }
  if (command == L"sendto-folder") {
    PWSTR path = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_SendTo, KF_FLAG_CREATE, nullptr, &path))) return 1;
    Print(path);
    CoTaskMemFree(path);
    return 0;
  }
  if (command == L"shell-open" && argc > 2) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    SHELLEXECUTEINFOW run = {};
    run.cbSize = sizeof run;
    run.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    run.lpFile = argv[2];
    run.lpParameters = argc > 3 ? argv[3] : nullptr;
    run.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&run)) return 1;
    if (!run.hProcess) return 0;
    const DWORD waited = WaitForSingleObject(run.hProcess, 60000);
    CloseHandle(run.hProcess);
    return waited == WAIT_OBJECT_0 ? 0 : 2;
  }
  if (command == L"acp") {
    Print(std::to_wstring(GetACP()));
    return 0;
  }
  Print(
      L"usage: probe wait-window MS | window-count | close-window | work-area | desktop-color | "
      L"acp | sendto-folder | shell-open FILE [ARGS]");
  return 64;
}
