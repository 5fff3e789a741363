// Stored text on its way to a page: code page 437 bytes become UTF-8, and UTF-8
// becomes markup-safe text.
//
// Everything in the log is outside input. Every byte of code page 437 has a glyph,
// control bytes included (ESC 1Bh shows as an arrow, 07h as a dot), so the text that
// comes out of Cp437Display holds no control character and no broken sequence: an ANSI
// escape sequence shows as the glyphs of its bytes, and markup shows as the characters
// it is made of once EscapeMarkup has run over it.
#pragma once

#include <string>
#include <string_view>

namespace ravlet {

// The UTF-8 text of a stored field: its bytes as code page 437 glyphs, with the blanks
// (and NUL bytes, which show as blanks) that fill it out removed from the right.
std::string Cp437Display(std::string_view field);

// `utf8` with & < > " ' written as character references: safe as HTML or XML text and
// inside a quoted attribute.
std::string EscapeMarkup(std::string_view utf8);

// The ISO date (yyyy-mm-dd) of a stored mm/dd/yy date, or empty when the field holds no
// real date. Two-digit years 80-99 are 1980-1999, 00-79 2000-2079.
std::string IsoDate(std::string_view storedDate);

}  // namespace ravlet
