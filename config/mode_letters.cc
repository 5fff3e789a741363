// Mode-letter decoding (see mode_letters.h).
#include "config/mode_letters.h"

namespace ravlet {

namespace {

// Code page 437 lower-case letters with an upper-case form in the code page.
unsigned char UpperCaseCp437Byte(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
  switch (c) {
    case 0x87: return 0x80;  // c cedilla
    case 0x81: return 0x9A;  // u diaeresis
    case 0x82: return 0x90;  // e acute
    case 0x84: return 0x8E;  // a diaeresis
    case 0x86: return 0x8F;  // a ring
    case 0x91: return 0x92;  // ae
    case 0x94: return 0x99;  // o diaeresis
    case 0xA4: return 0xA5;  // n tilde
    default: return c;
  }
}

}  // namespace

std::string UpperCaseCp437(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(UpperCaseCp437Byte(static_cast<unsigned char>(c)));
  return upper;
}

void ApplyModeLetters(std::string_view letters, ModeSwitches& switches) {
  letters = letters.substr(0, kModeLettersWidth);
  // An empty text would be found at position 1 and must set nothing.
  if (letters.empty()) return;
  std::size_t found = ModeLetterList.find(UpperCaseCp437(letters));
  if (found == std::string_view::npos) return;
  // 1-based position of the first occurrence; only the starts of the entries count.
  switch (found + 1) {
    case 1: switches.MonoColors = true; break;
    case 3: switches.ConfigColors = true; break;
    case 5: switches.NetworkMode = true; break;
    case 7: switches.DoorMode = true; break;
    case 9: switches.FullAccess = true; break;
    case 11: switches.MonoColors = switches.NetworkMode = true; break;
    case 14: switches.ConfigColors = switches.NetworkMode = true; break;
    case 17: switches.MonoColors = switches.DoorMode = true; break;
    case 20: switches.ConfigColors = switches.DoorMode = true; break;
    case 23: switches.NetworkMode = switches.DoorMode = true; break;
    case 26: switches.MonoColors = switches.FullAccess = true; break;
    case 29: switches.ConfigColors = switches.FullAccess = true; break;
    case 32: switches.NetworkMode = switches.FullAccess = true; break;
    case 35: switches.MonoColors = switches.NetworkMode = switches.DoorMode = true; break;
    case 39: switches.ConfigColors = switches.NetworkMode = switches.DoorMode = true; break;
    case 43: switches.MonoColors = switches.NetworkMode = switches.FullAccess = true; break;
    case 47: switches.ConfigColors = switches.NetworkMode = switches.FullAccess = true; break;
    default: break;
  }
}

ModeSwitches DecodeModeLetters(std::string_view letters) {
  ModeSwitches switches;
  ApplyModeLetters(letters, switches);
  return switches;
}

}  // namespace ravlet
