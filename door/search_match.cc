// Case-insensitive matching on code page 437 text (see search_match.h).
#include "door/search_match.h"

#include <array>
#include <cstring>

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

constexpr char kTextEnd = 0x1A;

}  // namespace

char UpperCase437(char c) { return static_cast<char>(Fold(c)); }

void UpperCase437(std::string& text) {
  for (char& c : text) c = UpperCase437(c);
}

namespace {

// Whether the key matches `text` at `at`, upper-cased; the caller has checked that the
// key fits.
bool MatchesAt(const char* text, std::string_view upperKey) {
  for (std::size_t i = 0; i < upperKey.size(); ++i) {
    if (Fold(text[i]) != static_cast<unsigned char>(upperKey[i])) return false;
  }
  return true;
}

// Sixteen bytes, compared lane by lane.
using Bytes16 = unsigned char __attribute__((vector_size(16)));

bool AnyLane(Bytes16 lanes) {
  std::uint64_t halves[2];
  std::memcpy(halves, &lanes, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

}  // namespace

bool TextContainsKey(std::span<const char> buffer, std::string_view upperKey) {
  // The text holds no 0 or 26 byte, so a key with one is nowhere in it; and a match
  // that would run on past the text's end fails at its end mark.
  if (upperKey.empty() ||
      upperKey.find_first_of(std::string_view("\0\x1A", 2)) != std::string_view::npos) {
    return false;
  }
  const char* text = buffer.data();
  const std::size_t size = buffer.size();
  const std::size_t key_length = upperKey.size();

  // Sixteen bytes are sifted at once, in one pass up to the text's end. A byte can be
  // the key's first letter only if, with bit 20h set, it equals that letter with bit
  // 20h set (both cases of an ASCII letter), or if it is 80h or above (an accented
  // letter); each byte that passes is compared in full.
  const unsigned char first = static_cast<unsigned char>(upperKey[0]) | 0x20;
  std::size_t at = 0;
  for (; at + 16 <= size; at += 16) {
    Bytes16 bytes;
    std::memcpy(&bytes, text + at, sizeof bytes);
    const Bytes16 ends = reinterpret_cast<Bytes16>(bytes == 0) |
                         reinterpret_cast<Bytes16>(bytes == kTextEnd);
    const Bytes16 candidates = reinterpret_cast<Bytes16>((bytes | 0x20) == first) |
                               reinterpret_cast<Bytes16>(bytes >= 0x80);
    if (!AnyLane(ends) && !AnyLane(candidates)) continue;
    for (std::size_t i = 0; i < 16; ++i) {
      if (ends[i] != 0) return false;
      if (candidates[i] != 0 && at + i + key_length <= size && MatchesAt(text + at + i, upperKey)) {
        return true;
      }
    }
  }
  for (; at < size && text[at] != 0 && text[at] != kTextEnd; ++at) {
    if (at + key_length <= size && MatchesAt(text + at, upperKey)) return true;
  }
  return false;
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
