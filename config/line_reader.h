// The line reader shared by R7vt.CFG and the drop file DOOR.SYS.
//
// A file is read into memory (whole, up to kReadWholeLimit bytes) and then taken apart
// one line at a time. A line ends at CR LF (as ravsetup and DOS editors write it), at
// LF alone (as Unix editors and Linux BBS packages write it) or at CR alone; the three
// may be mixed in one file. The end of the data ends the current line, so a file that
// stops early, or whose last line has no line end, is read without going past its
// bytes, and every line asked for after the end is empty.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ravlet {

// Line capacities: the door keeps up to 255 characters of a line, ravsetup up to 80.
// Both exceed every width stored in R7vt.CFG.
inline constexpr std::size_t kDoorLineCapacity = 255;
inline constexpr std::size_t kSetupLineCapacity = 80;

// The reader's state. `Data` must outlive the reader.
struct TextLineReader {
  std::string_view Data;        // the whole file
  std::size_t Position = 1;     // 1-based position of the next byte to take
  std::string Line;             // the current line, at most `Capacity` characters
  std::size_t Capacity = kDoorLineCapacity;

  TextLineReader() = default;
  TextLineReader(std::string_view data, std::size_t capacity)
      : Data(data), Capacity(capacity) {}

  // True once every byte of `Data` has been taken.
  bool AtEnd() const { return Position > Data.size(); }
};

// Advances `reader` past one line and leaves that line in `reader.Line`. Characters
// beyond the capacity are dropped. At the end of the data the line is empty.
void NextConfigLine(TextLineReader& reader);

}  // namespace ravlet
