// cDialog: the system's open-file dialog, handing back the chosen path.
// Each caller makes a fresh object for one call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Host.h"

namespace quillobe {

inline constexpr uint32_t kOfnHideReadOnly = 0x4;
inline constexpr uint32_t kOfnAllowMultiSelect = 0x200;
inline constexpr uint32_t kFileBufferLength = 260;
inline constexpr uint32_t kMultiFileBufferLength = 1024;
// An owner of -1 means the window in the foreground at the time of the call.
inline constexpr ui::WindowHandle kForegroundOwner = -1;

// The image filter every caller passes: three filters, the first selected,
// each taking every extension of its formats (PictureFormats).
#if QUILLOBE_READS_SVG
#define QUILLOBE_SVG_PATTERN ";*.svg"
#else
#define QUILLOBE_SVG_PATTERN ""
#endif
inline constexpr std::string_view kImageFilter =
    " 画像ファイル (*,bmp;*.jpg)|*.bmp;*.jpg;*.jpeg;*.jpe;*.jfif;*.dib;*.avif;*.gif;*.heic;*.heif;"
    "*.png" QUILLOBE_SVG_PATTERN
    ";*.webp| jpgファイル (*.jpg)|*.jpg;*.jpeg;*.jpe;*.jfif| "
    "ビットマップ (*.bmp) |*.bmp;*.dib";
#undef QUILLOBE_SVG_PATTERN

// Every "|" and ":" becomes a NUL; two NULs end the list.
std::string ConvertFilter(std::string_view filter);
// The file buffer after a confirmed dialog: up to its first NUL, or with
// multiple selection the whole buffer less its trailing NULs.
std::string ReadOpenResult(std::string_view buffer, bool multiSelect);

class cDialog {  // NOLINT(readability-identifier-naming): the system's own name
 public:
  explicit cDialog(UserInterface& ui) : ui_(ui) {}
  // The folder the next ShowOpen starts in.
  cDialog& StartIn(std::string folder) {
    initialFolder_ = std::move(folder);
    return *this;
  }
  // The chosen path, or the empty text when cancelled or failed.
  std::string ShowOpen(ui::WindowHandle owner, uint32_t flags, std::string_view filter,
                       int32_t filterIndex, std::string_view title, std::string_view initialName);

 private:
  UserInterface& ui_;
  std::string initialFolder_;
};

}  // namespace quillobe
