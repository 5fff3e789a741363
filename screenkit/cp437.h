// Code page 437, the PC's character set, and Unicode.
//
// Every one of the 256 bytes has a glyph: 00h is a blank, 01h-1Fh and 7Fh are the
// PC's symbols (smileys, arrows, the house), 80h-FFh the accented letters, box
// drawing and mathematical signs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ravlet {

// The Unicode code point of the glyph of CP437 byte `b`.
char32_t Cp437ToUnicode(uint8_t b);

// The CP437 byte whose glyph is `cp`, or -1 when no byte has it. ASCII 20h-7Eh map
// to themselves.
int UnicodeToCp437(char32_t cp);

// Appends the UTF-8 encoding of `cp` to `out`.
void AppendUtf8(std::string& out, char32_t cp);

// CP437 bytes to UTF-8, each byte as its glyph.
std::string Cp437ToUtf8(std::string_view bytes);

// UTF-8 to CP437; a character without a CP437 glyph (or a broken sequence) becomes
// `fallback`.
std::string Utf8ToCp437(std::string_view text, char fallback = '?');

}  // namespace ravlet
