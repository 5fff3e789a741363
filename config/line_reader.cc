// The line reader (see line_reader.h).
#include "config/line_reader.h"

namespace ravlet {

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';

}  // namespace

void NextConfigLine(TextLineReader& reader) {
  reader.Line.clear();
  while (!reader.AtEnd()) {
    const char byte = reader.Data[reader.Position - 1];
    ++reader.Position;
    if (byte == kLineFeed) return;
    if (byte == kCarriageReturn) {
      // An LF right after the CR is the rest of a CR LF pair.
      if (!reader.AtEnd() && reader.Data[reader.Position - 1] == kLineFeed) ++reader.Position;
      return;
    }
    if (reader.Line.size() < reader.Capacity) reader.Line.push_back(byte);
  }
  // The end of the data ends the line.
}

}  // namespace ravlet
