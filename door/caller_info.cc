// The drop file and the caller's identity (see caller_info.h).
#include "door/caller_info.h"

#include <cstdlib>

#include "door/session.h"

namespace ravlet {

CallerInfo Caller;
std::string OwnerKey;

namespace {

// Longest line the reader keeps; longer lines lose their end. Wider than every value.
constexpr std::size_t kLineCapacity = 255;

// Reads DOOR.SYS line by line the way the configuration file is read: a line ends at
// CR, and the byte after the CR is taken without being looked at. The end of the data
// ends the current line, and every line after it is empty.
class LineReader {
 public:
  explicit LineReader(std::string_view data) : data_(data) {}

  std::string Next() {
    std::string line;
    while (pos_ < data_.size()) {
      char c = data_[pos_++];
      if (c == '\r') {
        if (pos_ < data_.size()) ++pos_;
        break;
      }
      if (line.size() < kLineCapacity) line.push_back(c);
    }
    return line;
  }

  void Skip(int lines) {
    for (int i = 0; i < lines; ++i) Next();
  }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

std::string Cut(std::string text, std::size_t width) {
  if (text.size() > width) text.resize(width);
  return text;
}

}  // namespace

std::string DropFileName(std::string_view door_path) {
  return Cut(std::string(door_path) + "DOOR.SYS", kDropFileNameWidth);
}

CallerInfo ParseDropFile(std::string_view data) {
  LineReader reader(data);
  CallerInfo info;
  reader.Skip(9);
  info.CallerName = Cut(reader.Next(), kCallerFieldWidth);      // line 10
  info.CallerFrom = Cut(reader.Next(), kCallerFieldWidth);      // line 11
  info.HomePhone = Cut(reader.Next(), kCallerFieldWidth);       // line 12
  info.DataPhone = Cut(reader.Next(), kCallerFieldWidth);       // line 13
  info.CallerPassword = Cut(reader.Next(), kCallerFieldWidth);  // line 14
  reader.Skip(2);
  info.LastCallDate = Cut(reader.Next(), kLastCallDateWidth);   // line 17
  reader.Skip(2);
  info.GraphicsMode = Cut(reader.Next(), kGraphicsModeWidth);   // line 20
  reader.Skip(29);
  info.CallerComment = Cut(reader.Next(), kCallerFieldWidth);   // line 50
  return info;
}

std::string FormOwnerKey(const CallerInfo& caller) {
  return Cut(caller.CallerName + " " + caller.CallerPassword, kOwnerKeyWidth);
}

std::string OwnerKeyFromEnvironment() {
  const char* value = std::getenv("RVKEY");
  return value == nullptr ? std::string() : Cut(value, kOwnerKeyWidth);
}

void ApplyGraphicsMode(std::string_view graphics_mode, SessionFlags& flags) {
  if (graphics_mode == "NG") flags.MonoColors = true;
  if (graphics_mode == "GR") flags.ConfigColors = true;
}

bool NewRecordsSince(std::int32_t last_call_day, std::int32_t newest_day) {
  if (newest_day < 0) return false;
  return newest_day > last_call_day;
}

}  // namespace ravlet
