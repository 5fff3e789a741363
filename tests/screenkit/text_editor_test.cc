// The text area editor on the scripted terminal: the text in the caller's buffer,
// its limits, word wrap and keys.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "screenkit/editors.h"
#include "tests/support/scripted_kit.h"

namespace ravlet {
namespace {

using testing::ScriptedKit;

// A buffer of `size` bytes inside a larger block whose guard bytes show any write
// past its end.
struct GuardedBuffer {
  explicit GuardedBuffer(size_t size, char fill = ' ') : block(size + 16, '#') {
    std::fill(block.begin() + 8, block.begin() + 8 + static_cast<long>(size), fill);
    this->size = size;
  }
  std::span<char> span() { return std::span<char>(block.data() + 8, size); }
  void Set(std::string_view text) { std::copy(text.begin(), text.end(), block.begin() + 8); }
  // The text up to and including the end mark.
  std::string Text() const {
    std::string_view all(block.data() + 8, size);
    size_t end = all.find('\x1A');
    return end == std::string_view::npos ? std::string(all) : std::string(all.substr(0, end + 1));
  }
  bool GuardsIntact() const {
    return std::string_view(block.data(), 8) == "########" &&
           std::string_view(block.data() + 8 + size, 8) == "########";
  }
  std::vector<char> block;
  size_t size;
};

// Edits `buf` with the keys of `typed`, then those of `after`, typed by hand: a
// second apart, so that each refused key is a burst of its own and rings.
int Edit(ScriptedKit& kit, GuardedBuffer& buf, int lineLength, int lineLimit,
         std::string_view typed, std::vector<KeyCode> after = {kKeyEsc}) {
  std::vector<KeyCode> keys;
  for (char c : typed) keys.push_back(KeyForChar(static_cast<uint8_t>(c)));
  keys.insert(keys.end(), after.begin(), after.end());
  int64_t at = kit.term.ElapsedMs();
  for (KeyCode k : keys) kit.term.TypedAt(at += 1000).Key(k);
  return EditText(3, 11, 78, 20, 0x07, 0x70, lineLength, lineLimit, buf.span());
}

TEST(EditText, BlankBufferIsAnEmptyTextAndGetsCrLfLinesAndTheEndMark) {
  ScriptedKit kit;
  GuardedBuffer buf(8192);
  kit.term.Type("Hello").Key(kKeyEnter).Type("World");
  EXPECT_EQ(Edit(kit, buf, 76, 200, ""), kCmdEscape);
  EXPECT_EQ(buf.Text(), "Hello\r\nWorld\x1A");
  EXPECT_EQ(kit.term.Text(11, 3, 6), "Hello ");
  EXPECT_EQ(kit.term.Text(12, 3, 6), "World ");
}

TEST(EditText, BoundKeyEndsWithItsCommand) {
  ScriptedKit kit;
  BindTextKey(35, 1, kKeyCtrlEnter, 0);
  GuardedBuffer buf(100);
  buf.Set("old\x1A");
  EXPECT_EQ(Edit(kit, buf, 76, 200, "", {kKeyCtrlEnd, KeyForChar('!'), kKeyCtrlEnter}), 35);
  EXPECT_EQ(buf.Text(), "old!\x1A");
}

TEST(EditText, WordWrapAtTheLineLength) {
  ScriptedKit kit;
  GuardedBuffer buf(200);
  Edit(kit, buf, 10, 200, "hello big world and more");
  EXPECT_EQ(buf.Text(), "hello big\r\nworld and\r\nmore\x1A");
  // A word longer than the line breaks hard.
  GuardedBuffer hard(200);
  Edit(kit, hard, 5, 200, "abcdefgh");
  EXPECT_EQ(hard.Text(), "abcde\r\nfgh\x1A");
}

TEST(EditText, NeverWritesPastTheBuffer) {
  ScriptedKit kit;
  GuardedBuffer buf(8);
  Edit(kit, buf, 76, 200, "abcdefghij");  // room for 7 characters and the end mark
  EXPECT_EQ(buf.Text(), "abcdefg\x1A");
  EXPECT_EQ(kit.term.Bells(), 3);
  EXPECT_TRUE(buf.GuardsIntact());
  // The same keys pasted: the refused ones ring once.
  GuardedBuffer pasted(8);
  const int bellsBeforePaste = kit.term.Bells();
  kit.term.Type("abcdefghij").Key(kKeyEsc);
  EditText(3, 11, 78, 20, 0x07, 0x70, 76, 200, pasted.span());
  EXPECT_EQ(pasted.Text(), "abcdefg\x1A");
  EXPECT_EQ(kit.term.Bells(), bellsBeforePaste + 1);

  // A line break needs two bytes: refused when only one is left.
  GuardedBuffer tight(5);
  Edit(kit, tight, 76, 200, "ab", {kKeyEnter, kKeyEsc});
  EXPECT_EQ(tight.Text(), "ab\r\n\x1A");
  Edit(kit, tight, 76, 200, "", {kKeyCtrlEnd, kKeyEnter, kKeyEsc});
  EXPECT_EQ(tight.Text(), "ab\r\n\x1A");
  EXPECT_TRUE(tight.GuardsIntact());

  // A tab that does not fit whole is refused whole.
  GuardedBuffer tab(8);
  Edit(kit, tab, 76, 200, "abc\t");
  EXPECT_EQ(tab.Text(), "abc\x1A");
  EXPECT_TRUE(tab.GuardsIntact());
}

TEST(EditText, LineLimitRefusesTheExtraLine) {
  ScriptedKit kit;
  GuardedBuffer buf(100);
  const int bellsBefore = kit.term.Bells();
  Edit(kit, buf, 76, 2, "a", {kKeyEnter, KeyForChar('b'), kKeyEnter, KeyForChar('c'), kKeyEsc});
  EXPECT_EQ(buf.Text(), "a\r\nbc\x1A");
  EXPECT_EQ(kit.term.Bells(), bellsBefore + 1);
  // Word wrap that would need a third line is refused too.
  GuardedBuffer wrap(100);
  const int bellsBeforeWrap = kit.term.Bells();
  Edit(kit, wrap, 5, 2, "ab cd ef gh x");
  EXPECT_EQ(wrap.Text(), "ab cd\r\nef gh\x1A");
  EXPECT_EQ(kit.term.Bells(), bellsBeforeWrap + 2);
  // Joining two full lines whose rewrap would need a third line is refused.
  GuardedBuffer join(100);
  join.Set("xxxxxxxxxx a\r\nbbbbbbbbbbbb\x1A");
  const int bellsBeforeJoin = kit.term.Bells();
  Edit(kit, join, 12, 2, "", {kKeyEnd, kKeyDel, kKeyDown, kKeyHome, kKeyBackspace, kKeyEsc});
  EXPECT_EQ(join.Text(), "xxxxxxxxxx a\r\nbbbbbbbbbbbb\x1A");
  EXPECT_EQ(kit.term.Bells(), bellsBeforeJoin + 2);
}

TEST(EditText, JoiningAndMovingKeys) {
  struct Case {
    const char* name;
    std::string start;
    std::vector<KeyCode> keys;
    std::string want;
  } cases[] = {
      {"backspace at a line start joins", "ab\r\ncd\x1A", {kKeyDown, kKeyBackspace}, "abcd\x1A"},
      {"delete at a line end joins", "ab\r\ncd\x1A", {kKeyEnd, kKeyDel}, "abcd\x1A"},
      {"down keeps the column", "abcd\r\nx\r\nwxyz\x1A",
       {kKeyEnd, kKeyDown, kKeyDown, KeyForChar('!')}, "abcd\r\nx\r\nwxyz!\x1A"},
      {"home and end", "abc\x1A", {kKeyEnd, KeyForChar('>'), kKeyHome, KeyForChar('<')},
       "<abc>\x1A"},
      {"ctrl-y deletes the line", "one\r\ntwo\r\nthree\x1A", {kKeyDown, KeyForChar(0x19)},
       "one\r\nthree\x1A"},
      {"overwrite", "abc\x1A", {kKeyIns, KeyForChar('X'), kKeyIns, KeyForChar('Y')}, "XYbc\x1A"},
      {"left wraps to the line above", "ab\r\ncd\x1A", {kKeyDown, kKeyLeft, KeyForChar('!')},
       "ab!\r\ncd\x1A"},
      {"enter splits the line", "abcd\x1A", {kKeyRight, kKeyRight, kKeyEnter}, "ab\r\ncd\x1A"},
      {"lone LF lines are stored as CR LF", "a\nb\x1A", {kKeyCtrlEnd, KeyForChar('c')},
       "a\r\nbc\x1A"},
  };
  for (const auto& c : cases) {
    ScriptedKit kit;
    GuardedBuffer buf(100);
    buf.Set(c.start);
    std::vector<KeyCode> keys = c.keys;
    keys.push_back(kKeyEsc);
    Edit(kit, buf, 76, 200, "", keys);
    EXPECT_EQ(buf.Text(), c.want) << c.name;
  }
}

TEST(EditText, LongTextScrollsInTheWindow) {
  ScriptedKit kit;
  GuardedBuffer buf(8192);
  std::string text;
  for (int i = 1; i <= 25; ++i) text += "line " + std::to_string(i) + "\r\n";
  text += "last\x1A";
  buf.Set(text);
  std::string topAfterEnd, topAfterPgup;
  kit.term.Key(kKeyCtrlEnd)
      .Then([&] { topAfterEnd = kit.term.Text(11, 3, 8); })
      .Key(kKeyPgUp)
      .Then([&] { topAfterPgup = kit.term.Text(11, 3, 8); })
      .Key(kKeyEsc);
  EditText(3, 11, 78, 20, 0x07, 0x70, 76, 200, buf.span());
  EXPECT_EQ(topAfterEnd, "line 17 ");  // 26 lines, the last ten shown
  EXPECT_EQ(topAfterPgup, "line 7  ");
  EXPECT_EQ(buf.Text(), text);  // nothing typed: the text comes back as it was
}

TEST(EditText, TextWithoutEndMarkIsCutToFit) {
  ScriptedKit kit;
  GuardedBuffer buf(6, 'x');  // "xxxxxx", no end mark, no blanks
  Edit(kit, buf, 76, 200, "");
  EXPECT_EQ(buf.Text(), "xxxxx\x1A");
  EXPECT_TRUE(buf.GuardsIntact());
}

TEST(EditText, RandomEditingKeepsEveryLimit) {
  // Random keys on a small buffer: the text always ends in its mark inside the
  // buffer, no line is longer than the line length, the line count stays within
  // the limit, and the guard bytes around the buffer are never touched.
  std::mt19937 rng(2026);
  const std::vector<KeyCode> special = {kKeyEnter, kKeyLeft, kKeyRight, kKeyUp, kKeyDown,
                                        kKeyHome,  kKeyEnd,  kKeyPgUp,  kKeyPgDn, kKeyBackspace,
                                        kKeyDel,   kKeyIns,  kKeyTab,   KeyForChar(0x19),
                                        kKeyCtrlHome, kKeyCtrlEnd};
  for (int round = 0; round < 40; ++round) {
    ScriptedKit kit;
    GuardedBuffer buf(60);
    for (int i = 0; i < 400; ++i) {
      int r = std::uniform_int_distribution<int>(0, 9)(rng);
      if (r < 6) {
        kit.term.Key(KeyForChar(static_cast<uint8_t>(r == 0 ? ' ' : 'a' + i % 26)));
      } else {
        kit.term.Key(special[std::uniform_int_distribution<size_t>(0, special.size() - 1)(rng)]);
      }
    }
    kit.term.Key(kKeyEsc);
    EditText(3, 11, 20, 14, 0x07, 0x70, 12, 5, buf.span());
    ASSERT_TRUE(buf.GuardsIntact());
    const std::string text = buf.Text();
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.back(), '\x1A');
    size_t lines = 1, lineLen = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
      if (text[i] == '\r') {
        ASSERT_EQ(text[i + 1], '\n');
        ++lines;
        lineLen = 0;
        ++i;
        continue;
      }
      ASSERT_NE(text[i], '\n');
      ASSERT_LE(++lineLen, 12u) << ::testing::PrintToString(text);
    }
    ASSERT_LE(lines, 5u) << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace ravlet
