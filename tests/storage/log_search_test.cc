// The log's search: the line walk over a text and the test of one record.
#include "storage/log_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "storage/text_end.h"
#include "storage/log_format.h"
#include "storage/text_match.h"

namespace ravlet {
namespace {

using MemoText = std::array<char, kLogTextSize>;

// A text buffer of the memo's size: `text` at its start, the rest filled with `fill`.
MemoText LoadMemo(const std::string& text, char fill = 'x') {
  MemoText memo;
  memo.fill(fill);
  std::copy(text.begin(), text.end(), memo.begin());
  return memo;
}

// Every line NextTextLine gives until the text ends (the line in which it ends included).
std::vector<std::string> AllLines(TextLines& walk, std::size_t bufferSize) {
  std::vector<std::string> lines;
  while (!walk.TextEnded) {
    walk.NextTextLine();
    lines.push_back(walk.TextLine);
    if (lines.size() > bufferSize) break;  // a walk that never ends
  }
  return lines;
}

TEST(TextLinesTest, SplitsLinesAtCrLfAndStopsAtTheEndMark) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const std::string hundred(100, 'a');
  const Case cases[] = {
      {"\x1a", {""}},                                       // empty text
      {std::string("\0", 1), {""}},                         // a NUL ends it too
      {"one\r\ntwo\r\nthree\x1a", {"one", "two", "three"}},
      {"one\r\ntwo\r\n\x1a", {"one", "two", ""}},           // text ending in CR LF
      {"a\nb\r\n\x1a", {"a\nb", ""}},                       // a lone LF is ordinary
      {hundred + "\r\nnext\x1a", {std::string(76, 'a'), "next"}},  // long line cut at 76
      {"stop\x1ahidden\r\n", {"stop"}},
      // A lone CR just before the end: the end mark is not taken for its LF, so the
      // walk never runs on into what follows the text (the next memo, say).
      {"last\r\x1anext memo\r\n", {"last", ""}},
      {"last\r\0next memo\r\n"s, {"last", ""}},
  };
  for (const Case& c : cases) {
    const MemoText memo = LoadMemo(c.text);
    TextLines walk(memo);
    EXPECT_EQ(AllLines(walk, memo.size()), c.lines) << "text: " << c.text;
  }
}

TEST(TextLinesTest, CursorStaysOnTheEndMark) {
  const MemoText memo = LoadMemo("ab\x1a");
  TextLines walk(memo);
  walk.NextTextLine();
  EXPECT_TRUE(walk.TextEnded);
  EXPECT_EQ(walk.TextCursor, 2u);
  EXPECT_EQ(memo[walk.TextCursor], kTextEndMark);
}

TEST(TextLinesTest, TextWithoutEndMarkEndsAtTheBufferEnd) {
  // A memo read in full without its end mark: the walk must not leave the buffer.
  const MemoText full = LoadMemo("", 'x');
  TextLines walk(full);
  std::vector<std::string> lines = AllLines(walk, full.size());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::string(76, 'x'));
  EXPECT_EQ(walk.TextCursor, full.size());

  // A CR in the very last byte: the LF it stands for lies outside the buffer.
  MemoText endsInCr = LoadMemo("", 'y');
  endsInCr.back() = '\r';
  TextLines crWalk(endsInCr);
  crWalk.NextTextLine();
  EXPECT_FALSE(crWalk.TextEnded);
  EXPECT_EQ(crWalk.TextCursor, endsInCr.size());
  // The next line starts empty: nothing of the line before is left in it.
  crWalk.NextTextLine();
  EXPECT_TRUE(crWalk.TextEnded);
  EXPECT_EQ(crWalk.TextLine, "");
}

