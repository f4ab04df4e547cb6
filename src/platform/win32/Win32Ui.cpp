// The Windows user interface object: the views it made, the message loop
// with the dialog keys of windows that hold controls, and the end of event
// handling on Quit.
#include "platform/win32/Win32Ui.h"

// After windows.h:
#include <commctrl.h>
#include <objbase.h>

#include <functional>
#include <map>

#include "platform/win32/Dialogs.h"
#include "platform/win32/FormWindow.h"

namespace quillobe::win32 {
namespace {

constexpr wchar_t kOwnerClass[] = L"QuillobeOwner";

// The callbacks of the running timers by id; one user-interface thread.
std::map<UINT_PTR, std::function<void()>>& TimerCallbacks() {
  static std::map<UINT_PTR, std::function<void()>> callbacks;
  return callbacks;
}

void CALLBACK TimerProc(HWND /*window*/, UINT /*message*/, UINT_PTR id, DWORD /*time*/) {
  auto found = TimerCallbacks().find(id);
  if (found == TimerCallbacks().end()) return;
  // The callback may kill its own timer: call a copy.
  std::function<void()> tick = found->second;
  tick();
}

// A quit message left for this thread would end its next loop at once.
void DropQuitMessage() {
  MSG message;
  PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

}  // namespace

Win32UserInterface::Win32UserInterface()
    : taskbarCreated_(RegisterWindowMessageW(L"TaskbarCreated")) {
  INITCOMMONCONTROLSEX controls = {};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_STANDARD_CLASSES | ICC_TAB_CLASSES;
  InitCommonControlsEx(&controls);
}

Win32UserInterface::~Win32UserInterface() {
  // Views that outlive us lose their windows now, while we still exist.
  for (Win32FormView* view : std::vector<Win32FormView*>(views_)) view->Orphan();
  views_.clear();
  if (hiddenOwner_) DestroyWindow(hiddenOwner_);
  if (comInitialised_) CoUninitialize();
  DropQuitMessage();
}

int32_t Win32UserInterface::MessageBox(const std::string& text, const std::string& caption,
                                       uint32_t style) {
  return ShowMessageBox(text, caption, style);
}

std::string Win32UserInterface::InputBox(const std::string& prompt, const std::string& title,
                                         const std::string& defaultText) {
  return ShowInputBox(prompt, title, defaultText);
}

std::unique_ptr<ui::FormView> Win32UserInterface::CreateView(ui::Form& form) {
  return Win32FormView::Create(*this, form);
}

void Win32UserInterface::InitialiseCom() {
  if (comInitialised_) return;
  // The shell's dialogs need an apartment; S_FALSE (one is there already)
  // still wants its uninitialise.
  comInitialised_ =
      SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
}

bool Win32UserInterface::GetOpenFileName(OpenFileRecord& record) {
  InitialiseCom();
  return ShowOpenFileDialog(record);
}

std::optional<FolderChoice> Win32UserInterface::BrowseForFolder(const std::string& title,
                                                                const std::string& initialFolder,
                                                                ui::WindowHandle over) {
  if (browser_ && IsWindow(browser_)) {
    if (IsIconic(browser_)) ShowWindow(browser_, SW_RESTORE);
    SetForegroundWindow(browser_);
    return std::nullopt;
  }
  InitialiseCom();
  return ShowFolderBrowser(title, initialFolder, reinterpret_cast<HWND>(over), browser_);
}

ui::WindowHandle Win32UserInterface::ForegroundWindow() {
  return reinterpret_cast<ui::WindowHandle>(GetForegroundWindow());
}

void Win32UserInterface::RunMessageLoop() {
  MSG message;
  while (!quit_) {
    if (GetMessageW(&message, nullptr, 0, 0) <= 0 || quit_) break;
    if (message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST) {
      // Enter, Esc and Tab in a window with controls, as in a dialog.
      const HWND root = GetAncestor(message.hwnd, GA_ROOT);
      bool handled = false;
      for (const Win32FormView* view : views_) {
        if (view->Window() == root && view->WantsDialogKeys(message)) {
          handled = IsDialogMessageW(root, &message) != FALSE;
          break;
        }
      }
      if (handled) continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  DropQuitMessage();
}

void Win32UserInterface::Quit() {
  quit_ = true;
  // Every window leaves the screen at once; they go when their forms do.
  for (const Win32FormView* view : views_) {
    if (view->Window()) ShowWindow(view->Window(), SW_HIDE);
  }
  // Ends the loop, and any modal loop (a menu, a message box) inside it.
  PostQuitMessage(0);
}

uint32_t Win32UserInterface::SetTimer(uint32_t periodMs, std::function<void()> tick) {
  const UINT_PTR id = ::SetTimer(nullptr, 0, periodMs, TimerProc);
  if (id == 0) return 0;
  TimerCallbacks()[id] = std::move(tick);
  return static_cast<uint32_t>(id);
}

void Win32UserInterface::KillTimer(uint32_t id) {
  if (TimerCallbacks().erase(id) == 0) return;
  ::KillTimer(nullptr, id);
}

HWND Win32UserInterface::HiddenOwner() {
  if (hiddenOwner_) return hiddenOwner_;
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kOwnerClass;
  if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return nullptr;
  }
  hiddenOwner_ = CreateWindowExW(WS_EX_TOOLWINDOW, kOwnerClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
  return hiddenOwner_;
}

std::unique_ptr<UserInterface> MakeWin32UserInterface() {
  return std::make_unique<Win32UserInterface>();
}

}  // namespace quillobe::win32
