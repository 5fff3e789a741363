// Colour line decoding and the colour choice (see colors.h).
#include "config/colors.h"

#include <cstdio>

namespace ravlet {

namespace {

// Gives 0 to 15 for a hex digit of either case, or -1, which the decode loop takes as a character
// that does not fit.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Trailing blanks go before `n` is taken, so " 7 " reads as 7. Worked cases: "$1F" gives 31, and
// "12x" fails at index 2, giving 3.
std::uint8_t DecodeColorField(std::string_view field) {
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  const std::size_t n = field.size();
  // A failure gives the 1-based position of the character that does not fit, or the
  // position just past the end when the number stops short.
  auto failAt = [](std::size_t index) { return static_cast<std::uint8_t>(index + 1); };

  std::size_t i = 0;
  while (i < n && field[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (field[i] == '+' || field[i] == '-')) {
    negative = field[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < n && field[i] == '$') {
    base = 16;
    ++i;
  }
  // Nothing left after the sign and the $: an empty field gives 1, while "-" and "$" each give 2.
  if (i >= n) return failAt(i);

  // A 16-bit integer: decimal up to 32767 (32768 when negative), hex up to $FFFF.
  const long limit = base == 16 ? 0xFFFF : (negative ? 32768 : 32767);
  // The limit is checked after every digit, so `value` never grows past limit times base plus a
  // digit and fits in a long.
  long value = 0;
  for (; i < n; ++i) {
    int digit = base == 16 ? HexDigitValue(field[i])
                           : (field[i] >= '0' && field[i] <= '9' ? field[i] - '0' : -1);
    if (digit < 0) return failAt(i);
    value = value * base + digit;
    // "32768" fails at its fifth character, giving 5, while "-32768" stays within the negative
    // limit and decodes to low byte 0.
    if (value > limit) return failAt(i);
  }
  if (negative) value = -value;
  // Only the low byte is kept: "-1" gives 255, "300" gives 44 and "$FFFF" gives 255.
  return static_cast<std::uint8_t>(value & 0xFF);
}

ScreenColors DecodeColorLine(std::string_view line) {
  auto field = [line](std::size_t index) {
    // Field k starts at k*4 (0, 4, 8, 12), stepping over the separator. substr takes fewer than
    // three characters at the end of a short line, and a 10-character line leaves field 3 empty.
    std::size_t start = index * (kColorFieldWidth + 1);
    if (start >= line.size()) return std::string_view{};
    return line.substr(start, kColorFieldWidth);
  };
  return ScreenColors{DecodeColorField(field(0)), DecodeColorField(field(1)),
                      DecodeColorField(field(2)), DecodeColorField(field(3))};
}

std::string EncodeColorLine(const ScreenColors& colors) {
  // Each value is 0 to 255, so %03u always yields three digits and the line fills the 16-byte
  // buffer as 15 characters plus the terminator.
  char line[kColorLineWidth + 1];
  std::snprintf(line, sizeof line, "%03u %03u %03u %03u", unsigned{colors.Reverse},
                unsigned{colors.Dim}, unsigned{colors.Bright}, unsigned{colors.Bright2});
  return line;
}

ScreenColors SetUpColors(bool monoColors, bool configColors, int textMode,
                         const ScreenColors& configured) {
  if (monoColors || configColors) {
    ScreenColors colors = kMonoColors;
    // Both switches set gives the configured colours; only `monoColors` gives kMonoColors.
    if (configColors) colors = configured;
    return colors;
  }
  // With no switch, kTextModeMono and every other mode but 3 get the monochrome set.
  return textMode == kTextModeColor80 ? configured : kMonoColors;
}

std::array<std::uint8_t, 6> PickColors(const ScreenColors& colors) {
  return {colors.Dim, colors.Dim, colors.Dim, colors.Reverse, colors.Dim, colors.Bright};
}

std::array<std::uint8_t, 2> HighlightPair(const ScreenColors& colors) {
  return {colors.Dim, colors.Bright};
}

}  // namespace ravlet
