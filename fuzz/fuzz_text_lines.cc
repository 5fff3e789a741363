// Fuzzes the line walk over a record's text (the preview, Search and the export read
// texts this way): the input fills a text buffer, as a memo read from a damaged or
// hostile memo file may, with or without an end mark. The walk must stay inside the
// buffer and come to an end, every call must move on or end the text, and each line
// must be the bytes where it started, at most 76 of them, without CR, NUL or end mark.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/log_record.h"
#include "storage/log_search.h"
#include "storage/dbf_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ravlet;
  if (size == 0) return 0;
  // The first byte fills what the input leaves of the buffer (a memo read near the end
  // of a file leaves old bytes behind it).
  static MemoText buffer;
  buffer.fill(static_cast<char>(data[0]));
  std::copy_n(reinterpret_cast<const char*>(data) + 1, std::min(size - 1, buffer.size()),
              buffer.begin());

  TextLines lines(buffer);
  const std::string& line = lines.TextLine;
  const std::size_t& cursor = lines.TextCursor;
  for (std::size_t calls = 0;; ++calls) {
    if (calls > buffer.size()) __builtin_trap();  // a call that took no byte
    const std::size_t start = cursor;
    lines.NextTextLine();
    if (cursor > buffer.size() || line.size() > kTextLineWidth) __builtin_trap();
    if (!std::equal(line.begin(), line.end(), buffer.begin() + start)) __builtin_trap();
    for (char c : line) {
      if (c == '\r' || c == 0 || c == kTextEndMark) __builtin_trap();
    }
    if (lines.TextEnded) {
      if (cursor < buffer.size() && buffer[cursor] != 0 && buffer[cursor] != kTextEndMark) {
        __builtin_trap();
      }
      break;
    }
    // A line ends at a CR, which the cursor has passed.
    if (cursor <= start ||
        std::find(buffer.begin() + start, buffer.begin() + cursor, '\r') == buffer.begin() + cursor) {
      __builtin_trap();
    }
  }
  return 0;
}
