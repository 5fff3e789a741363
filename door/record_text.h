// Walking the text of a record line by line.
//
// A text is bytes that end at the first 0 or 26, or at the end of its buffer; lines end
// with CR LF. A TextLines walk collects one line at a time into TextLine, keeping its
// first 76 characters, and says through TextEnded when the text has ended. The preview,
// Search and the record layout all read texts this way.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace ravlet {

// Longest line that is kept; the rest of a longer line up to its CR is passed over.
inline constexpr std::size_t kTextLineWidth = 76;

class TextLines {
 public:
  // A walk from the start of `text`, which must outlive it.
  explicit TextLines(std::span<const char> text) : text_(text) {}

  // Collects the next line into TextLine, emptied first. A CR ends the line and the
  // byte after it is taken as its LF, unless that byte ends the text; a lone LF is an
  // ordinary byte. At a 0 or 26 byte TextEnded is set and TextCursor stays on that
  // byte. The end of the buffer ends the text as a 26 would, so a text without an end
  // mark never leads the walk outside it.
  void NextTextLine();

  // The line collected by the last NextTextLine.
  std::string TextLine;
  // The text ended within the last line collected.
  bool TextEnded = false;
  // Position in the text of the next byte to look at.
  std::size_t TextCursor = 0;

 private:
  std::span<const char> text_;
};

}  // namespace ravlet
