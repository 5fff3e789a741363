// Matching for the log's search: a case-insensitive substring test on code page 437 text.
//
// Both sides are upper-cased: a-z to A-Z, and the accented letters 81h-A7h to their
// capitals as the PC's code page 437 case map gives them. A letter that has its own
// capital in the code page gets it (ü 81h to Ü 9Ah, é 82h to É 90h, ñ A4h to Ñ A5h);
// one that has none gets the plain capital (â 83h, à 85h and á A0h to A). Bytes that
// are no letters (¢ £ ¥ ª º ...) stay as they are.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ravlet {

// The capital of one byte.
char UpperCase437(char c);

// Upper-cases `text` in place.
void UpperCase437(std::string& text);

// True when `text`, upper-cased, contains `upperKey` (already upper-cased). An empty
// key never matches.
bool ContainsKey(std::string_view text, std::string_view upperKey);

// True when the text in `buffer` (up to its end: the first 0 or 26 byte, or the end
// of the buffer), upper-cased, contains `upperKey` anywhere, across line ends too.
// Every line of a text is a stretch of it, so when this is false no line contains the
// key and a scan can pass the text over without walking its lines. Fast: one pass over
// the text, 16 bytes at a time.
bool TextContainsKey(std::span<const char> buffer, std::string_view upperKey);

}  // namespace ravlet
