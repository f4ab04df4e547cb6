/*
 * Chooses a decoder from a file's first bytes, then hands the file to it. The sniffing step only
 * compares bytes in memory, and its answer is what the opening step switches on. Fixed signatures
 * are tried first and the looser text search for SVG last. A build without SVG does not sniff it
 * and refuses it on opening.
 */
#include "image/formats/FieldDecoders.h"

#include <cstring>
#include <string_view>

#include "image/formats/FieldCommon.h"

namespace quillobe {
namespace {

bool StartsWith(const uint8_t* head, size_t n, std::string_view magic, size_t at = 0) {
  // The length test comes first, so a short head is a mismatch and memcmp stays inside it.
  return n >= at + magic.size() && std::memcmp(head + at, magic.data(), magic.size()) == 0;
}

// An ISO base media file whose brands name a HEIF still picture or AVIF.
bool LooksLikeHeif(const uint8_t* head, size_t n) {
  if (!StartsWith(head, n, "ftyp", 4)) return false;
  // The box length is big-endian: bytes 0, 0, 0, 24 give 24, so brands are tested at 8, 16 and 20.
  // It is capped at n, and a length under 12 leaves no brand to test.
  const size_t box = size_t{head[0]} << 24 | size_t{head[1]} << 16 | size_t{head[2]} << 8 | head[3];
  const size_t end = std::min(box, n);
  for (size_t at = 8; at + 4 <= end; at += 4) {
    if (at == 12) continue;  // the minor version
    const std::string_view brand(reinterpret_cast<const char*>(head + at), 4);
    for (std::string_view ours :
         {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1", "avif", "avis"}) {
      if (brand == ours) return true;
    }
  }
  return false;
}

#if QUILLOBE_READS_SVG
// XML text (after a byte-order mark and blanks) with an <svg element near
// its start.
bool LooksLikeSvg(const uint8_t* head, size_t n) {
  std::string_view text(reinterpret_cast<const char*>(head), n);
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const size_t first = text.find_first_not_of(" \t\r\n");
  // Empty or blank text ends here, as does text that does not open with a tag.
  if (first == std::string_view::npos || text[first] != '<') return false;
  // An XML declaration, doctype or comment may precede the root element, so all n bytes are
  // searched; an element starting later is not recognised.
  return text.find("<svg") != std::string_view::npos;
}
#endif

}  // namespace

FieldFormat SniffFieldFormat(const uint8_t* head, size_t n) {
  if (StartsWith(head, n, "\x89PNG\r\n\x1A\n")) return FieldFormat::Png;
  // RIFF also wraps other media such as WAV, so the form type after the four length bytes must
  // match too.
  if (StartsWith(head, n, "RIFF") && StartsWith(head, n, "WEBP", 8)) return FieldFormat::WebP;
  if (StartsWith(head, n, "GIF87a") || StartsWith(head, n, "GIF89a")) return FieldFormat::Gif;
  if (LooksLikeHeif(head, n)) return FieldFormat::Heif;
#if QUILLOBE_READS_SVG
  if (LooksLikeSvg(head, n)) return FieldFormat::Svg;
#endif
  return FieldFormat::None;
}

PictureError OpenFieldPicture(FieldFormat format, std::unique_ptr<InputFile> file,
                              const MatteColour& matte, std::unique_ptr<RowSource>& rows,
                              int& orientation) {
  // Set up front because only the PNG and WebP openers are given `orientation` to change.
  orientation = 1;
  switch (format) {
    case FieldFormat::Png:
      return field::OpenPng(std::move(file), matte, rows, orientation);
    case FieldFormat::WebP:
      return field::OpenWebP(std::move(file), matte, rows, orientation);
    case FieldFormat::Gif:
      return field::OpenGif(std::move(file), matte, rows);
    case FieldFormat::Heif:
      return field::OpenHeif(std::move(file), matte, rows);
    case FieldFormat::Svg:
#if QUILLOBE_READS_SVG
      return field::OpenSvg(std::move(file), matte, rows);
#else
      return PictureError::Unsupported;
#endif
    case FieldFormat::None:
      break;
  }
  return PictureError::NotAPicture;
}

}  // namespace quillobe
