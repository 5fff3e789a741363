// Collecting the lines of a record's text.
#include "door/record_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "door/log_record.h"
#include "storage/dbf_table.h"

namespace ravlet {
namespace {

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

TEST(RecordTextTest, SplitsLinesAtCrLfAndStopsAtTheEndMark) {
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

TEST(RecordTextTest, CursorStaysOnTheEndMark) {
  const MemoText memo = LoadMemo("ab\x1a");
  TextLines walk(memo);
  walk.NextTextLine();
  EXPECT_TRUE(walk.TextEnded);
  EXPECT_EQ(walk.TextCursor, 2u);
  EXPECT_EQ(memo[walk.TextCursor], kTextEndMark);
}

TEST(RecordTextTest, TextWithoutEndMarkEndsAtTheBufferEnd) {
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

}  // namespace
}  // namespace ravlet
