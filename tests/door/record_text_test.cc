// Collecting the lines of a text from MemoBuffer.
#include "door/record_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/log_record.h"

namespace ravlet {
namespace {

// Puts `text` at the start of MemoBuffer; the rest of the buffer is filled with `fill`.
void LoadMemo(const std::string& text, char fill = 'x') {
  MemoBuffer.fill(fill);
  std::copy(text.begin(), text.end(), MemoBuffer.begin());
}

// Every line NextTextLine gives until the text ends (the line in which it ends included).
std::vector<std::string> AllLines() {
  std::vector<std::string> lines;
  StartTextLines();
  while (!TextEnded) {
    TextLine.clear();
    NextTextLine();
    lines.push_back(TextLine);
    if (lines.size() > MemoBuffer.size()) break;  // a walk that never ends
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
    LoadMemo(c.text);
    EXPECT_EQ(AllLines(), c.lines) << "text: " << c.text;
  }
}

TEST(RecordTextTest, CursorStaysOnTheEndMark) {
  LoadMemo("ab\x1a");
  StartTextLines();
  NextTextLine();
  EXPECT_TRUE(TextEnded);
  EXPECT_EQ(TextCursor, 2u);
  EXPECT_EQ(MemoBuffer[TextCursor], kTextEndMark);
}

TEST(RecordTextTest, TextWithoutEndMarkEndsAtTheBufferEnd) {
  // A memo read in full without its end mark: the walk must not leave the buffer.
  LoadMemo("", 'x');
  std::vector<std::string> lines = AllLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::string(76, 'x'));
  EXPECT_EQ(TextCursor, MemoBuffer.size());

  // A CR in the very last byte: the LF it stands for lies outside the buffer.
  LoadMemo("", 'y');
  MemoBuffer.back() = '\r';
  StartTextLines();
  NextTextLine();
  EXPECT_FALSE(TextEnded);
  EXPECT_EQ(TextCursor, MemoBuffer.size());
  TextLine.clear();
  NextTextLine();
  EXPECT_TRUE(TextEnded);
  EXPECT_EQ(TextLine, "");
}

}  // namespace
}  // namespace ravlet
