// The Win32 renderer's fonts: the face a declared font is drawn with where
// the system lacks it, and one font object per font a form uses, made at
// its window's DPI.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win32/FormWindow.h"
#include "platform/win32/WideText.h"

namespace quillobe::win32 {
namespace {

// Whether the system has a font of this face. Without it the font mapper
// picks by character set alone, often a fixed-width face.
bool FaceInstalled(const std::wstring& face) {
  if (face.empty() || face.size() >= LF_FACESIZE) return false;
  LOGFONTW query = {};
  query.lfCharSet = DEFAULT_CHARSET;
  face.copy(query.lfFaceName, face.size());
  bool found = false;
  const HDC screen = GetDC(nullptr);
  EnumFontFamiliesExW(
      screen, &query,
      [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM data) -> int {
        *reinterpret_cast<bool*>(data) = true;
        return 0;
      },
      reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, screen);
  return found;
}

// Whether a face draws the Latin letters and digits, which a fallback face
// for one script may lack.
bool HasLatin(const std::wstring& face, HDC dc) {
  const HFONT font =
      CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face.c_str());
  if (!font) return false;
  const HGDIOBJ old = SelectObject(dc, font);
  constexpr wchar_t kSample[] = L"OKSendTo10";
  WORD glyphs[std::size(kSample) - 1] = {};
  const bool drawn = GetGlyphIndicesW(dc, kSample, static_cast<int>(std::size(glyphs)), glyphs,
                                      GGI_MARK_NONEXISTING_GLYPHS) != GDI_ERROR &&
                     std::ranges::find(glyphs, WORD{0xFFFF}) == std::end(glyphs);
  SelectObject(dc, old);
  DeleteObject(font);
  return drawn;
}

// A proportional sans-serif TrueType face with the characters of the
// user's code page and the Latin ones, where the system has one.
std::wstring ProportionalFace() {
  CHARSETINFO charset = {};
  LOGFONTW query = {};
  query.lfCharSet = TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<UINT_PTR>(GetACP())),
                                         &charset, TCI_SRCCODEPAGE)
                        ? static_cast<BYTE>(charset.ciCharset)
                        : DEFAULT_CHARSET;
  std::vector<std::wstring> faces;
  const HDC screen = GetDC(nullptr);
  EnumFontFamiliesExW(
      screen, &query,
      [](const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD type, LPARAM data) -> int {
        // The pitch bit set means variable pitch; '@' marks a vertical face.
        const bool proportional = (metrics->tmPitchAndFamily & TMPF_FIXED_PITCH) != 0;
        const bool sansSerif = (metrics->tmPitchAndFamily & 0xF0) == FF_SWISS;
        if (proportional && sansSerif && (type & TRUETYPE_FONTTYPE) &&
            font->lfFaceName[0] != L'@') {
          reinterpret_cast<std::vector<std::wstring>*>(data)->emplace_back(font->lfFaceName);
        }
        return 1;
      },
      reinterpret_cast<LPARAM>(&faces), 0);
  std::wstring chosen;
  for (const std::wstring& face : faces) {
    if (HasLatin(face, screen)) {
      chosen = face;
      break;
    }
  }
  ReleaseDC(nullptr, screen);
  return chosen;
}

}  // namespace

// The declared face where the system has it; else the system's message
// font; else any proportional face of the user's script.
std::wstring FontFaceFor(const std::string& declared) {
  std::wstring face = Widen(declared);
  if (FaceInstalled(face)) return face;
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0) &&
      FaceInstalled(metrics.lfMessageFont.lfFaceName)) {
    return metrics.lfMessageFont.lfFaceName;
  }
  std::wstring proportional = ProportionalFace();
  return proportional.empty() ? face : proportional;
}

HFONT Win32FormView::FontFor(const ui::Font& font) {
  const ui::Font& formFont = form_.Spec().font;
  ui::Font wanted = formFont;
  if (font != ui::Font{}) {
    if (!font.name.empty()) wanted.name = font.name;
    if (font.tenthsOfPoint > 0) wanted.tenthsOfPoint = font.tenthsOfPoint;
    wanted.bold = font.bold;
    wanted.italic = font.italic;
  }
  for (const auto& [made, handle] : fonts_) {
    if (made == wanted) return handle;
  }
  // Points to pixels at the window's DPI: 720 tenths of a point to the inch.
  const HFONT handle =
      CreateFontW(-MulDiv(wanted.tenthsOfPoint, static_cast<int>(dpi_), 720), 0, 0, 0,
                  wanted.bold ? FW_BOLD : FW_NORMAL, wanted.italic ? TRUE : FALSE, FALSE, FALSE,
                  DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                  DEFAULT_PITCH | FF_DONTCARE, FontFaceFor(wanted.name).c_str());
  fonts_.emplace_back(wanted, handle);
  return handle;
}

void Win32FormView::ReleaseFonts() {
  for (const auto& [font, handle] : fonts_) DeleteObject(handle);
  fonts_.clear();
}

}  // namespace quillobe::win32
