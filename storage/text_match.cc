// Case-insensitive matching on code page 437 text (see text_match.h).
#include "storage/text_match.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "storage/dbf_table.h"

namespace ravlet {
namespace {

// Capitals of the accented letters 81h-A7h, in order from 81h.
constexpr unsigned char kAccentedCapitals[] = {
    0x9A, 0x90, 'A',  0x8E, 'A',  0x8F, 0x80, 'E',  'E', 'E', 'I', 'I',  'I',   // 81-8D
    0x8E, 0x8F, 0x90, 0x92, 0x92, 'O',  0x99, 'O',  'U', 'U', 'Y', 0x99, 0x9A,  // 8E-9A
    0x9B, 0x9C, 0x9D, 0x9E, 0x9F,                                               // 9B-9F
    'A',  'I',  'O',  'U',  0xA5, 0xA5, 0xA6, 0xA7,                             // A0-A7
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

Bytes16 Load16(const char* p) {
  Bytes16 bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  return bytes;
}

// One bit for each lane of `lanes` that is set (lane 0 in bit 0).
unsigned LaneBits(Bytes16 lanes) {
#if defined(__SSE2__)
  __m128i m;
  std::memcpy(&m, &lanes, sizeof m);
  return static_cast<unsigned>(_mm_movemask_epi8(m));
#else
  unsigned bits = 0;
  for (unsigned i = 0; i < 16; ++i) bits |= (lanes[i] != 0 ? 1u : 0u) << i;
  return bits;
#endif
}

// The lanes of `bytes` that end the text (0 or 26).
Bytes16 EndLanes(Bytes16 bytes) {
  constexpr unsigned char kNul = 0, kEnd = kTextEndMark;
  return reinterpret_cast<Bytes16>(bytes == kNul) | reinterpret_cast<Bytes16>(bytes == kEnd);
}

// The key's first two letters as the sift looks for them: a byte may hold a letter
// upper-cased when it is the letter with bit 20h set (both cases of an ASCII letter are)
// or an accented letter (80h or above). Every byte whose capital is the letter is among
// them. Made once for a text, not for every 16 bytes of it.
struct KeySift {
  Bytes16 First;
  Bytes16 Second;
  bool Two;  // whether the key has a second letter
};

// Every lane of the result holds `letter` with bit 20h set.
Bytes16 Folded16(char letter) {
  constexpr unsigned char kCaseBit = 0x20;
  return Bytes16{} + static_cast<unsigned char>(static_cast<unsigned char>(letter) | kCaseBit);
}

KeySift MakeKeySift(std::string_view upperKey) {
  KeySift sift{};
  sift.First = Folded16(upperKey[0]);
  sift.Two = upperKey.size() > 1;
  if (sift.Two) sift.Second = Folded16(upperKey[1]);
  return sift;
}

// The lanes of `bytes` that may hold the letter whose folded form fills `folded`.
inline Bytes16 LetterLanes(Bytes16 bytes, Bytes16 folded) {
  constexpr unsigned char kCaseBit = 0x20, kFirstAccented = 0x80;
  return reinterpret_cast<Bytes16>((bytes | kCaseBit) == folded) |
         reinterpret_cast<Bytes16>(bytes >= kFirstAccented);
}

// Where the key may start in the 16 bytes at `at` (`at` + 17 bytes at most must lie in
// the text's buffer): the lanes that may hold its first letter, followed by a byte that
// may hold its second.
inline Bytes16 StartLanes(const char* text, std::size_t at, const KeySift& sift) {
  Bytes16 lanes = LetterLanes(Load16(text + at), sift.First);
  if (sift.Two) lanes &= LetterLanes(Load16(text + at + 1), sift.Second);
  return lanes;
}

// What a closer look at the 16 bytes at `at` finds: the key, the text's end, or
// neither (the search goes on).
enum class Look { Found, Ended, Neither };

Look LookCloser(const char* text, std::size_t at, std::size_t size, std::string_view upperKey,
                const KeySift& sift) {
  const unsigned ends = LaneBits(EndLanes(Load16(text + at)));
  unsigned starts = LaneBits(StartLanes(text, at, sift));
  if (ends != 0) starts &= (1u << __builtin_ctz(ends)) - 1;  // only before the end
  for (; starts != 0; starts &= starts - 1) {
    const std::size_t start = at + static_cast<std::size_t>(__builtin_ctz(starts));
    if (start + upperKey.size() <= size && MatchesAt(text + start, upperKey)) return Look::Found;
  }
  return ends != 0 ? Look::Ended : Look::Neither;
}

}  // namespace

bool TextContainsKey(std::span<const char> buffer, std::string_view upperKey) {
  // The text holds no 0 or 26 byte, so a key with one is nowhere in it; and a match
  // that would run on past the text's end fails at its end mark.
  // (Looked for byte by byte: the library's find_first_of calls memchr for every byte
  // of the key, and a scan asks this for every record.)
  if (upperKey.empty()) return false;
  for (const char c : upperKey) {
    if (c == 0 || c == kTextEndMark) return false;
  }
  const char* text = buffer.data();
  const std::size_t size = buffer.size();

  // One pass up to the text's end. Sixty-four bytes are sifted at a time for an end
  // mark or a place where the key's first two letters may stand; only a stretch where
  // one turns up is looked at closer, and each such place is compared with the whole
  // key.
  const KeySift sift = MakeKeySift(upperKey);
  std::size_t at = 0;
  for (; at + 64 + 1 <= size; at += 64) {
    Bytes16 any{};
    for (std::size_t part = 0; part < 64; part += 16) {
      any |= EndLanes(Load16(text + at + part)) | StartLanes(text, at + part, sift);
    }
    if (LaneBits(any) == 0) continue;
    for (std::size_t part = 0; part < 64; part += 16) {
      const Look look = LookCloser(text, at + part, size, upperKey, sift);
      if (look != Look::Neither) return look == Look::Found;
    }
  }
  for (; at + 16 + 1 <= size; at += 16) {
    const Look look = LookCloser(text, at, size, upperKey, sift);
    if (look != Look::Neither) return look == Look::Found;
  }
  for (; at < size && text[at] != 0 && text[at] != kTextEndMark; ++at) {
    if (at + upperKey.size() <= size && MatchesAt(text + at, upperKey)) return true;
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
    while (i < upperKey.size() && Fold(text[at + i]) == static_cast<unsigned char>(upperKey[i]))
      ++i;
    if (i == upperKey.size()) return true;
  }
  return false;
}

}  // namespace ravlet
