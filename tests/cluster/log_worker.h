// What log_worker writes, for the tests that check it: the text of each entry it adds.
#pragma once

#include <string>

namespace ravlet::testing {

// The text of entry `index` added by the worker tagged `tag`: lines of 60 characters
// ending CR LF, one to twelve of them, so that some texts fill one memo block and
// some several.
inline std::string WorkerText(const std::string& tag, int index) {
  std::string text;
  for (int line = 0; line <= index % 12; ++line) {
    std::string row = tag + " " + std::to_string(index) + " line " + std::to_string(line) + " ";
    row.resize(60, static_cast<char>('a' + line));
    text += (line ? "\r\n" : "") + row;
  }
  return text;
}

}  // namespace ravlet::testing
