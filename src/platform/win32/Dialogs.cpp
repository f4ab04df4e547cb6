// The standard dialogs. Texts cross the boundary as UTF-16; the records are
// filled as the portable callers describe them (the open-file dialog in the
// Explorer style, refusing a name that names nothing), so what a caller
// reads back (a whole file buffer, a path and a display name) is the dialog's own.
#include "platform/win32/Dialogs.h"

// After windows.h:
#include <commdlg.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/win32/FormWindow.h"
#include "platform/win32/WideText.h"

namespace quillobe::win32 {
namespace {

// ---- the input box's template ------------------------------------------------

// A dialog template in memory: the header, then each item, with the
// alignments the dialog manager requires.
class DialogTemplate {
 public:
  DialogTemplate(DWORD style, short cx, short cy, std::wstring_view title, WORD pointSize,
                 std::wstring_view font) {
    AddDword(style);
    AddDword(0);  // extended style
    countAt_ = words_.size();
    words_.push_back(0);  // item count, filled as items come
    AddShorts({0, 0, cx, cy});
    words_.push_back(0);  // no menu
    words_.push_back(0);  // the standard dialog class
    AddText(title);
    words_.push_back(pointSize);
    AddText(font);
  }

  // `atom`: 0x80 button, 0x81 edit, 0x82 static.
  void AddItem(WORD atom, DWORD style, short x, short y, short cx, short cy, WORD id,
               std::wstring_view text) {
    if (words_.size() % 2) words_.push_back(0);  // DWORD alignment
    AddDword(style | WS_CHILD | WS_VISIBLE);
    AddDword(0);
    AddShorts({x, y, cx, cy});
    words_.push_back(id);
    words_.push_back(0xFFFF);
    words_.push_back(atom);
    AddText(text);
    words_.push_back(0);  // no creation data
    ++words_[countAt_];
  }

  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  void AddDword(DWORD value) {
    words_.push_back(LOWORD(value));
    words_.push_back(HIWORD(value));
  }
  void AddShorts(std::initializer_list<short> values) {
    for (short v : values) words_.push_back(static_cast<WORD>(v));
  }
  void AddText(std::wstring_view text) {
    for (wchar_t c : text) words_.push_back(static_cast<WORD>(c));
    words_.push_back(0);
  }

