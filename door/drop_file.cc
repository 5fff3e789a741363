// Drop file kinds and DOOR32.SYS (see drop_file.h).
#include "door/drop_file.h"

#include <climits>
#include <optional>

#include "config/line_reader.h"

namespace ravlet {
namespace {

struct Door32Line {
  const char* Name;
  bool Number;
  long long Min, Max;
};

// The eleven lines of DOOR32.SYS in order, with the range of each number.
constexpr Door32Line kDoor32Lines[] = {
    {"comm type", true, 0, 2},
    {"handle", true, 0, INT_MAX},
    {"baud rate", true, 0, INT_MAX},
    {"BBS name", false, 0, 0},
    {"user record", true, 0, INT_MAX},
    {"real name", false, 0, 0},
    {"alias", false, 0, 0},
    {"security level", true, 0, INT_MAX},
    {"minutes left", true, -INT_MAX, INT_MAX},
    {"emulation", true, 0, INT_MAX},
    {"node", true, 0, 65535},
};
constexpr int kDoor32LineCount = static_cast<int>(std::size(kDoor32Lines));

// `text` without the blanks around it, as a decimal number from `min` to `max`.
std::optional<long long> Number(std::string_view text, long long min, long long max) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  const bool negative = text.front() == '-';
  if (negative && min >= 0) return std::nullopt;
  if (negative) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  const long long bound = negative ? -min : max;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > bound) return std::nullopt;
  }
  return negative ? -value : value;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

DropFileKind DropFileKindOf(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (SameIgnoringCase(name, "door.sys")) return DropFileKind::DoorSys;
  if (SameIgnoringCase(name, "door32.sys")) return DropFileKind::Door32Sys;
  return DropFileKind::Unknown;
}

std::string RemoveControlBytes(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    const auto b = static_cast<uint8_t>(c);
    if (b >= 0x20 && b != 0x7F) out += c;
  }
  return out;
}

Door32SysResult ParseDoor32Sys(std::string_view data) {
  Door32SysResult result;
  // One byte more than a line may hold: a line that fills it is too long.
  TextLineReader reader(data, kDoor32MaxLineLength + 1);
  long long numbers[kDoor32LineCount] = {};
  std::string texts[kDoor32LineCount];
  for (int n = 0; n < kDoor32LineCount; ++n) {
    const Door32Line& line = kDoor32Lines[n];
    const std::string prefix = "line " + std::to_string(n + 1) + " (" + line.Name + ")";
    auto fail = [&](const std::string& why) {
      result.FaultLine = n + 1;
      result.Fault = prefix + why;
      return result;
    };
    if (reader.AtEnd()) return fail(" is missing");
    NextConfigLine(reader);
    if (reader.Line.size() > kDoor32MaxLineLength) {
      return fail(" is longer than " + std::to_string(kDoor32MaxLineLength) + " bytes");
    }
    texts[n] = RemoveControlBytes(reader.Line);
    if (!line.Number) continue;
    const std::optional<long long> value = Number(texts[n], line.Min, line.Max);
    if (!value) {
      return fail(": \"" + texts[n] + "\" is not a number from " + std::to_string(line.Min) +
                  " to " + std::to_string(line.Max));
    }
    numbers[n] = *value;
  }
  Door32Sys& v = result.Values;
  v.Comm = static_cast<CommType>(numbers[0]);
  v.Handle = static_cast<int>(numbers[1]);
  v.Baud = static_cast<int>(numbers[2]);
  v.BbsName = std::move(texts[3]);
  v.UserRecord = static_cast<int>(numbers[4]);
  v.RealName = std::move(texts[5]);
  v.Alias = std::move(texts[6]);
  v.SecurityLevel = static_cast<int>(numbers[7]);
  v.MinutesLeft = static_cast<int>(numbers[8]);
  v.Emulation = static_cast<int>(numbers[9]);
  v.Node = static_cast<int>(numbers[10]);
  return result;
}

}  // namespace ravlet
