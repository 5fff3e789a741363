// The line editor, AskYesNo and AskChar on the scripted terminal.
#include <gtest/gtest.h>

#include <vector>

#include "screenkit/editors.h"
#include "tests/support/scripted_kit.h"

namespace ravlet {
namespace {

using testing::ScriptedKit;

struct EditCase {
  const char* name;
  std::string start;
  int maxLength;
  EditLineOptions options;
  std::vector<KeyCode> keys;
  std::string wantText;
  int wantCommand;
  int wantBells = 0;
};

std::vector<KeyCode> Typed(std::string_view text, std::vector<KeyCode> after = {kKeyEnter}) {
  std::vector<KeyCode> keys;
  for (char c : text) keys.push_back(KeyForChar(static_cast<uint8_t>(c)));
  keys.insert(keys.end(), after.begin(), after.end());
  return keys;
}

std::vector<KeyCode> Join(std::vector<KeyCode> a, const std::vector<KeyCode>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

constexpr EditLineOptions kDoor{};  // clear at first key, trim, Esc keeps the typing
constexpr EditLineOptions kSetup{false, false, true};

TEST(EditLine, KeysAndOptions) {
  const std::vector<EditCase> cases = {
      {"first key clears", "old", 10, kDoor, Typed("new"), "new", kCmdEnter},
      {"no clearing appends at the end", "old", 10, kSetup, Typed("X"), "oldX", kCmdEnter},
      {"a moving key stops the clearing", "abc", 10, kDoor, Join({kKeyLeft}, Typed("X")), "abXc",
       kCmdEnter},
      {"home and delete", "abc", 10, kDoor, {kKeyHome, kKeyDel, kKeyEnter}, "bc", kCmdEnter},
      {"backspace", "abc", 10, kDoor, {kKeyBackspace, kKeyEnter}, "ab", kCmdEnter},
      {"backspace at the start does nothing", "abc", 10, kDoor,
       {kKeyHome, kKeyBackspace, kKeyEnter}, "abc", kCmdEnter},
      {"overwrite", "abc", 10, kDoor, Join({kKeyIns, kKeyHome}, Typed("XY", {kKeyIns, kKeyEnter})),
       "XYc", kCmdEnter},
      {"right and end", "abc", 10, kDoor,
       Join({kKeyHome, kKeyRight}, Typed("-", {kKeyEnd, KeyForChar('!'), kKeyEnter})), "a-bc!",
       kCmdEnter},
      {"word moves", "one two", 10, kDoor,
       Join({kKeyCtrlLeft}, Typed("x", {kKeyCtrlLeft, kKeyCtrlLeft, KeyForChar('y'), kKeyEnter})),
       "yone xtwo", kCmdEnter},
      {"full field rings and refuses", "", 3, kDoor, Typed("abcd"), "abc", kCmdEnter, 1},
      {"longer start text is cut", "abcdef", 4, kSetup, {kKeyEnter}, "abcd", kCmdEnter},
      {"ctrl-y empties", "abc", 10, kDoor, {KeyForChar(0x19), kKeyEnter}, "", kCmdEnter},
      {"blanks trimmed", "", 10, kDoor, Typed("  ab  "), "ab", kCmdEnter},
      {"blanks kept", "", 10, kSetup, Typed("  ab  "), "  ab  ", kCmdEnter},
      {"esc keeps the typing", "old", 10, kDoor, Typed("new", {kKeyEsc}), "new", kCmdEscape},
      {"esc restores the old text", "old", 10, kSetup, Typed("new", {kKeyEsc}), "old",
       kCmdEscape},
      {"extended keys the editor does not use are ignored", "ab", 10, kDoor,
       {kKeyF5, kKeyPgDn, kKeyEnter}, "ab", kCmdEnter},
      {"control characters are not inserted", "ab", 10, kSetup,
       {KeyForChar(0x01), kKeyTab, kKeyEnter}, "ab", kCmdEnter},
  };
  for (const EditCase& c : cases) {
    ScriptedKit kit;
    SetEditLineOptions(c.options);
    for (KeyCode k : c.keys) kit.term.Key(k);
    std::string text = c.start;
    const int command = EditLine("Field: ", 5, 3, c.maxLength, 0x0F, 0x07, 0x70, text);
    EXPECT_EQ(text, c.wantText) << c.name;
    EXPECT_EQ(command, c.wantCommand) << c.name;
    EXPECT_EQ(kit.term.Bells(), c.wantBells) << c.name;
    EXPECT_EQ(kit.term.KeysLeft(), 0u) << c.name;
  }
}

TEST(EditLine, AFullFieldRingsOncePerBurstOfRefusedKeys) {
  // A paste into a 20-character field: the keys come one straight after another, and
  // the refused ones ring once, not once each.
  ScriptedKit kit;
  std::vector<int> bells;
  auto count = [&] { bells.push_back(kit.term.Bells()); };
  kit.term.Type(std::string(2000, 'x')).Then(count);
  // A key typed a second later is a burst of its own; a key held down (repeats 30 ms
  // apart) is one burst however long it is held.
  kit.term.TypedAt(1000).Type("y").Then(count);
  for (int ms = 1030; ms <= 1300; ms += 30) kit.term.TypedAt(ms).Type("z");
  kit.term.Then(count);
  kit.term.TypedAt(3000).Key(kKeyBackspace).Type("ab").Then(count).Key(kKeyEnter);
  std::string text;
  EXPECT_EQ(EditLine("Paste: ", 5, 3, 20, 0x0F, 0x07, 0x07, text), kCmdEnter);
  // The last burst had room for one key: "a" went in, "b" was refused.
  EXPECT_EQ(text, std::string(19, 'x') + "a");
  EXPECT_EQ(bells, (std::vector<int>{1, 2, 2, 3}));
}

TEST(EditLine, BoundKeysEndTheEditAndReplaceTheEditorsOwnUse) {
  ScriptedKit kit;
  ASSERT_TRUE(BindEditKey(20, 1, kKeyUp, 0));
  ASSERT_TRUE(BindEditKey(22, 1, kKeyHome, 0));
  ASSERT_TRUE(BindEditKey(24, 1, kKeyCtrlEnter, 0));
  ASSERT_TRUE(BindEditKey(25, 1, 0x1312, 0));  // Ctrl-R
  ASSERT_TRUE(BindEditKey(30, 2, KeyForChar(0x0B), KeyForChar('b')));  // Ctrl-K B
  EXPECT_FALSE(BindEditKey(0, 1, kKeyDown, 0));
  EXPECT_FALSE(BindEditKey(31, 3, kKeyDown, 0));

  struct Case {
    KeyCode key1, key2;
    int command;
  } cases[] = {{kKeyUp, 0, 20},
               {kKeyHome, 0, 22},
               {kKeyCtrlEnter, 0, 24},
               {0x1312, 0, 25},
               {KeyForChar(0x0B), KeyForChar('b'), 30}};
  for (const Case& c : cases) {
    kit.term.Type("xy").Key(c.key1);
    if (c.key2) kit.term.Key(c.key2);
    std::string text = "old";
    EXPECT_EQ(EditLine("P: ", 3, 5, 10, 0x0F, 0x07, 0x07, text), c.command);
    EXPECT_EQ(text, "xy");  // a bound key keeps the new text
  }
}

TEST(EditLine, DrawsPromptAndFieldAndRedrawsTheResult) {
  ScriptedKit kit;
  std::string midRow;
  int midCursor = 0;
  kit.term.Type("  hi")
      .Then([&] {
        midRow = kit.term.Text(5, 3, 18);
        midCursor = CursorPos().Col;
      })
      .Key(kKeyEnter);
  std::string text = "old text";
  EXPECT_EQ(EditLine("Name: ", 5, 3, 10, 0x0F, 0x07, 0x07, text), kCmdEnter);
  EXPECT_EQ(midRow, "Name:   hi        ");
  EXPECT_EQ(midCursor, 3 + 6 + 4);
  EXPECT_EQ(kit.term.AttrAt(5, 3), 0x0F);
  EXPECT_EQ(kit.term.AttrAt(5, 9), 0x07);
  EXPECT_EQ(kit.term.Text(5, 3, 18), "Name: hi          ");  // trimmed on exit
}

TEST(AskYesNo, ShowsTheDefaultAndTakesYNOrEnter) {
  struct Case {
    char def;
    std::vector<KeyCode> keys;
    bool want;
  } cases[] = {{'N', {KeyForChar('x'), KeyForChar('y')}, true},
               {'N', {KeyForChar('Y')}, true},
               {'N', {kKeyEsc, KeyForChar('n')}, false},
               {'N', {kKeyEnter}, false},
               {'Y', {kKeyEnter}, true},
               {'y', {kKeyEnter}, true}};
  for (const Case& c : cases) {
    ScriptedKit kit;
    for (KeyCode k : c.keys) kit.term.Key(k);
    EXPECT_EQ(AskYesNo(" Really?", 10, 16, 0x0E, c.def), c.want);
    EXPECT_EQ(kit.term.Text(10, 16, 13), std::string(" Really? [") + static_cast<char>(c.def & ~0x20) + "] ");
    EXPECT_EQ(kit.term.KeysLeft(), 0u);
  }
}

TEST(AskChar, WaitsForAnUpperCasedKeyInTheSet) {
  ScriptedKit kit;
  kit.term.Keys({KeyForChar('q'), kKeyF1, KeyForChar('y')});
  char answer = 0;
  AskChar(" Save? [N]", 25, 3, 0x0E, "\r\x1bNY", answer);
  EXPECT_EQ(answer, 'Y');
  kit.term.Key(kKeyEsc);
  AskChar(" Save? [N]", 25, 3, 0x0E, "\r\x1bNY", answer);
  EXPECT_EQ(answer, '\x1b');
  kit.term.Key(kKeyEnter);
  AskChar(" Save? [N]", 25, 3, 0x0E, "\r\x1bNY", answer);
  EXPECT_EQ(answer, '\r');
  EXPECT_EQ(kit.term.Text(25, 3, 10), " Save? [N]");
}

}  // namespace
}  // namespace ravlet