  // WORDs keep the template WORD-aligned; DLGTEMPLATE needs DWORD alignment,
  // which the vector's allocation gives.
  std::vector<WORD> words_;
  size_t countAt_ = 0;
};

struct InputBoxState {
  std::wstring defaultText;
  std::wstring result;
};

INT_PTR CALLBACK InputBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      const auto* state = reinterpret_cast<const InputBoxState*>(lParam);
      const HWND edit = GetDlgItem(dialog, kInputBoxEditId);
      SetWindowTextW(edit, state->defaultText.c_str());
      SendMessageW(edit, EM_SETSEL, 0, -1);
      SetFocus(edit);
      return FALSE;  // the focus is set
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        auto* state = reinterpret_cast<InputBoxState*>(GetWindowLongPtrW(dialog, DWLP_USER));
        state->result = WindowText(GetDlgItem(dialog, kInputBoxEditId));
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

// Centres `dialog` over `over` when that is shown, else in the middle of the
// work area, and keeps it on that screen; one that can be resized is made
// small enough to be whole there (the Explorer-style dialog at 144 dpi is
// wider than a 1024-pixel screen).
void CentreOver(HWND dialog, HWND over, bool resizable = false) {
  RECT around = {};
  if (over && IsWindowVisible(over) && !IsIconic(over)) {
    GetWindowRect(over, &around);
  } else {
    MONITORINFO monitor = {sizeof monitor};
    GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTOPRIMARY), &monitor);
    around = monitor.rcWork;
  }
  MONITORINFO screen = {sizeof screen};
  GetMonitorInfoW(MonitorFromRect(&around, MONITOR_DEFAULTTONEAREST), &screen);
  const RECT& work = screen.rcWork;
  RECT place = {};
  GetWindowRect(dialog, &place);
  LONG width = place.right - place.left;
  LONG height = place.bottom - place.top;
  const bool shrink =
      resizable && (width > work.right - work.left || height > work.bottom - work.top);
  if (shrink) {
    width = std::min(width, work.right - work.left);
    height = std::min(height, work.bottom - work.top);
  }
  POINT at = {around.left + (around.right - around.left - width) / 2,
              around.top + (around.bottom - around.top - height) / 2};
  at.x = std::max(work.left, std::min(at.x, work.right - width));
  at.y = std::max(work.top, std::min(at.y, work.bottom - height));
  SetWindowPos(dialog, nullptr, at.x, at.y, width, height,
               (shrink ? 0 : SWP_NOSIZE) | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- the folder browser ----------------------------------------------------------

// Lists `folder` and each folder above it once. Linux moves a folder's
// access time on its first listing after a change, and Wine's shell item ids
// carry that time: a browser listing a folder changed since it was last read
// (the program's own, just after temp.bmp) would no longer match the id it
// was told to select, and would open on nothing.
void SettleAccessTimes(std::wstring folder) {
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  for (;;) {
    WIN32_FIND_DATAW entry = {};
    const HANDLE listing = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (listing != INVALID_HANDLE_VALUE) {
      while (FindNextFileW(listing, &entry)) {
      }
      FindClose(listing);
    }
    const size_t cut = folder.find_last_of(L"\\/");
    if (cut == std::wstring::npos || cut < 3) return;
    folder.resize(cut);
  }
}

struct BrowserState {
  std::wstring initial;
  HWND over;
  HWND& open;
};

int CALLBACK BrowseCallback(HWND browser, UINT message, LPARAM, LPARAM data) {
  if (message != BFFM_INITIALIZED) return 0;
  const auto* state = reinterpret_cast<const BrowserState*>(data);
  state->open = browser;
  CentreOver(browser, state->over);
  // The initial folder goes as a path (TRUE), so an empty or missing one
  // leaves the browser on its own selection.
  SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(state->initial.c_str()));
  return 0;
}

// ---- the open-file dialog ----------------------------------------------------------

// The user's folder when it is there, else the Pictures folder.
std::wstring StartFolder(const std::string& wanted) {
  std::wstring folder = Widen(wanted).c_str();
  const DWORD attributes =
      folder.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return folder;
  }
  folder.clear();
  PWSTR pictures = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Pictures, 0, nullptr, &pictures))) folder = pictures;
  CoTaskMemFree(pictures);
  return folder;
}

// Over its owner (the tray's owner is a hidden window: the screen then).
UINT_PTR CALLBACK CentreOpenDialog(HWND child, UINT message, WPARAM, LPARAM lParam) {
  if (message != WM_NOTIFY || reinterpret_cast<const NMHDR*>(lParam)->code != CDN_INITDONE) {
    return 0;
  }
  const HWND dialog = GetParent(child);
  CentreOver(dialog, GetWindow(dialog, GW_OWNER), true);
  return 0;
}

}  // namespace

HWND VisibleActiveWindow() {
  const HWND active = GetActiveWindow();
  return active && IsWindowVisible(active) ? active : nullptr;
}

int32_t ShowMessageBox(const std::string& text, const std::string& caption, uint32_t style) {
  // Foreground, since a resident program usually has no window in front.
  return MessageBoxW(VisibleActiveWindow(), Widen(text).c_str(), Widen(caption).c_str(),
                     style | MB_SETFOREGROUND);
}

