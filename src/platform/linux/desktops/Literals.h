// Texts handed to the desktops' tools inside their own literal syntaxes.
#pragma once

#include <string>
#include <string_view>

namespace quillobe {

// `text` between two `quote` characters, with the quote and the backslash
// escaped by a backslash and control characters as \u00XX: the common core
// of GVariant's and JavaScript's string literals.
std::string QuotedLiteral(std::string_view text, char quote);

// A file:// URI with every byte outside the unreserved set and "/"
// percent-encoded.
std::string FileUri(std::string_view path);

}  // namespace quillobe
