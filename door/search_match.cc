// Case-insensitive matching on code page 437 text (see search_match.h).
#include "door/search_match.h"

#include <array>

namespace ravlet {
namespace {

// Capitals of the accented letters 81h-A7h, in order from 81h.
constexpr unsigned char kAccentedCapitals[] = {
    0x9A, 0x90, 'A',  0x8E, 'A',  0x8F, 0x80, 'E',  'E',  'E',  'I',  'I',  'I',   // 81-8D
    0x8E, 0x8F, 0x90, 0x92, 0x92, 'O',  0x99, 'O',  'U',  'U',  'Y',  0x99, 0x9A,  // 8E-9A
    0x9B, 0x9C, 0x9D, 0x9E, 0x9F,                                                  // 9B-9F
    'A',  'I',  'O',  'U',  0xA5, 0xA5, 0xA6, 0xA7,                                // A0-A7
};
static_assert(sizeof kAccentedCapitals == 0xA7 - 0x81 + 1);

constexpr std::array<unsigned char, 256> MakeCaseMap() {
  std::array<unsigned char, 256> map{};
  for (int b = 0; b < 256; ++b) map[b] = static_cast<unsigned char>(b);
  for (int b = 'a'; b <= 'z'; ++b) map[b] = static_cast<unsigned char>(b - 'a' + 'A');
  for (int b = 0x81; b <= 0xA7; ++b) map[b] = kAccentedCapitals[b - 0x81];
  return map;
}

constexpr std::array<unsigned char, 256> kCaseMap = MakeCaseMap();

inline unsigned char Fold(char c) { return kCaseMap[static_cast<unsigned char>(c)]; }

}  // namespace

char UpperCase437(char c) { return static_cast<char>(Fold(c)); }

void UpperCase437(std::string& text) {
  for (char& c : text) c = UpperCase437(c);
}

bool ContainsKey(std::string_view text, std::string_view upperKey) {
  if (upperKey.empty() || upperKey.size() > text.size()) return false;
  const unsigned char first = static_cast<unsigned char>(upperKey[0]);
  const std::size_t last_start = text.size() - upperKey.size();
  for (std::size_t at = 0; at <= last_start; ++at) {
    if (Fold(text[at]) != first) continue;
    std::size_t i = 1;
    while (i < upperKey.size() && Fold(text[at + i]) == static_cast<unsigned char>(upperKey[i])) ++i;
    if (i == upperKey.size()) return true;
  }
  return false;
}

}  // namespace ravlet