std::string ShowInputBox(const std::string& prompt, const std::string& title,
                         const std::string& defaultText) {
  // Prompt at the left, the buttons at the right, the edit line below; in
  // dialog units of the template's font.
  DialogTemplate dialog(DS_SETFONT | DS_MODALFRAME | DS_CENTER | DS_SETFOREGROUND | WS_POPUP |
                            WS_CAPTION | WS_SYSMENU,
                        250, 86, Widen(title), 9, FontFaceFor("MS UI Gothic"));
  dialog.AddItem(0x82, SS_LEFT | SS_NOPREFIX, 7, 7, 178, 50, kInputBoxPromptId, Widen(prompt));
  dialog.AddItem(0x80, BS_DEFPUSHBUTTON | WS_TABSTOP, 193, 7, 50, 14, IDOK, L"OK");
  dialog.AddItem(0x80, BS_PUSHBUTTON | WS_TABSTOP, 193, 25, 50, 14, IDCANCEL, kInputBoxCancel);
  dialog.AddItem(0x81, ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 64, 236, 13,
                 kInputBoxEditId, L"");
  InputBoxState state{Widen(defaultText), {}};
  const INT_PTR answer =
      DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialog.Get(), VisibleActiveWindow(),
                              InputBoxProc, reinterpret_cast<LPARAM>(&state));
  return answer == IDOK ? Narrow(state.result) : std::string();
}

bool ShowOpenFileDialog(OpenFileRecord& record) {
  if (record.maxFile == 0) return false;
  const std::wstring filter = Widen(record.filter);  // its NULs stay
  const std::wstring title = Widen(record.title);
  const std::wstring initialName = Widen(record.initialName);
  std::vector<wchar_t> file(record.maxFile, L'\0');
  std::vector<wchar_t> fileTitle(record.maxFile, L'\0');
  // The name needs its terminating NUL inside the buffer, else it goes.
  if (initialName.size() < file.size()) initialName.copy(file.data(), initialName.size());

  const std::wstring folder = StartFolder(record.initialFolder);
  OPENFILENAMEW dialog = {};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = reinterpret_cast<HWND>(record.owner);
  dialog.hInstance = GetModuleHandleW(nullptr);
  dialog.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
  dialog.nFilterIndex = static_cast<DWORD>(record.filterIndex);
  dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = record.maxFile;
  dialog.lpstrFileTitle = fileTitle.data();
  dialog.nMaxFileTitle = record.maxFile;
  dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
  // A name typed that names nothing is refused in the dialog, which says
  // so and stays open, instead of closing on a file nobody can apply.
  dialog.Flags = record.flags | OFN_EXPLORER | OFN_ENABLESIZING | OFN_ENABLEHOOK |
                 OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
  dialog.lpfnHook = CentreOpenDialog;
  if (!GetOpenFileNameW(&dialog)) return false;
  record.file = Narrow(std::wstring_view(file.data(), file.size()));
  return true;
}

std::optional<FolderChoice> ShowFolderBrowser(const std::string& title,
                                              const std::string& initialFolder, HWND over,
                                              HWND& open) {
  const std::wstring wideTitle = Widen(title);
  // Cut at a NUL, as the callback hands the path on as a C string.
  const std::wstring initial = Widen(initialFolder).c_str();
  if (!initial.empty()) SettleAccessTimes(initial);
  BrowserState state{initial, over, open};
  wchar_t displayName[MAX_PATH] = {};
  BROWSEINFOW browse = {};
  browse.hwndOwner = nullptr;  // the caller's window stays usable meanwhile
  browse.pidlRoot = nullptr;
  browse.pszDisplayName = displayName;
  browse.lpszTitle = wideTitle.c_str();
  browse.ulFlags = 0;
  browse.lpfn = BrowseCallback;
  browse.lParam = reinterpret_cast<LPARAM>(&state);
  PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&browse);
  open = nullptr;
  if (!item) return std::nullopt;
  wchar_t path[MAX_PATH] = {};
  const bool hasPath = SHGetPathFromIDListW(item, path) != FALSE;
  CoTaskMemFree(item);
  // A virtual folder of the shell has no path to hand on.
  if (!hasPath || path[0] == L'\0') return std::nullopt;
  displayName[MAX_PATH - 1] = L'\0';
  return FolderChoice{Narrow(path), Narrow(displayName)};
}

}  // namespace quillobe::win32