TEST(TextLinesTest, SplitTextLinesGivesEveryLineOfATextWithoutItsLastLineEnd) {
  struct Case {
    std::string text;
    std::size_t width;
    std::vector<std::string> lines;
  } cases[] = {
      {"", 0, {""}},
      {"one", 0, {"one"}},
      {"one\r\ntwo", 0, {"one", "two"}},
      {"one\r\ntwo\r\n", 0, {"one", "two"}},
      {"one\r\n\r\nthree", 0, {"one", "", "three"}},
      {"one\r\n\r\n", 0, {"one", ""}},
      {"lone\nfeed", 0, {"lone\nfeed"}},       // a lone LF is an ordinary byte
      {"cr\rXnext", 0, {"cr", "next"}},        // the byte after a CR is taken as its LF
      {"abcdef\r\ngh", 4, {"abcd", "gh"}},     // cut to the width
      {std::string(100, 'a'), 0, {std::string(100, 'a')}},  // 0: whole lines
      {"end\x1ahidden", 0, {"end"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitTextLines(c.text, c.width), c.lines) << c.text;
}

// A key as the search takes it: upper-cased.
std::string Key(std::string key) {
  UpperCase437(key);
  return key;
}

TEST(MatchRecordTest, FieldChoicesSearchTheFirst55BytesOfTheField) {
  const std::string text = "the key is here\x1a";
  struct Case {
    int choice;
    std::string field;
    std::string key;
    bool hit;
  } cases[] = {
      {3, "Ren\x82 Dupont", "ren\x82", true},          // é folds to É on both sides
      {3, "REN\x90 DUPONT", "ren\x82", true},
      {3, "Rene Dupont", "ren\x82", false},
      {4, "caf\x85 au lait", "CAFA", true},             // à has no capital: plain A
      {1, "00417", "41", true},
      {6, std::string(54, ' ') + "xy", "x", true},      // byte 55 is searched
      {6, std::string(55, ' ') + "xy", "x", false},     // byte 56 is not
      {6, std::string(53, ' ') + "xy", "xy", true},
      {6, std::string(54, ' ') + "xy", "xy", false},    // a key across the limit
      {2, "anything", "", false},                       // an empty key finds nothing
      {3, "key", "key", true},
      {0, "key", "key", false},                         // no such choice
      {8, "key", "key", false},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> line = MatchRecord(c.choice, c.field, text, Key(c.key));
    EXPECT_EQ(line.has_value(), c.hit) << c.choice << " " << c.field << " " << c.key;
    if (line) {
      EXPECT_EQ(*line, "");  // a field hit has no line
    }
  }
}

TEST(MatchRecordTest, TheTextChoiceGivesTheFirstMatchingLine) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::string key;
    std::optional<std::string> line;
  } cases[] = {
      {"first\r\nthe CAF\x90 line\r\ncaf\x82 again\x1a", "caf\x82", "the CAF\x90 line"},
      {"none here\r\nat all\x1a", "caf", std::nullopt},
      // The key spans a line end: the text holds it, no line does.
      {"one ke\r\ny two\x1a", "key", std::nullopt},
      // Nothing after the end mark, or a NUL, is searched.
      {"stop\x1akey\r\n", "key", std::nullopt},
      {"stop\0key\r\n"s, "key", std::nullopt},
      // A line is searched in its first 76 bytes and listed cut to them.
      {std::string(74, '.') + "key\x1a", "key", std::nullopt},
      {std::string(73, '.') + "key tail\x1a", "key", std::string(73, '.') + "key"},
      // The field is not looked at for the text choice.
      {"plain\x1a", "field", std::nullopt},
  };
  for (const Case& c : cases) {
    const MemoText memo = LoadMemo(c.text);
    EXPECT_EQ(MatchRecord(kTextChoice, "field", memo, Key(c.key)), c.line) << c.text;
  }
  // A text that fills its buffer without an end mark is searched to the buffer's end.
  MemoText full = LoadMemo("", 'x');
  std::copy_n("key", 3, full.end() - 3);
  EXPECT_FALSE(MatchRecord(kTextChoice, "", full, Key("key")).has_value());  // line cut at 76
  std::copy_n("\r\nkey", 5, full.end() - 5);
  EXPECT_EQ(MatchRecord(kTextChoice, "", full, Key("key")), std::optional<std::string>("key"));
}

}  // namespace
}  // namespace ravlet
