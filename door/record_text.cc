// Walking the text in MemoBuffer line by line (see record_text.h).
#include "door/record_text.h"

#include "door/log_record.h"

namespace ravlet {

std::size_t TextCursor = 0;
std::string TextLine;
bool TextEnded = false;

void StartTextLines() {
  TextCursor = 0;
  TextEnded = false;
  TextLine.clear();
}

void NextTextLine() {
  constexpr char kCarriageReturn = 13;
  while (true) {
    if (TextCursor >= MemoBuffer.size()) {
      TextCursor = MemoBuffer.size();
      TextEnded = true;
      return;
    }
    const char byte = MemoBuffer[TextCursor];
    if (byte == kCarriageReturn) {
      // Past the CR and the LF that follows it, but never past the buffer's end, and
      // never past the end of the text: a lone CR right before the end mark leaves the
      // cursor on the mark.
      ++TextCursor;
      if (TextCursor < MemoBuffer.size() && MemoBuffer[TextCursor] != 0 &&
          MemoBuffer[TextCursor] != kTextEndMark) {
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
