// Walking the text in MemoBuffer line by line.
//
// A text is bytes that end at the first 0 or 26; lines end with CR LF. NextTextLine
// collects one line at a time into TextLine, keeping its first 76 characters, and says
// through TextEnded when the text has ended. The preview, Search and the export all read
// texts this way.
#pragma once

#include <cstddef>
#include <string>

namespace ravlet {

// Longest line that is kept; the rest of a longer line up to its CR is passed over.
inline constexpr std::size_t kTextLineWidth = 76;

// Position in MemoBuffer of the next byte to look at.
extern std::size_t TextCursor;
// The line collected by the last NextTextLine.
extern std::string TextLine;
// The text ended within the last line collected.
extern bool TextEnded;

// Sets TextCursor to the start of MemoBuffer and clears TextEnded and TextLine.
void StartTextLines();

// Adds the next line of the text to TextLine (the caller empties it before each call).
// A CR ends the line and the byte after it is taken as its LF, unless that byte ends the
// text; a lone LF is an ordinary byte. At a 0 or 26 byte TextEnded is set and TextCursor stays on that byte. The end of
// MemoBuffer ends the text as a 26 would, so a text without an end mark never leads the
// walk outside the buffer.
void NextTextLine();

}  // namespace ravlet
