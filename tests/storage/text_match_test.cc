// Search's matching: the code page 437 case map, the substring test, and the quick look
// for a key anywhere in a text checked against a walk of the text's lines.
#include "storage/text_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>


namespace ravlet {
namespace {

TEST(SearchMatchTest, UpperCasesLettersAndTheAccentedLettersOnly) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string upper = all;
  UpperCase437(upper);
  for (int b = 0; b < 256; ++b) {
    const auto got = static_cast<unsigned char>(upper[static_cast<std::size_t>(b)]);
    if (b >= 'a' && b <= 'z') {
      EXPECT_EQ(got, b - 32) << b;
    } else if (b < 0x81 || b > 0xA7) {
      EXPECT_EQ(got, b) << "byte " << b << " is no small letter";
    }
  }
  struct Pair {
    unsigned char small, capital;
  } pairs[] = {
      {0x81, 0x9A},  // ü Ü
      {0x82, 0x90},  // é É
      {0x84, 0x8E},  // ä Ä
      {0x86, 0x8F},  // å Å
      {0x87, 0x80},  // ç Ç
      {0x91, 0x92},  // æ Æ
      {0x94, 0x99},  // ö Ö
      {0xA4, 0xA5},  // ñ Ñ
      {0x83, 'A'},   // â has no capital of its own
      {0xA0, 'A'},   // á
      {0x8A, 'E'},   // è
      {0xA1, 'I'},   // í
      {0xA2, 'O'},   // ó
      {0x97, 'U'},   // ù
      {0x98, 'Y'},   // ÿ
      {0x9A, 0x9A},  // capitals stay
      {0x9B, 0x9B},  // ¢ is no letter
      {0xA6, 0xA6},  // ª
  };
  for (const Pair& p : pairs) {
    EXPECT_EQ(static_cast<unsigned char>(UpperCase437(static_cast<char>(p.small))), p.capital)
        << std::hex << int{p.small};
  }
}

TEST(SearchMatchTest, ContainsKeyIsACaseInsensitiveSubstringTest) {
  struct Case {
    std::string text;
    std::string key;  // as the user typed it
    bool found;
  } cases[] = {
      {"Springfield", "field", true},
      {"springfield", "FIELD", true},
      {"SPRINGFIELD", "sprInG", true},
      {"Spring field", "gf", false},
      {"00120", "12", true},  // record numbers carry their leading zeros
      {"00012", "12", true},
      {"00021", "12", false},
      {"M\x81ller", "M\x9ALLER", true},  // Müller, MÜLLER
      {"M\x9Aller", "m\x81ller", true},
      {"Jos\x82", "JOS\x90", true},        // José
      {"Espa\xA4ol", "ESPA\xA5OL", true},  // Español
      {"caf\x82", "CAFE", false},          // é is not E
      {"abc", "", false},                  // an empty key never matches
      {"", "", false},
      {"ab", "abc", false},
      {"aab", "ab", true},  // the first try fails part way
  };
  for (const Case& c : cases) {
    std::string key = c.key;
    UpperCase437(key);
    EXPECT_EQ(ContainsKey(c.text, key), c.found) << "[" << c.text << "] [" << c.key << "]";
  }
}

// A text buffer of the largest memo's size.
std::array<char, 8192> MemoBuffer;

// Whether a line of the text in MemoBuffer holds the key: lines end at CR (the byte
// after it taken as the LF), the text at its first 0 or 26, and a line is searched in
// its first 76 characters, as the log's readers walk a text.
bool SomeLineContains(std::string_view upperKey) {
  std::string_view text(MemoBuffer.data(), MemoBuffer.size());
  text = text.substr(0, std::min(text.find('\0'), text.find('\x1A')));
  while (true) {
    const std::size_t end = text.find('\r');
    if (ContainsKey(text.substr(0, std::min<std::size_t>(end, 76)), upperKey)) return true;
    if (end == std::string_view::npos) return false;
    text.remove_prefix(std::min(end + 2, text.size()));
  }
}

// The quick look may say yes where no line holds the key (across a line end, past the
// 76th column), but never no where a line does.
TEST(SearchMatchTest, TextContainsKeyNeverMissesALineThatHoldsTheKey) {
  const std::string long_line = std::string(80, 'x') + "zebra";
  struct Case {
    std::string text;  // ends at its end mark; what follows is the rest of the buffer
    std::string key;
    bool anywhere;
  } cases[] = {
      {"no such thing\r\nhere\x1A", "ZEBRA", false},
      {"first\r\nthe ZeBrA line\r\nlast\x1A", "ZEBRA", true},
      {"zebra at the very start\x1A", "ZEBRA", true},
      {"ends with zebra\x1A", "ZEBRA", true},
      {std::string("zebr\x1A") + "a after the end mark", "ZEBRA", false},
      {std::string("zeb\0ra", 6) + "\x1A", "ZEBRA", false},
      {long_line + "\x1A", "ZEBRA", true},  // past column 76: no line holds it
      {"ze\r\nbra\x1A", "ZE\r\nBRA", true},
      {"a caf\x82 on sixteen bytes and more\x1A", "CAF\x90", true},
      {"cr\x8Ame br\x81l\x82\x1A", "BR\x9AL\x90", true},     // accented bytes among others
      {std::string(200, 'z') + "zebr\x1A", "ZEBRA", false},  // many first letters
      {std::string(33, ' ') + "Zebra\x1A", "ZEBRA", true},   // across a 16-byte step
  };
  for (const Case& c : cases) {
    MemoBuffer.fill('#');
    std::copy(c.text.begin(), c.text.end(), MemoBuffer.begin());
    EXPECT_EQ(TextContainsKey(MemoBuffer, c.key), c.anywhere) << c.text;
    if (SomeLineContains(c.key)) {
      EXPECT_TRUE(TextContainsKey(MemoBuffer, c.key)) << c.text;
    }
  }
  // Texts of letters, accented letters, line ends and end marks at every alignment,
  // against a plain search of the upper-cased text.
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  const std::string alphabet = "abzABZ \r\n\x82\x90\x83\x1A";
  for (int round = 0; round < 2000; ++round) {
    std::string text(next() % 260, ' ');
    for (char& ch : text) ch = alphabet[next() % alphabet.size()];
    std::string key(1 + next() % 3, ' ');
    for (char& ch : key) ch = alphabet[next() % 7];  // letters and the blank
    UpperCase437(key);
    MemoBuffer.fill('#');
    std::copy(text.begin(), text.end(), MemoBuffer.begin());
    std::string upper = text.substr(0, text.find('\x1A'));
    UpperCase437(upper);
    EXPECT_EQ(TextContainsKey(MemoBuffer, key), upper.find(key) != std::string::npos)
        << "[" << text << "] [" << key << "]";
  }

  // A buffer without an end mark is searched to its last byte.
  MemoBuffer.fill('#');
  std::string tail = "zebra";
  std::copy(tail.begin(), tail.end(), MemoBuffer.end() - 5);
  EXPECT_TRUE(TextContainsKey(MemoBuffer, "ZEBRA"));
  EXPECT_FALSE(TextContainsKey(MemoBuffer, ""));
}

}  // namespace
}  // namespace ravlet
