// Walking the text of a record line by line (see record_text.h).
#include "door/record_text.h"

#include "storage/dbf_table.h"

namespace ravlet {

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
    if (TextLine.size() < kTextLineWidth) TextLine.push_back(byte);
    ++TextCursor;
  }
}

}  // namespace ravlet
