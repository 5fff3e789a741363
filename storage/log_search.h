// The log's search, as every program that searches the log does it: the choices, how
// much of a field or a text line is searched, the most hits a search gives, the walk
// over a text's lines and the test of one record.
//
// A search looks for a key in one field of the records (six fields can be chosen) or in
// the lines of their texts. Matching is a case-insensitive substring test on code page
// 437 text (storage/text_match.h). Deleted records are never found; a scan runs from the
// newest record down and stops at kMaxSearchHits hits. Where the records come from, and
// how the hits are shown, is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ravlet {

// The choices, numbered from 1: choices 1 to 6 search one field each (FN01, FN02, FN03,
// FN04, FN07, FN08), choice 7 each line of the text.
struct SearchChoice {
  int FieldIndex;      // index of the field in the log's field order; -1 for the text
  int LabelIndex;      // index of the field's configured label; -1 for the text
  std::size_t MaxKey;  // the longest key that may be typed for it
};
inline constexpr int kSearchChoiceCount = 7;
inline constexpr int kTextChoice = 7;
inline constexpr SearchChoice kSearchChoices[kSearchChoiceCount] = {
    {0, 0, 5}, {1, 1, 8}, {2, 2, 25}, {3, 3, 25}, {6, 6, 25}, {7, 7, 25}, {-1, -1, 25}};

// The most hits one search gives: the newest ones.
inline constexpr int kMaxSearchHits = 50;
// The longest stretch of a field value that is searched.
inline constexpr std::size_t kSearchedValueWidth = 55;
// The longest stretch of a text line that is kept, and searched.
inline constexpr std::size_t kTextLineWidth = 76;

// One hit: the record's number and, for the text choice, its first matching line (stored
// bytes, cut to kTextLineWidth; empty for a field choice).
struct SearchHit {
  std::int32_t Record = 0;
  std::string Line;
};

// Whether a live record is a hit for `choice` (1 to 7) and `upperKey` (already
// upper-cased with UpperCase437). `field` is the record's value of the chosen field (not
// looked at for the text choice); `text` is the buffer its text was read into (looked at
// only for the text choice), ending at its first 0 or 26 byte or at the buffer's end.
// Returns the hit's line (see SearchHit) or nothing when the record is no hit. An empty
// key, or a choice outside 1 to 7, finds nothing.
std::optional<std::string> MatchRecord(int choice, std::string_view field,
                                       std::span<const char> text, std::string_view upperKey);

// A walk over the lines of a text, one line at a time.
//
// A text is bytes that end at the first 0 or 26, or at the end of its buffer; lines end
// with CR LF. Each NextTextLine collects one line into TextLine, keeping its first
// `width` bytes, and says through TextEnded when the text has ended.
class TextLines {
 public:
  // A walk from the start of `text`, which must outlive it. A `width` of 0 keeps whole
  // lines.
  explicit TextLines(std::span<const char> text, std::size_t width = kTextLineWidth)
      : text_(text), width_(width) {}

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
  std::size_t width_;
};

// Every line of a text, each cut to `width` bytes (0: not cut). A line end at the very
// end of the text closes its last line: no empty line follows it. An empty text has one
// empty line.
std::vector<std::string> SplitTextLines(std::span<const char> text, std::size_t width = 0);

}  // namespace ravlet
