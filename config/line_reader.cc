// The line reader (see line_reader.h).
#include "config/line_reader.h"

namespace ravlet {

namespace {

constexpr unsigned char kCarriageReturn = 13;

// Takes the byte at the read position and moves past it. Only called before the end.
unsigned char TakeByte(TextLineReader& reader) {
  reader.LastByte = static_cast<unsigned char>(reader.Data[reader.Position - 1]);
  ++reader.Position;
  return reader.LastByte;
}

}  // namespace

void NextConfigLine(TextLineReader& reader) {
  reader.Line.clear();
  while (!reader.AtEnd()) {
    unsigned char byte = TakeByte(reader);
    if (byte == kCarriageReturn) {
      // The byte after CR is taken to be its LF and is skipped unseen.
      if (!reader.AtEnd()) TakeByte(reader);
      return;
    }
    if (reader.Line.size() < reader.Capacity) reader.Line.push_back(static_cast<char>(byte));
  }
  // The end of the data ends the line.
}

}  // namespace ravlet
