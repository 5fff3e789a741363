// PC key codes as the kit's key readers return them.
//
// A key code is 16 bits: the PC keyboard's scan code in the high byte and the
// character in the low byte. An extended key (arrow, function key, ...) has
// character 0. Ordinary keys carry the character as the keyboard gave it, so 'a'
// is 1E61h and 'A' is 1E41h; Ctrl-Enter is 1C0Ah (Enter's scan code, LF).
#pragma once

#include <cstdint>

namespace ravlet {

using KeyCode = uint16_t;

constexpr uint8_t KeyChar(KeyCode key) { return static_cast<uint8_t>(key & 0xFF); }
constexpr uint8_t KeyScan(KeyCode key) { return static_cast<uint8_t>(key >> 8); }
constexpr KeyCode MakeKey(uint8_t scan, uint8_t ch) {
  return static_cast<KeyCode>((scan << 8) | ch);
}

// Characters the programs look for in a key's low byte.
inline constexpr uint8_t kCharEnter = 0x0D;
inline constexpr uint8_t kCharEsc = 0x1B;

// `ch` with the letters a-z taken as A-Z; every other byte as it is.
constexpr uint8_t UpperCaseLetter(uint8_t ch) {
  return ch >= 'a' && ch <= 'z' ? static_cast<uint8_t>(ch - 'a' + 'A') : ch;
}

// Keys with a character.
inline constexpr KeyCode kKeyEnter = 0x1C0D;
inline constexpr KeyCode kKeyCtrlEnter = 0x1C0A;
inline constexpr KeyCode kKeyEsc = 0x011B;
inline constexpr KeyCode kKeyBackspace = 0x0E08;
inline constexpr KeyCode kKeyTab = 0x0F09;

// Scan codes of letter keys, for keys the programs name by letter: MakeKey(kScanD,
// 'D') is the D key typed with Shift, MakeKey(kScanD, 'd') without.
inline constexpr uint8_t kScanD = 0x20;
inline constexpr uint8_t kScanP = 0x19;
inline constexpr uint8_t kScanR = 0x13;

// Ctrl-letters: the letter's scan code, the control character.
inline constexpr KeyCode kKeyCtrlP = MakeKey(kScanP, 0x10);
inline constexpr KeyCode kKeyCtrlR = MakeKey(kScanR, 0x12);

// Extended keys (character 0).
inline constexpr KeyCode kKeyF1 = 0x3B00;  // F1..F10 have scan codes 59..68
inline constexpr KeyCode kKeyF2 = 0x3C00;
inline constexpr KeyCode kKeyF3 = 0x3D00;
inline constexpr KeyCode kKeyF4 = 0x3E00;
inline constexpr KeyCode kKeyF5 = 0x3F00;
inline constexpr KeyCode kKeyF6 = 0x4000;
inline constexpr KeyCode kKeyF7 = 0x4100;
inline constexpr KeyCode kKeyF8 = 0x4200;
inline constexpr KeyCode kKeyF9 = 0x4300;
inline constexpr KeyCode kKeyF10 = 0x4400;
inline constexpr KeyCode kKeyHome = 0x4700;
inline constexpr KeyCode kKeyUp = 0x4800;
inline constexpr KeyCode kKeyPgUp = 0x4900;
inline constexpr KeyCode kKeyLeft = 0x4B00;
inline constexpr KeyCode kKeyRight = 0x4D00;
inline constexpr KeyCode kKeyEnd = 0x4F00;
inline constexpr KeyCode kKeyDown = 0x5000;
inline constexpr KeyCode kKeyPgDn = 0x5100;
inline constexpr KeyCode kKeyIns = 0x5200;
inline constexpr KeyCode kKeyDel = 0x5300;
inline constexpr KeyCode kKeyCtrlLeft = 0x7300;
inline constexpr KeyCode kKeyCtrlRight = 0x7400;
inline constexpr KeyCode kKeyCtrlEnd = 0x7500;
inline constexpr KeyCode kKeyCtrlPgDn = 0x7600;
inline constexpr KeyCode kKeyCtrlHome = 0x7700;
inline constexpr KeyCode kKeyCtrlPgUp = 0x8400;

// The key code a PC keyboard gives for the character `ch` typed alone (letters,
// digits and punctuation with their scan codes, Ctrl-letters 01h-1Ah with the
// letter's scan code). A byte a PC keyboard cannot type directly (80h-FFh, as
// entered with Alt and the keypad) gets scan code 0.
KeyCode KeyForChar(uint8_t ch);

}  // namespace ravlet
