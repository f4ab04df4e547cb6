// The colour texts desktops store their background colour in, read into the
// Windows colour value the program works with (red in the low byte).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillobe {

// "#rgb", "#rrggbb", "#rrrrggggbbbb" (GSettings), "rgb(r,g,b)" and "r,g,b"
// (KConfig), blanks and one pair of quotes around them allowed. Nothing for
// any other text, colour names included.
std::optional<uint32_t> ParseColorText(std::string_view text);

// Channels of 0 to 1 (xfconf's rgba) or 0 to 65535 (its older color).
uint32_t ColorFromUnitChannels(double red, double green, double blue);
uint32_t ColorFrom16BitChannels(uint32_t red, uint32_t green, uint32_t blue);

// "#rrggbb".
std::string HexColorText(uint32_t color);

}  // namespace quillobe
