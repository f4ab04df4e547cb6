// Small parsers, strict about what they take: a colour they cannot read is
// left to the default rather than guessed.
#include "platform/linux/desktops/ColorText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace quillobe {

namespace {

// Channels must already be 0 to 255, or they spill into the next one: 0x12, 0x34, 0x56 give
// 0x563412.
uint32_t Pack(uint32_t red, uint32_t green, uint32_t blue) {
  return red | (green << 8) | (blue << 16);
}

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<uint32_t> Hex(std::string_view digits) {
  uint32_t value = 0;
  if (digits.empty()) return std::nullopt;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  // from_chars succeeds on a valid start alone, so "1g" is caught only by the end pointer.
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Three decimal channels of 0 to 255 separated by commas; a fourth (alpha)
// is allowed and ignored.
std::optional<uint32_t> DecimalChannels(std::string_view text) {
  std::vector<uint32_t> channels;
  while (true) {
    const size_t comma = text.find(',');
    // Without a comma, substr takes all that is left, which is the last channel. An empty part, as
    // in "1,,3", is refused below.
    const std::string_view part = Trim(text.substr(0, comma));
    uint32_t value = 0;
    const auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || ec != std::errc() || ptr != part.data() + part.size() || value > 255) {
      return std::nullopt;
    }
    channels.push_back(value);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // An ignored alpha has still passed the checks above, so "1,2,3,0.5" gives nothing.
  if (channels.size() != 3 && channels.size() != 4) return std::nullopt;
  return Pack(channels[0], channels[1], channels[2]);
}

}  // namespace

std::optional<uint32_t> ParseColorText(std::string_view text) {
  text = Trim(text);
  // The length check keeps a lone quote from serving as both opening and closing one.
  if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') &&
      text.back() == text.front()) {
    text = Trim(text.substr(1, text.size() - 2));
  }
  if (!text.empty() && text.front() == '#') {
    const std::string_view digits = text.substr(1);
    if (digits.size() != 3 && digits.size() != 6 && digits.size() != 12) return std::nullopt;
    // One, two or four digits a channel: "a" becomes 10 * 17 = 170 (0xaa), and "abcd" becomes
    // 0xab.
    const size_t width = digits.size() / 3;
    std::array<uint32_t, 3> channels{};
    for (size_t i = 0; i < 3; ++i) {
      const std::optional<uint32_t> value = Hex(digits.substr(i * width, width));
      if (!value) return std::nullopt;
      // #rgb doubles each digit; #rrrrggggbbbb keeps the high byte.
      channels[i] = width == 1 ? *value * 17 : width == 2 ? *value : *value >> 8;
    }
    return Pack(channels[0], channels[1], channels[2]);
  }
  if (text.starts_with("rgb(") && text.ends_with(")")) {
    // Drops the four characters of "rgb(" and the closing bracket: "rgb(1,2,3)" has 10, leaving
    // the 5 of "1,2,3".
    return DecimalChannels(text.substr(4, text.size() - 5));
  }
  return DecimalChannels(text);
}

uint32_t ColorFromUnitChannels(double red, double green, double blue) {
  const auto channel = [](double v) {
    // Clamped first, so values outside 0 to 1 cannot leave the byte; 0.5 gives 127.5, rounded to
    // 128.
    return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
  };
  return Pack(channel(red), channel(green), channel(blue));
}

uint32_t ColorFrom16BitChannels(uint32_t red, uint32_t green, uint32_t blue) {
  const auto channel = [](uint32_t v) {
    // Adding about half the divisor rounds to nearest: 32768 gives 8388607 / 65535 = 128. The cap
    // at 65535 also keeps the product within 32 bits.
    return (std::min<uint32_t>(v, 65535) * 255 + 32767) / 65535;
  };
  return Pack(channel(red), channel(green), channel(blue));
}

std::string HexColorText(uint32_t color) {
  // Room for '#', six digits and the closing NUL. Red is read from the low byte, so 0x563412
  // prints as "#123456", which ParseColorText turns back into the same value; bits above the low
  // 24 are dropped.
  char text[8];
  (void)std::snprintf(text, sizeof text, "#%02x%02x%02x", color & 0xFF, (color >> 8) & 0xFF,
                      (color >> 16) & 0xFF);
  return text;
}

}  // namespace quillobe
