// The formats read through the field's libraries (PNG, WebP, GIF, HEIF and
// AVIF, SVG where the build has it), told by their first bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "image/Picture.h"
#include "platform/Host.h"

namespace quillobe {

enum class FieldFormat { None, Png, WebP, Gif, Heif, Svg };

// How many first bytes SniffFieldFormat looks at, at most.
inline constexpr size_t kFieldSniffBytes = 512;

// None for anything these libraries are not asked to read.
FieldFormat SniffFieldFormat(const uint8_t* head, size_t n);

// Opens the picture. Transparent parts come over `matte`, colours are
// turned to sRGB where the file carries a profile, and `orientation` is
// what is left to undo (1 where the decoder has turned the picture itself).
PictureError OpenFieldPicture(FieldFormat format, std::unique_ptr<InputFile> file,
                              const MatteColour& matte, std::unique_ptr<RowSource>& rows,
                              int& orientation);

}  // namespace quillobe
