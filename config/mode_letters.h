// The mode letters of R7vt.CFG (line 4) and the switches they set.
//
// The letters are upper-cased and looked up as a substring of `ModeLetterList`; the
// position of the first occurrence picks the switches. So only seventeen texts are
// accepted (in either case), letters must follow the list's order (M or C, then N, then
// D or O), and anything else, including a leading blank, sets nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ravlet {

inline constexpr std::string_view ModeLetterList =
    "M C N D O MN CN MD CD ND MO CO NO MND CND MNO CNO";

// Longest mode-letter text that is looked at; the rest of the line is ignored.
inline constexpr std::size_t kModeLettersWidth = 8;

// The five switches the mode letters can set. The door copies them into its session
// flags; ravsetup uses only the two colour switches.
struct ModeSwitches {
  bool MonoColors = false;    // M: monochrome attributes
  bool ConfigColors = false;  // C: the configured attributes
  bool NetworkMode = false;   // N: table operations take the shared-access locks
  bool DoorMode = false;      // D: running for a BBS caller (DOOR.SYS)
  bool FullAccess = false;    // O: owner rule lifted, deleted records shown

  friend bool operator==(const ModeSwitches&, const ModeSwitches&) = default;
};

// Upper-cases `text` the way the mode-letter lookup does: a to z and the lower-case
// accented letters of code page 437 that have an upper-case form there.
std::string UpperCaseCp437(std::string_view text);

// Decodes a mode-letter line. Switches that `letters` does not name stay false.
ModeSwitches DecodeModeLetters(std::string_view letters);

// Sets in `switches` the switches named by `letters`; the others are left as they are.
void ApplyModeLetters(std::string_view letters, ModeSwitches& switches);

}  // namespace ravlet
