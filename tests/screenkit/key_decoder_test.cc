// Key decoding: byte sequences of each terminal family to PC key codes, whole and
// split over two reads, and the rules for Enter, Ctrl-Enter, Esc and UTF-8.
#include "screenkit/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/cp437.h"

namespace ravlet {
namespace {

std::vector<KeyCode> DecodeAll(KeyDecoder& d) {
  std::vector<KeyCode> keys;
  while (auto k = d.Next()) keys.push_back(*k);
  return keys;
}

std::vector<KeyCode> Decode(std::string_view bytes, bool utf8 = true) {
  KeyDecoder d(utf8);
  d.Feed(bytes);
  return DecodeAll(d);
}

struct Case {
  const char* family;
  std::string bytes;
  KeyCode key;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // xterm
      {"xterm", "\x1b[A", kKeyUp},
      {"xterm", "\x1b[B", kKeyDown},
      {"xterm", "\x1b[C", kKeyRight},
      {"xterm", "\x1b[D", kKeyLeft},
      {"xterm", "\x1b[H", kKeyHome},
      {"xterm", "\x1b[F", kKeyEnd},
      {"xterm", "\x1bOA", kKeyUp},
      {"xterm", "\x1bOH", kKeyHome},
      {"xterm", "\x1bOF", kKeyEnd},
      {"xterm", "\x1bOP", kKeyF1},
      {"xterm", "\x1bOS", kKeyF4},
      {"xterm", "\x1b[15~", kKeyF5},
      {"xterm", "\x1b[17~", kKeyF6},
      {"xterm", "\x1b[21~", kKeyF10},
      {"xterm", "\x1b[1;5C", kKeyCtrlRight},
      {"xterm", "\x1b[1;5D", kKeyCtrlLeft},
      {"xterm", "\x1b[1;2P", kKeyF1},
      {"xterm", "\x1b[27;5;13~", kKeyCtrlEnter},
      {"xterm", "\x1b[13;5u", kKeyCtrlEnter},
      {"xterm", "\x1b[27u", kKeyEsc},
      {"xterm", "\x1b[5;5~", kKeyCtrlPgUp},
      // VT220
      {"vt220", "\x1b[1~", kKeyHome},
      {"vt220", "\x1b[2~", kKeyIns},
      {"vt220", "\x1b[3~", kKeyDel},
      {"vt220", "\x1b[4~", kKeyEnd},
      {"vt220", "\x1b[5~", kKeyPgUp},
      {"vt220", "\x1b[6~", kKeyPgDn},
      // PuTTY
      {"putty", "\x1b[11~", kKeyF1},
      {"putty", "\x1b[12~", kKeyF2},
      {"putty", "\x1b[14~", kKeyF4},
      {"putty", "\x1bOD", kKeyLeft},
      // Linux console
      {"linux", "\x1b[[A", kKeyF1},
      {"linux", "\x1b[[E", kKeyF5},
      {"linux", "\x1b[7~", kKeyHome},
      {"linux", "\x1b[8~", kKeyEnd},
      // ANSI-BBS terminals
      {"bbs", "\x1b[K", kKeyEnd},
      {"bbs", "\x1b[V", kKeyPgUp},
      {"bbs", "\x1b[U", kKeyPgDn},
      {"bbs", "\x1b[@", kKeyIns},
      {"bbs", "\x1bOt", kKeyF5},
      // Plain bytes
      {"plain", "\r", kKeyEnter},
      {"plain", "\n", kKeyCtrlEnter},
      {"plain", "\x7f", kKeyBackspace},
      {"plain", "\x08", kKeyBackspace},
      {"plain", "\t", kKeyTab},
      {"plain", "a", 0x1E61},
      {"plain", "D", 0x2044},
      {"plain", "p", 0x1970},
      {"plain", "\x12", 0x1312},  // Ctrl-R
      {"plain", "\x10", 0x1910},  // Ctrl-P
      {"plain", "7", 0x0837},
      {"plain", "+", 0x0D2B},
  };
  return cases;
}

TEST(KeyDecoder, SequencesOfEachTerminalFamily) {
  for (const Case& c : Cases()) {
    EXPECT_EQ(Decode(c.bytes), std::vector<KeyCode>{c.key})
        << c.family << " sequence " << ::testing::PrintToString(c.bytes);
  }
}

TEST(KeyDecoder, SequenceSplitOverTwoReads) {
  for (const Case& c : Cases()) {
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
      KeyDecoder d(true);
      d.Feed(std::string_view(c.bytes).substr(0, cut));
      std::vector<KeyCode> keys = DecodeAll(d);
      d.Feed(std::string_view(c.bytes).substr(cut));
      for (KeyCode k : DecodeAll(d)) keys.push_back(k);
      EXPECT_EQ(keys, std::vector<KeyCode>{c.key})
          << c.family << " " << ::testing::PrintToString(c.bytes) << " cut at " << cut;
    }
  }
}

