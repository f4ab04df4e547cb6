// Literal syntaxes shared by the desktop setters.
#include "platform/linux/desktops/Literals.h"

#include <cstdio>

namespace quillobe {

// Turns text into quoted literals and paths into file URIs, byte by byte. Bytes from 0x80 up pass
// unchanged into a literal, while a URI gets them percent-encoded.
std::string QuotedLiteral(std::string_view text, char quote) {
  std::string literal(1, quote);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == quote) {
      literal += '\\';
      literal += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      (void)std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      literal += escape;
    } else {
      literal += c;
    }
  }
  literal += quote;
  return literal;
}

std::string FileUri(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += c;
    } else {
      uri += '%';
      // High half first: a space, 0x20, becomes %20, and a literal % becomes %25.
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0xF];
    }
  }
  return uri;
}

}  // namespace quillobe
