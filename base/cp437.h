// Code page 437, the PC's character set, and Unicode.
//
// Every one of the 256 bytes has a glyph: 00h is a blank, 01h-1Fh and 7Fh are the
// PC's symbols (smileys, arrows, the house), 80h-FFh the accented letters, box
// drawing and mathematical signs.
#pragma once

#include <cstddef>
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

// One UTF-8 character at the front of some bytes, read as the UTF-8 standard allows
// it: the shortest form only (C0 AF is no "/"), no surrogate (U+D800-U+DFFF), nothing
// past U+10FFFF.
struct Utf8Step {
  enum class Kind : uint8_t {
    Character,   // `Length` bytes make the character `Cp`
    Invalid,     // the first `Length` bytes (at least 1) belong to no character
    Incomplete,  // the bytes run out after `Length` bytes that start a character
  };
  Kind Outcome = Kind::Invalid;
  std::size_t Length = 1;
  char32_t Cp = 0;
};

// Reads the character at the front of `bytes` (not empty). An invalid sequence is
// as long as its longest part that could still have started a character (its
// "maximal subpart"): a stray continuation byte or a bad lead byte alone, or a lead
// byte with the continuation bytes that fit it before the one that does not.
Utf8Step ReadUtf8(std::string_view bytes);

// UTF-8 to CP437; a character without a CP437 glyph becomes `fallback`, and so does
// each invalid sequence (ReadUtf8) and an unfinished character at the end.
std::string Utf8ToCp437(std::string_view text, char fallback = '?');

}  // namespace ravlet