TEST(KeyDecoder, LfAfterCrBelongsToThatEnter) {
  EXPECT_EQ(Decode("\r\n"), std::vector<KeyCode>{kKeyEnter});
  EXPECT_EQ(Decode(std::string_view("\r\0", 2)), std::vector<KeyCode>{kKeyEnter});  // telnet
  EXPECT_EQ(Decode("\r\r\n\n"), (std::vector<KeyCode>{kKeyEnter, kKeyEnter, kKeyCtrlEnter}));
  EXPECT_EQ(Decode("a\nb"), (std::vector<KeyCode>{0x1E61, kKeyCtrlEnter, 0x3062}));
  // Across two reads.
  KeyDecoder d(true);
  d.Feed("\r");
  EXPECT_EQ(DecodeAll(d), std::vector<KeyCode>{kKeyEnter});
  d.Feed("\n\n");
  EXPECT_EQ(DecodeAll(d), std::vector<KeyCode>{kKeyCtrlEnter});
}

TEST(KeyDecoder, LfAfterAQuietSpellIsCtrlEnter) {
  // Enter, and a moment later Ctrl-Enter typed as a lone LF: two keys.
  KeyDecoder d(true);
  d.Feed("\r");
  EXPECT_EQ(DecodeAll(d), std::vector<KeyCode>{kKeyEnter});
  d.InputPaused();
  d.Feed("\n");
  EXPECT_EQ(DecodeAll(d), std::vector<KeyCode>{kKeyCtrlEnter});
}

TEST(KeyDecoder, LoneEscWaitsForTheTimeOut) {
  KeyDecoder d(true);
  d.Feed("\x1b");
  EXPECT_FALSE(d.Next());
  EXPECT_TRUE(d.Pending());
  d.Flush();
  EXPECT_EQ(DecodeAll(d), std::vector<KeyCode>{kKeyEsc});
  EXPECT_FALSE(d.Pending());
  // A partial sequence at the time-out: Esc, then its bytes as keys.
  d.Feed("\x1b[");
  EXPECT_FALSE(d.Next());
  d.Flush();
  EXPECT_EQ(DecodeAll(d), (std::vector<KeyCode>{kKeyEsc, 0x1A5B}));
  // Esc followed by a key that starts no sequence needs no time-out.
  EXPECT_EQ(Decode("\x1bx"), (std::vector<KeyCode>{kKeyEsc, 0x2D78}));
}

TEST(KeyDecoder, UnknownSequencesAreSwallowedWhole) {
  EXPECT_EQ(Decode("\x1b[99~a"), std::vector<KeyCode>{0x1E61});
  EXPECT_EQ(Decode("\x1b[?1;2cb"), std::vector<KeyCode>{0x3062});  // a device reply
  EXPECT_EQ(Decode("\x1bO~c"), std::vector<KeyCode>{0x2E63});
}

TEST(KeyDecoder, OverLongSequenceIsDroppedWithItsFinalByteHoweverItIsCut) {
  // A garbage sequence whose parameters run on: dropped up to and with its final byte,
  // whether that byte came in the same read or later; the key after it stays.
  const std::string garbage = "\x1b[1" + std::string(40, '8') + ";;";
  for (const char* tail : {"Ax", ";Ax"}) {
    const std::string input = garbage + tail;
    for (size_t cut = 0; cut <= input.size(); ++cut) {
      KeyDecoder d(true);
      d.Feed(input.substr(0, cut));
      std::vector<KeyCode> got = DecodeAll(d);
      d.Feed(input.substr(cut));
      for (KeyCode k : DecodeAll(d)) got.push_back(k);
      EXPECT_EQ(got, std::vector<KeyCode>{0x2D78}) << "tail " << tail << ", cut at " << cut;
    }
  }
  // A byte that cannot belong to a sequence ends the dropping and is a key again.
  EXPECT_EQ(Decode("\x1bO" + std::string(40, '5') + "\rx"),
            (std::vector<KeyCode>{kKeyEnter, 0x2D78}));
}

