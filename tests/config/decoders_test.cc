// The decoders of R7vt.CFG: line reader, colour fields, mode letters and the colour
// choice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/colors.h"
#include "config/line_reader.h"
#include "config/mode_letters.h"

namespace ravlet {
namespace {

// Calls NextConfigLine exactly count times and keeps reader.Line after each call, even past the
// end of data, so the tests can also check what reads past the end give (always "" in the cases
// below).
std::vector<std::string> ReadLines(std::string_view data, int count, std::size_t capacity = 80) {
  TextLineReader reader(data, capacity);
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    NextConfigLine(reader);
    lines.push_back(reader.Line);
  }
  return lines;
}

using Lines = std::vector<std::string>;

// A CR LF pair ends one line, blanks at both ends of a line are kept, and the empty line between
// two CR LF pairs reads as "".
TEST(LineReader, SplitsAtCrLfAndKeepsBlanks) {
  EXPECT_EQ(ReadLines(" a b \r\n\r\nlast\r\n", 3), (Lines{" a b ", "", "last"}));
}

TEST(LineReader, EndOfDataEndsTheLineAndLaterLinesAreEmpty) {
  // No CR LF after the last line, and fewer lines than asked for.
  EXPECT_EQ(ReadLines("one\r\ntwo", 4), (Lines{"one", "two", "", ""}));
  // A file that stops right after a CR.
  EXPECT_EQ(ReadLines("one\r", 2), (Lines{"one", ""}));
  // Empty data is not a failure: every read just gives "".
  EXPECT_EQ(ReadLines("", 2), (Lines{"", ""}));
}

// Each of CR, LF and CR LF ends one line; only a CR directly followed by LF merges into one end.
// For "a\n\rb\r\n" the LF ends "a", the CR ends an empty line, CR LF ends "b", and the fourth read
// is past the end.
TEST(LineReader, CrLfLfAloneAndCrAloneEachEndOneLine) {
  struct Case {
    std::string data;
    Lines lines;
  };
  const Case cases[] = {
      {"ab\ncd\nef\n", {"ab", "cd", "ef", ""}},
      {"ab\rcd\ref\r", {"ab", "cd", "ef", ""}},
      {"ab\r\ncd\nef\rgh", {"ab", "cd", "ef", "gh"}},
      // Blank lines count in every form; LF CR is two line ends, CR LF one.
      {"\n\nx\n", {"", "", "x", ""}},
      {"a\n\rb\r\n", {"a", "", "b", ""}},
      {"a\r\r\nb", {"a", "", "b", ""}},
      {"a\r\n\r\nb", {"a", "", "b", ""}},
      {"\n", {"", "", "", ""}},
  };
  for (const Case& c : cases) {
    // PrintToString shows the CR and LF bytes escaped, so a failing case can be told apart.
    EXPECT_EQ(ReadLines(c.data, 4), c.lines) << ::testing::PrintToString(c.data);
  }
}

// Characters past the capacity are dropped, not carried into the next line: the 300 x's read as
// 80, and the next read starts at "next".
TEST(LineReader, DropsCharactersBeyondCapacity) {
  const std::string data = std::string(300, 'x') + "\r\nnext\r\n";
  TextLineReader reader(data, kSetupLineCapacity);
  NextConfigLine(reader);
  EXPECT_EQ(reader.Line, std::string(80, 'x'));
  NextConfigLine(reader);
  EXPECT_EQ(reader.Line, "next");
  // The trailing CR LF after "next" has been taken, so no data is left.
  EXPECT_TRUE(reader.AtEnd());
}

// DecodeColorField returns either the attribute (0 to 255) or the 1-based position where decoding
// failed. Numbers keep only their low byte: 300 is 300 - 256 = 44, 999 is 999 - 3 * 256 = 231, and
// -1 is 255. "$" starts hex in either case, blanks may lead or trail but not split digits ("1 4"
// fails at 2), and a sign or "$" with nothing after fails just past the end.
TEST(ColorField, DecodesNumbersAndReportsTheFirstBadPosition) {
  struct Case {
    std::string field;
    int attribute;
  };
  const Case cases[] = {
      {"112", 112}, {"007", 7},   {" 14", 14},  {"9  ", 9},   {"  9", 9},
      {"300", 44},  {"-1", 255},  {"-01", 255}, {"+15", 15},  {"$7F", 127},
      {"$ff", 255}, {"-$1", 255}, {"999", 231}, {"0", 0},
      // Not a number: the 1-based position of the first character that does not fit.
      {"", 1},      {"   ", 1},   {"x12", 1},   {"1x2", 2},   {"12x", 3},
      {"1 4", 2},   {"$G1", 2},   {"+-1", 2},   {"$1G", 3},
      // The number stops short: the position just past the end.
      {"-", 2},     {"$", 2},     {" -", 3},    {"+$", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeColorField(c.field), c.attribute) << "field '" << c.field << "'";
  }
}

// Decimal accepts -32768 to 32767 and hex up to $FFFF before the low byte is taken: 32767 is
// 0x7FFF, giving 0xFF. 32768 fails at its fifth digit and $10000 at its sixth, where each leaves
// that range.
TEST(ColorField, LongerTextsAreSixteenBitIntegers) {
  EXPECT_EQ(DecodeColorField("32767"), 0xFF);
  EXPECT_EQ(DecodeColorField("-32768"), 0x00);
  EXPECT_EQ(DecodeColorField("$FFFF"), 0xFF);
  EXPECT_EQ(DecodeColorField("32768"), 5);  // overflows at its fifth character
  EXPECT_EQ(DecodeColorField("$10000"), 6);
}

// The fields sit at fixed three-character columns with one ignored character between them, which
// is why "031x 14|9  /$4E" still reads 31, 14, 9 and $4E = 78. A field cut short, like "01" here,
// leaves it and the fields after it at 1.
TEST(ColorLine, DecodesFourFieldsIgnoringSeparators) {
  EXPECT_EQ(DecodeColorLine("112 007 015 015"), (ScreenColors{112, 7, 15, 15}));
  EXPECT_EQ(DecodeColorLine("031x 14|9  /$4E"), (ScreenColors{31, 14, 9, 78}));
  // A line that stops after its second field leaves the last two at 1.
  EXPECT_EQ(DecodeColorLine("112 007"), (ScreenColors{112, 7, 1, 1}));
  EXPECT_EQ(DecodeColorLine("112 007 01"), (ScreenColors{112, 7, 1, 1}));
  EXPECT_EQ(DecodeColorLine(""), (ScreenColors{1, 1, 1, 1}));
}

// Encoding zero-pads each value to three digits with one blank between, so every line has the full
// kColorLineWidth and decodes back to the same four values.
TEST(ColorLine, EncodesThreeDigitsWithBlanksAndReadsBack) {
  const ScreenColors samples[] = {{112, 7, 15, 15}, {0, 255, 9, 100}, {31, 30, 14, 78}};
  for (const ScreenColors& colors : samples) {
    std::string line = EncodeColorLine(colors);
    EXPECT_EQ(line.size(), kColorLineWidth);
    EXPECT_EQ(DecodeColorLine(line), colors) << line;
  }
  EXPECT_EQ(EncodeColorLine({112, 7, 15, 15}), "112 007 015 015");
  EXPECT_EQ(EncodeColorLine({0, 255, 9, 100}), "000 255 009 100");
}

// The switches as a string of the letters set, for readable failures.
std::string Letters(const ModeSwitches& s) {
  // The letters always come out in the order M, C, N, D, O, which is the order the expected
  // strings use.
  std::string out;
  if (s.MonoColors) out += 'M';
  if (s.ConfigColors) out += 'C';
  if (s.NetworkMode) out += 'N';
  if (s.DoorMode) out += 'D';
  if (s.FullAccess) out += 'O';
  return out;
}

// Each of the 17 accepted entries sets exactly its own letters, in upper case and in lower case.
TEST(ModeLetters, EveryEntryOfTheListInEitherCase) {
  const char* accepted[] = {"M",  "C",  "N",  "D",  "O",   "MN",  "CN",  "MD",  "CD",
                            "ND", "MO", "CO", "NO", "MND", "CND", "MNO", "CNO"};
  for (std::string text : accepted) {
    EXPECT_EQ(Letters(DecodeModeLetters(text)), text);
    std::string lower = text;
    // The shift by 'A' to 'a' lowers only the letters A to Z, which are all these entries hold.
    for (char& c : lower) c = static_cast<char>(c - 'A' + 'a');
    EXPECT_EQ(Letters(DecodeModeLetters(lower)), text) << lower;
  }
}

// As these cases show, only the letters before the first blank are matched, and they must equal
// one list entry exactly. A leading blank, another order ("NM"), an extra letter ("MNDO") or any
// other byte after them, such as "\x94", gives no switches at all.
TEST(ModeLetters, OnlyTheFirstOccurrenceAtAnEntryStartCounts) {
  struct Case {
    std::string text;
    std::string set;
  };
  const Case cases[] = {
      {"mn", "MN"},        {"MN ", "MN"},  {"Mn", "MN"},   {" MN", ""},      {"NM", ""},
      {"MC", ""},          {"DO", ""},     {"MNDO", ""},   {"N D", "N"},     {"M C", "M"},
      {"N D O", "N"},      {"", ""},       {" ", ""},      {"X", ""},        {"MNDX", ""},
      {"D O MN", "D"},     {"CN MD CDx", "CN"},  // cut to 8 before the lookup
      {"CNO\x94", ""},     {"\x94", ""},   {"ND\x84", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Letters(DecodeModeLetters(c.text)), c.set) << "letters '" << c.text << "'";
  }
}

// ApplyModeLetters only turns on the switches its text names; FullAccess, set before the call,
// stays set.
TEST(ModeLetters, ApplyLeavesOtherSwitchesAlone) {
  ModeSwitches switches;
  switches.FullAccess = true;
  ApplyModeLetters("mn", switches);
  EXPECT_EQ(Letters(switches), "MNO");
}

// A to Z and the accented lower-case letters map to their upper-case forms; a byte with no
// upper-case form, like the last one, passes through unchanged.
TEST(ModeLetters, UpperCaseCoversCodePage437Letters) {
  EXPECT_EQ(UpperCaseCp437("az\x87\x81\x82\x84\x86\x91\x94\xA4\x85"),
            "AZ\x80\x9A\x90\x8E\x8F\x92\x99\xA5\x85");
}

// The config switch chooses the configured colours whatever the mono switch or the mode. Without
// it, the mono switch or any mode but kTextModeColor80 gives kMonoColors.
TEST(SetUpColors, ChoosesBySwitchesThenByTextMode) {
  const ScreenColors configured{31, 30, 14, 78};
  struct Case {
    bool mono, config;
    int mode;
    ScreenColors expected;
  };
  const Case cases[] = {
      {false, false, kTextModeColor80, configured},
      {false, false, kTextModeMono, kMonoColors},
      {false, false, 1, kMonoColors},  // a colour mode other than 3 counts as mono
      {true, false, kTextModeColor80, kMonoColors},
      {false, true, kTextModeMono, configured},
      {true, true, kTextModeMono, configured},  // configured colours win
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetUpColors(c.mono, c.config, c.mode, configured), c.expected)
        << "mono " << c.mono << " config " << c.config << " mode " << c.mode;
  }
}

// With roles {1, 2, 3, 4}, PickColors fills slots 0 to 2 and slot 4 from the second role, slot 3
// from the first and slot 5 from the third; the fourth role is not used. HighlightPair is the
// second and third roles.
TEST(SetUpColors, PickColorsAndHighlightPairFollowTheRoles) {
  const ScreenColors colors{1, 2, 3, 4};
  EXPECT_EQ(PickColors(colors), (std::array<std::uint8_t, 6>{2, 2, 2, 1, 2, 3}));
  EXPECT_EQ(HighlightPair(colors), (std::array<std::uint8_t, 2>{2, 3}));
}

}  // namespace
}  // namespace ravlet
