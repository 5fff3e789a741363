// The pick list on the scripted terminal.
#include <gtest/gtest.h>

#include <vector>

#include "screenkit/editors.h"
#include "tests/support/golden_screen.h"
#include "tests/support/scripted_kit.h"

namespace ravlet {
namespace {

using testing::AttrsAre;
using testing::RowsAre;
using testing::ScriptedKit;

std::string Item(int n) { return "item " + std::to_string(n); }

constexpr PickAttrs kAttrs{0x07, 0x07, 0x70, 0x70, 0x07, 0x0F};

// Where the bar ended and the command that ended the list.
struct Picked {
  int current;
  int command;
};

// 30 items in 14 rows (7-20), no frame, as the search list shows its hits.
Picked Pick(ScriptedKit& kit, int start, const std::vector<KeyCode>& keys) {
  for (KeyCode k : keys) kit.term.Key(k);
  int current = start;
  const int command = PickFromList(Item, 30, 3, 7, 78, 20, false, kAttrs, "", current);
  return {current, command};
}

TEST(PickFromList, MovingKeys) {
  struct Case {
    const char* name;
    int start;
    std::vector<KeyCode> keys;
    int want;
  } cases[] = {
      {"down", 1, {kKeyDown, kKeyDown, kKeyEnter}, 3},
      {"up stops at the first", 2, {kKeyUp, kKeyUp, kKeyEnter}, 1},
      {"down stops at the last", 29, {kKeyDown, kKeyDown, kKeyEnter}, 30},
      {"page down by the rows shown", 1, {kKeyPgDn, kKeyEnter}, 15},
      {"page down stops at the last", 20, {kKeyPgDn, kKeyEnter}, 30},
      {"page up", 20, {kKeyPgUp, kKeyEnter}, 6},
      {"page up stops at the first", 5, {kKeyPgUp, kKeyEnter}, 1},
      {"end and home", 5, {kKeyEnd, kKeyHome, kKeyDown, kKeyEnter}, 2},
      {"letters do not search", 1, {KeyForChar('i'), KeyForChar('9'), kKeyEnter}, 1},
      {"start out of range is corrected", 99, {kKeyEnter}, 30},
  };
  for (const auto& c : cases) {
    ScriptedKit kit;
    const Picked picked = Pick(kit, c.start, c.keys);
    EXPECT_EQ(picked.current, c.want) << c.name;
    EXPECT_EQ(picked.command, kCmdEnter) << c.name;
  }
}

TEST(PickFromList, EndingCommands) {
  ScriptedKit kit;
  BindPickKey(14, 1, 0x2044, 0);  // D
  BindPickKey(15, 1, 0x2064, 0);  // d
  BindPickKey(16, 1, kKeyCtrlEnter, 0);
  BindPickKey(17, 1, 0x1970, 0);  // p
  BindPickKey(17, 1, 0x1950, 0);  // P
  struct Case {
    KeyCode key;
    int command;
  } cases[] = {{kKeyEnter, 9}, {kKeyEsc, 8},  {0x2044, 14}, {0x2064, 15},
               {kKeyCtrlEnter, 16}, {0x1970, 17}, {0x1950, 17}};
  for (const auto& c : cases) {
    const Picked picked = Pick(kit, 4, {kKeyDown, c.key});
    EXPECT_EQ(picked.current, 5);
    EXPECT_EQ(picked.command, c.command) << std::hex << c.key;
  }
}

TEST(PickFromList, ShowsTheBarScrollsAndCallsTheHookBeforeEachKey) {
  ScriptedKit kit;
  std::vector<int> hooked;
  SetPickHook([&](int item) { hooked.push_back(item); });
  std::string topRow, barText;
  uint8_t barAttr = 0, otherAttr = 0;
  kit.term.Keys({kKeyEnd})
      .Then([&] {
        topRow = kit.term.Text(7, 3, 8);
        barText = kit.term.Text(20, 3, 8);
        barAttr = kit.term.AttrAt(20, 40);
        otherAttr = kit.term.AttrAt(19, 40);
      })
      .Key(kKeyUp)
      .Key(kKeyEsc);
  int current = 2;
  const int command = PickFromList(Item, 30, 3, 7, 78, 20, false, kAttrs, "", current);
  EXPECT_EQ(topRow, "item 17 ");
  EXPECT_EQ(barText, "item 30 ");
  EXPECT_EQ(barAttr, 0x70);
  EXPECT_EQ(otherAttr, 0x07);
  EXPECT_EQ(hooked, (std::vector<int>{2, 30, 29}));
  EXPECT_EQ(current, 29);
  EXPECT_EQ(command, kCmdEscape);
}

TEST(PickFromList, FramedListAndShortList) {
  ScriptedKit kit;
  kit.term.Key(kKeyEnter);
  int current = 1;
  EXPECT_EQ(PickFromList(Item, 3, 10, 5, 30, 12, true, kAttrs, " Hits ", current), kCmdEnter);
  EXPECT_TRUE(RowsAre(kit.term, 5, {
      "         ╒══════ Hits ═══════╕",
      "         │item 1             │",
      "         │item 2             │",
      "         │item 3             │",
      "         │                   │",
      "         │                   │",
      "         │                   │",
      "         ╘═══════════════════╛",
  }));
  EXPECT_TRUE(AttrsAre(kit.term, 5, {"                rrrrrr"}, {{'r', 0x70}}));

  // No items: nothing shown, no key read.
  current = 1;
  EXPECT_EQ(PickFromList(Item, 0, 3, 7, 78, 20, false, kAttrs, "", current), kCmdEscape);
}

}  // namespace
}  // namespace ravlet