TEST(KeyDecoder, Utf8AndCp437Characters) {
  // é is 82h in code page 437, ░ is B0h; a character CP437 lacks becomes '?'.
  EXPECT_EQ(Decode("\xc3\xa9\xe2\x96\x91\xe2\x82\xac"),
            (std::vector<KeyCode>{0x0082, 0x00B0, 0x353F}));
  // Split in the middle of a character.
  KeyDecoder d(true);
  d.Feed("\xc3");
  EXPECT_FALSE(d.Next());
  d.Feed("\xa9");
  EXPECT_EQ(DecodeAll(d), std::vector<KeyCode>{0x0082});
  // Raw CP437 input takes the byte as it is.
  EXPECT_EQ(Decode("\x82", /*utf8=*/false), std::vector<KeyCode>{0x0082});
}

TEST(KeyDecoder, Utf8FormsTheStandardForbidsAreInvalidInput) {
  // Overlong forms, surrogates and code points past U+10FFFF are no characters: each
  // invalid part is one '?' (a lead byte with the continuation bytes that fit it, or a
  // stray byte alone), never the character an overlong form spells.
  const KeyCode q = KeyForChar('?');
  const KeyCode x = KeyForChar('x');
  struct Utf8Case {
    const char* what;
    std::string bytes;
    std::vector<KeyCode> keys;
  };
  const std::vector<Utf8Case> cases = {
      {"overlong slash", "\xC0\xAFx", {q, q, x}},
      {"overlong DEL", "\xC1\xBF", {q, q}},
      {"overlong three-byte slash", "\xE0\x80\xAF", {q, q, q}},
      {"overlong four-byte slash", "\xF0\x80\x80\xAF", {q, q, q, q}},
      {"surrogate U+D800", "\xED\xA0\x80x", {q, q, q, x}},
      {"surrogate U+DFFF", "\xED\xBF\xBF", {q, q, q}},
      {"past U+10FFFF", "\xF4\x90\x80\x80", {q, q, q, q}},
      {"lead byte F5", "\xF5\x80\x80\x80", {q, q, q, q}},
      {"stray continuation", "\x80x", {q, x}},
      {"lead cut short by a letter", "\xE2\x96x", {q, x}},
      // The edges that are still characters.
      {"U+00A0 (FFh)", "\xC2\xA0", {KeyForChar(0xFF)}},
      {"U+2302 (7Fh)", "\xE2\x8C\x82", {KeyForChar(0x7F)}},
      {"U+D7FF, no glyph", "\xED\x9F\xBFx", {q, x}},
      {"U+10FFFF, no glyph", "\xF4\x8F\xBF\xBFx", {q, x}},
  };
  for (const Utf8Case& c : cases) {
    EXPECT_EQ(Decode(c.bytes), c.keys) << c.what;
    // Fed a byte at a time, the same keys.
    KeyDecoder d(true);
    std::vector<KeyCode> got;
    for (char b : c.bytes) {
      d.Feed(std::string_view(&b, 1));
      for (KeyCode k : DecodeAll(d)) got.push_back(k);
    }
    d.Flush();
    for (KeyCode k : DecodeAll(d)) got.push_back(k);
    EXPECT_EQ(got, c.keys) << c.what << ", a byte at a time";
  }
  EXPECT_EQ(Utf8ToCp437("a\xC0\xAF\xED\xA0\x80\xC3\xA9"), "a?????\x82");
}

TEST(KeyDecoder, AnySplitOfTheInputGivesTheSameKeys) {
  // Random input made of pieces of real sequences and plain bytes, decoded whole
  // and in random pieces: the keys must not depend on how reads cut the bytes.
  std::mt19937 rng(77);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  for (int round = 0; round < 300; ++round) {
    std::string input;
    for (int i = 0; i < 20; ++i) {
      if (pick(3) == 0) {
        input += static_cast<char>(pick(256));
      } else {
        const std::string& seq = Cases()[pick(Cases().size())].bytes;
        input += seq;
      }
    }
    input += "z";  // so that no sequence is left pending at the end
    KeyDecoder whole(true);
    whole.Feed(input);
    std::vector<KeyCode> want = DecodeAll(whole);
    KeyDecoder pieces(true);
    std::vector<KeyCode> got;
    for (size_t at = 0; at < input.size();) {
      size_t len = 1 + pick(6);
      pieces.Feed(std::string_view(input).substr(at, len));
      at += len;
      for (KeyCode k : DecodeAll(pieces)) got.push_back(k);
    }
    ASSERT_EQ(got, want) << "input " << ::testing::PrintToString(input);
    ASSERT_FALSE(pieces.Pending());
  }
}

}  // namespace
}  // namespace ravlet
