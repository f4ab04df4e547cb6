// The standard dialogs on Windows: message boxes, the input box (a small
// modal dialog of our own), the common open-file dialog and the shell's
// folder browser. Each runs its own modal loop, so timers keep ticking.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Host.h"
#include "platform/win32/WinApi.h"

namespace quillobe::win32 {

// The window a modal box belongs to: our thread's active window when it is
// shown, else none (a hidden owner would leave the box without a parent the
// user can see).
HWND VisibleActiveWindow();

int32_t ShowMessageBox(const std::string& text, const std::string& caption, uint32_t style);

inline constexpr wchar_t kInputBoxCancel[] = L"キャンセル";
// The dialog's controls, for whoever drives it.
inline constexpr int kInputBoxPromptId = 100;
inline constexpr int kInputBoxEditId = 101;

// The text entered, or the empty text when cancelled.
std::string ShowInputBox(const std::string& prompt, const std::string& title,
                         const std::string& defaultText);

// GetOpenFileNameW with the record's fields; on success `record.file` is
// the whole file buffer.
bool ShowOpenFileDialog(OpenFileRecord& record);

// SHBrowseForFolderW opening on `initialFolder`, centred over `over`; `open`
// is the browser's window while it is shown. COM must be initialised
// (apartment-threaded) on the calling thread.
std::optional<FolderChoice> ShowFolderBrowser(const std::string& title,
                                              const std::string& initialFolder, HWND over,
                                              HWND& open);

}  // namespace quillobe::win32
