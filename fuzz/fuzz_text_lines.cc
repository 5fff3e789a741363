// Fuzzes the line walk over a record's text (the preview, Search and the export read
// texts this way): the input fills MemoBuffer, as a memo read from a damaged or hostile
// memo file may, with or without an end mark. The walk must stay inside the buffer and
// come to an end, every call must move on or end the text, and each line must be the
// bytes where it started, at most 76 of them, without CR, NUL or end mark.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "door/log_record.h"
#include "door/record_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ravlet;
  if (size == 0) return 0;
  // The first byte fills what the input leaves of the buffer (a memo read near the end
  // of a file leaves old bytes behind it).
  MemoBuffer.fill(static_cast<char>(data[0]));
  std::copy_n(reinterpret_cast<const char*>(data) + 1, std::min(size - 1, MemoBuffer.size()),
              MemoBuffer.begin());

  StartTextLines();
  for (std::size_t calls = 0;; ++calls) {
    if (calls > MemoBuffer.size()) __builtin_trap();  // a call that took no byte
    const std::size_t start = TextCursor;
    TextLine.clear();
    NextTextLine();
    if (TextCursor > MemoBuffer.size() || TextLine.size() > kTextLineWidth) __builtin_trap();
    if (!std::equal(TextLine.begin(), TextLine.end(), MemoBuffer.begin() + start)) __builtin_trap();
    for (char c : TextLine) {
      if (c == '\r' || c == 0 || c == kTextEndMark) __builtin_trap();
    }
    if (TextEnded) {
      if (TextCursor < MemoBuffer.size() && MemoBuffer[TextCursor] != 0 &&
          MemoBuffer[TextCursor] != kTextEndMark) {
        __builtin_trap();
      }
      break;
    }
    // A line ends at a CR, which the cursor has passed.
    if (TextCursor <= start || std::find(MemoBuffer.begin() + start, MemoBuffer.begin() + TextCursor,
                                         '\r') == MemoBuffer.begin() + TextCursor) {
      __builtin_trap();
    }
  }
  return 0;
}
