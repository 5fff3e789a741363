// Screen colours: the four colour roles every screen is drawn with, the colour line of
// R7vt.CFG that stores them, and the choice between configured and monochrome values.
//
// An attribute is a PC text attribute byte: foreground in the low four bits, background
// in the next three, blink in bit 7.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ravlet {

// The four attributes by role.
struct ScreenColors {
  std::uint8_t Reverse = 0;  // pick-list bar, frame headers, error boxes
  std::uint8_t Dim = 0;      // normal text, frames, field values
  std::uint8_t Bright = 0;   // field labels, key hints
  std::uint8_t Bright2 = 0;  // notices, warnings and questions to the caller

  friend bool operator==(const ScreenColors&, const ScreenColors&) = default;
};

// The monochrome set: 112, 7, 15, 15.
inline constexpr ScreenColors kMonoColors{112, 7, 15, 15};

// The screen's text mode as the colour choice sees it: only mode 3 (80x25 colour) takes
// the configured colours when no mode letter decides.
inline constexpr int kTextModeColor80 = 3;
inline constexpr int kTextModeMono = 7;

// Colour line layout: four fields of three characters at 1-based positions 1, 5, 9 and
// 13 (REVERSE, DIM, BRIGHT, BRIGHT2); positions 4, 8 and 12 are separators that are
// never looked at. Written as "112 007 015 015", exactly 15 characters.
inline constexpr std::size_t kColorLineWidth = 15;
inline constexpr std::size_t kColorFieldWidth = 3;

// Decodes one colour field. Trailing blanks are dropped and the rest is read as a 16-bit
// integer (leading blanks, an optional + or - sign, then decimal digits or $ and hex
// digits); the attribute is its low 8 bits. When the field is not such a number the
// result is the 1-based position of the first character that does not fit (the position
// just past the end when the text stops short; 1 for an empty field).
std::uint8_t DecodeColorField(std::string_view field);

// Decodes a colour line. A field beyond the end of a short line is empty and gives 1.
ScreenColors DecodeColorLine(std::string_view line);

// Builds the colour line: each value as three digits with leading zeros, single blanks
// between them.
std::string EncodeColorLine(const ScreenColors& colors);

// Chooses the colours in force. With either colour switch set: the monochrome set, then
// the configured colours if `configColors` is set (so the configured colours win when
// both are). With neither: the configured colours on a mode-3 screen, otherwise the
// monochrome set.
ScreenColors SetUpColors(bool monoColors, bool configColors, int textMode,
                         const ScreenColors& configured);

// The six attributes for a pick list: entries 1, 2, 3 and 5 DIM, entry 4 (the bar)
// REVERSE, entry 6 BRIGHT.
std::array<std::uint8_t, 6> PickColors(const ScreenColors& colors);

// The two attributes for marked text: DIM, then BRIGHT.
std::array<std::uint8_t, 2> HighlightPair(const ScreenColors& colors);

}  // namespace ravlet
