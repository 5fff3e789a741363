// Fuzzes the reading of DOOR.SYS: the input is the whole drop file a BBS hands the
// door. Whatever it holds, each kept value stays within its width and holds no line
// end, a drop file written from the kept values reads back the same, and the values'
// uses at start-up (the owner key, the graphics mode, the last call's date) come to an
// end with sound results.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door/caller_info.h"
#include "door/session.h"
#include "base/dates.h"

namespace {

using namespace ravlet;

// The kept values with the line each comes from and its width.
std::vector<std::pair<int, std::pair<const std::string*, std::size_t>>> Kept(const CallerInfo& c) {
  return {{10, {&c.CallerName, kCallerFieldWidth}},    {11, {&c.CallerFrom, kCallerFieldWidth}},
          {12, {&c.HomePhone, kCallerFieldWidth}},     {13, {&c.DataPhone, kCallerFieldWidth}},
          {14, {&c.CallerPassword, kCallerFieldWidth}}, {17, {&c.LastCallDate, kLastCallDateWidth}},
          {20, {&c.GraphicsMode, kGraphicsModeWidth}}, {50, {&c.CallerComment, kCallerFieldWidth}}};
}

bool Same(const CallerInfo& a, const CallerInfo& b) {
  const auto ka = Kept(a), kb = Kept(b);
  for (std::size_t i = 0; i < ka.size(); ++i) {
    if (*ka[i].second.first != *kb[i].second.first) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const CallerInfo caller =
      ParseDropFile(std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<std::string> lines(52);
  for (const auto& [line, value] : Kept(caller)) {
    if (value.first->size() > value.second) __builtin_trap();
    if (value.first->find_first_of("\r\n") != std::string::npos) __builtin_trap();
    lines[line - 1] = *value.first;
  }

  // The same values in a drop file of their own.
  std::string rewritten;
  for (const std::string& line : lines) rewritten += line + "\r\n";
  if (!Same(ParseDropFile(rewritten), caller)) __builtin_trap();

  if (FormOwnerKey(caller).size() > kOwnerKeyWidth) __builtin_trap();

  SessionFlags flags;
  ApplyGraphicsMode(caller.GraphicsMode, flags);
  if (flags.MonoColors != (caller.GraphicsMode == "NG") ||
      flags.ConfigColors != (caller.GraphicsMode == "GR")) {
    __builtin_trap();
  }

  // A date read is no date (-1) or one that reads back from its own text.
  const int32_t day = DateFromText("mm/dd/yy", caller.LastCallDate);
  if (day != kBadDate && DateFromText("mm/dd/yy", DateToText("mm/dd/yy", day)) != day) {
    __builtin_trap();
  }
  (void)NewRecordsSince(day, DayNumber(2024, 6, 15));
  return 0;
}
