// The door's messages and its storage error box: where they stand, in which colour,
// and how long they stay.
#include "door/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "door/door.h"
#include "door/record_screen.h"
#include "screenkit/kit.h"
#include "storage/status.h"
#include "tests/support/scripted_kit.h"

namespace ravlet {
namespace {

constexpr ScreenColors kColors{0x70, 0x07, 0x0F, 0x0E};

class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCursorShape(CursorShape::Normal);
    // Something in the work area and in the box's place, to see what is cleared.
    PutText("behind", 4, 10, 0x07);
    PutText("under the box", 14, 30, 0x07);
  }

  testing::ScriptedKit kit_;
  ScriptedTerminal& term_ = kit_.term;
};

TEST_F(MessagesTest, StorageErrorBox) {
  struct Case {
    uint16_t status;
    const char* number;
  } cases[] = {{541, " Error #541."}, {2, " Error #  2."}, {kNoLocking, " Error # -1."}};
  // The door's own screen, whose box takes the colours chosen after the door was made.
  Door door;
  door.Colors = kColors;
  RecordScreen& screen = door.Screen;
  for (const Case& c : cases) {
    const int bells = term_.Bells();
    const std::size_t pauses = term_.Pauses().size();
    screen.ShowStorageError(c.status, " - Can`t Get the Record!");
    EXPECT_EQ(term_.Text(13, 21, 22), " ERROR WITH DBF FILES ");
    EXPECT_EQ(term_.Text(15, 27, 12), c.number);
    EXPECT_EQ(term_.Text(17, 21, 24), " - Can`t Get the Record!");
    EXPECT_EQ(term_.CharAt(17, 27), 0x60);  // the grave accent, not an apostrophe
    for (auto [row, col] : {std::pair{13, 21}, {13, 42}, {15, 27}, {15, 38}, {17, 21}}) {
      EXPECT_EQ(term_.AttrAt(row, col), kColors.Reverse) << row << "," << col;
    }
    EXPECT_EQ(term_.Bells(), bells + 1);
    ASSERT_EQ(term_.Pauses().size(), pauses + 1);
    EXPECT_EQ(term_.Pauses().back().ms, 3000);
  }
  // Nothing behind the box was cleared.
  EXPECT_EQ(term_.Text(4, 10, 6), "behind");
  EXPECT_EQ(term_.Text(14, 30, 13), "under the box");
}

TEST_F(MessagesTest, NoticesClearTheWorkAreaAndStand) {
  struct Case {
    void (*show)(const ScreenColors&, std::string_view);
    int column;
    const char* shown;
    int pauseMs;  // 0: no pause
  } cases[] = {
      {ShowMessage, 13, "plain notice", 0},
      {ShowTimedMessage, 26, "plain notice", 4000},
      {ShowReturning, 13, "plain notice, returning...", 4000},
  };
  for (const Case& c : cases) {
    PutText("behind", 4, 10, 0x07);
    SetCursorShape(CursorShape::Normal);
    const std::size_t pauses = term_.Pauses().size();
    c.show(kColors, "plain notice");
    const std::string shown = c.shown;
    EXPECT_EQ(term_.Text(6, c.column, static_cast<int>(shown.size())), shown);
    EXPECT_EQ(term_.AttrAt(6, c.column), kColors.Bright);
    EXPECT_EQ(term_.Text(4, 10, 6), "      ");
    EXPECT_EQ(CurrentCursorShape(), CursorShape::Hidden);
    if (c.pauseMs == 0) {
      EXPECT_EQ(term_.Pauses().size(), pauses);
    } else {
      ASSERT_EQ(term_.Pauses().size(), pauses + 1);
      EXPECT_EQ(term_.Pauses().back().ms, c.pauseMs);
      EXPECT_NE(term_.Pauses().back().screen.find(shown), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace ravlet
