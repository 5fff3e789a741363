// The log's search (see log_search.h).
#include "storage/log_search.h"

#include "storage/text_end.h"
#include "storage/text_match.h"

namespace ravlet {

std::optional<std::string> MatchRecord(int choice, std::string_view field,
                                       std::span<const char> text, std::string_view upperKey) {
  if (choice < 1 || choice > kSearchChoiceCount || upperKey.empty()) return std::nullopt;
  if (choice != kTextChoice) {
    if (!ContainsKey(field.substr(0, kSearchedValueWidth), upperKey)) return std::nullopt;
    return std::string();
  }
  // Most texts hold the key nowhere: their lines need not be walked.
  if (!TextContainsKey(text, upperKey)) return std::nullopt;
  TextLines lines(text);
  do {
    lines.NextTextLine();
    if (ContainsKey(lines.TextLine, upperKey)) return std::move(lines.TextLine);
  } while (!lines.TextEnded);
  return std::nullopt;
}

void TextLines::NextTextLine() {
  constexpr char kCarriageReturn = 13;
  TextLine.clear();
  while (true) {
    if (TextCursor >= text_.size()) {
      TextCursor = text_.size();
      TextEnded = true;
      return;
    }
    const char byte = text_[TextCursor];
    if (byte == kCarriageReturn) {
      // Past the CR and the LF that follows it, but never past the buffer's end, and
      // never past the end of the text: a lone CR right before the end mark leaves the
      // cursor on the mark.
      ++TextCursor;
      if (TextCursor < text_.size() && text_[TextCursor] != 0 &&
          text_[TextCursor] != kTextEndMark) {
        ++TextCursor;
      }
      return;
    }
    if (byte == 0 || byte == kTextEndMark) {
      TextEnded = true;
      return;
    }
    if (width_ == 0 || TextLine.size() < width_) TextLine.push_back(byte);
    ++TextCursor;
  }
}

std::vector<std::string> SplitTextLines(std::span<const char> text, std::size_t width) {
  std::vector<std::string> lines;
  TextLines walk(text, width);
  do {
    walk.NextTextLine();
    lines.push_back(std::move(walk.TextLine));
  } while (!walk.TextEnded);
  // The walk ends a text that ends with a line end with one more, empty line.
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace ravlet
