// The kit's screen, cursor, teletype and key operations on the scripted terminal.
#include "screenkit/kit.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/support/golden_screen.h"
#include "tests/support/scripted_kit.h"

namespace ravlet {
namespace {

using testing::AttrsAre;
using testing::RowsAre;
using testing::ScriptedKit;

TEST(PutMarkedText, SwitchBytesChangeAttributeAndAreNotShown) {
  ScriptedKit kit;
  const std::array<uint8_t, 2> pair = {0x07, 0x0F};
  PutMarkedText("[\x01" "ESC\x01] exit \x01" "A\x01" "dd", 23, 11, pair);
  EXPECT_EQ(kit.term.Text(23, 11, 15), "[ESC] exit Add ");
  const std::vector<uint8_t> want = {0x07, 0x0F, 0x0F, 0x0F, 0x07, 0x07, 0x07, 0x07,
                                     0x07, 0x07, 0x07, 0x0F, 0x07, 0x07};
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(kit.term.AttrAt(23, 11 + static_cast<int>(i)), want[i]) << "column " << 11 + i;
  // Byte 2 with only two attributes given falls back to the first one.
  PutMarkedText("a\x02" "b", 1, 1, pair);
  EXPECT_EQ(kit.term.AttrAt(1, 2), 0x07);
  EXPECT_EQ(kit.term.Text(1, 1, 2), "ab");
}

TEST(DrawFrame, CornersSidesAndCentredHeader) {
  ScriptedKit kit;
  DrawFrame(1, 1, 80, 24, 0x07, 0x70, " " + std::string(35, 'T') + " ");
  // 37 characters between the corners' 78 columns: 20 left over on the left, 21 on
  // the right. The inside is not touched.
  std::vector<std::string> frame(24, "│" + std::string(78, ' ') + "│");
  frame.front() = "╒════════════════════ TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT ═════════════════════╕";
  frame.back() = "╘══════════════════════════════════════════════════════════════════════════════╛";
  EXPECT_TRUE(RowsAre(kit.term, 1, frame));
  EXPECT_TRUE(AttrsAre(kit.term, 1, {
      "dddddddddddddddddddddrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrdddddddddddddddddddddd",
  }, {{'d', 0x07}, {'r', 0x70}}));
}

TEST(Window, ClearWindowBlanksOnlyTheWindowInTheTextAttribute) {
  ScriptedKit kit;
  PutText(std::string(80, 'x'), 3, 1, 0x07);
  PutText(std::string(80, 'x'), 4, 1, 0x07);
  SetTextAttr(0x1F);
  SetWindow(10, 4, 20, 22);
  ClearWindow();
  EXPECT_EQ(kit.term.CharAt(3, 10), 'x');
  EXPECT_EQ(kit.term.CharAt(4, 9), 'x');
  EXPECT_EQ(kit.term.CharAt(4, 10), ' ');
  EXPECT_EQ(kit.term.AttrAt(4, 20), 0x1F);
  EXPECT_EQ(kit.term.CharAt(4, 21), 'x');
  EXPECT_EQ(CursorPos().Col, 10);
  EXPECT_EQ(CursorPos().Row, 4);
}

TEST(SaveArea, RestoresWhatWasSavedAndRefusesASmallBuffer) {
  ScriptedKit kit;
  PutText("Before the program", 2, 5, 0x1E);
  std::vector<uint8_t> copy(AreaSize(1, 1, 80, 24));
  ASSERT_EQ(copy.size(), 3840u);
  ASSERT_TRUE(SaveArea(1, 1, 80, 24, copy));
  SetWindow(1, 1, 80, 25);
  ClearWindow();
  PutText("main screen", 2, 5, 0x07);
  ASSERT_TRUE(RestoreArea(1, 1, 80, 24, copy));
  EXPECT_EQ(kit.term.Text(2, 5, 18), "Before the program");
  EXPECT_EQ(kit.term.AttrAt(2, 5), 0x1E);

  std::vector<uint8_t> small(10);
  EXPECT_FALSE(SaveArea(1, 1, 80, 1, small));
  EXPECT_FALSE(RestoreArea(1, 1, 80, 1, small));
  EXPECT_FALSE(SaveArea(0, 1, 80, 1, copy));  // not on the screen
}

TEST(Cursor, SaveAndRestoreKeepPositionAndShape) {
  ScriptedKit kit;
  MoveCursor(7, 25);
  SetCursorShape(CursorShape::Tall);
  SaveCursor();
  MoveCursor(1, 1);
  SetCursorShape(CursorShape::Hidden);
  RestoreCursor();
  EXPECT_EQ(CursorPos().Col, 25);
  EXPECT_EQ(CursorPos().Row, 7);
  EXPECT_EQ(CurrentCursorShape(), CursorShape::Tall);
}

TEST(Teletype, WritesAtTheCursorWrapsAndScrollsInsideTheWindow) {
  ScriptedKit kit;
  SetWindow(1, 1, 10, 3);
  SetTextAttr(0x07);
  HighVideo();
  TtyWriteLine(" Banner");
  LowVideo();
  TtyWrite("abcdefghijKL");  // wraps after column 10
  EXPECT_EQ(kit.term.Text(1, 1, 7), " Banner");
  EXPECT_EQ(kit.term.AttrAt(1, 2), 0x0F);
  EXPECT_EQ(kit.term.Text(2, 1, 10), "abcdefghij");
  EXPECT_EQ(kit.term.AttrAt(2, 1), 0x07);
  EXPECT_EQ(kit.term.Text(3, 1, 2), "KL");
  TtyWriteLine("");
  TtyWrite("\astill\r>");  // the bell rings; the new line scrolled the window
  EXPECT_EQ(kit.term.Bells(), 1);
  EXPECT_EQ(kit.term.Text(1, 1, 10), "abcdefghij");
  EXPECT_EQ(kit.term.Text(3, 1, 5), ">till");
  EXPECT_EQ(kit.term.Text(1, 11, 3), "   ");  // nothing outside the window
}

TEST(Teletype, WritesOutsideTheWindowWhereTheCursorIs) {
  ScriptedKit kit;
  SetWindow(1, 4, 80, 22);
  SaveCursor();
  MoveCursor(1, 71);
  TtyWrite("Read  12");
  RestoreCursor();
  EXPECT_EQ(kit.term.Text(1, 71, 8), "Read  12");
  EXPECT_EQ(CursorPos().Row, 4);
}

TEST(Keys, ReadCharGivesZeroThenTheScanCode) {
  ScriptedKit kit;
  kit.term.Key(kKeyF3).Type("x");
  EXPECT_EQ(ReadChar(), 0);
  EXPECT_TRUE(KeyReady());
  EXPECT_EQ(ReadChar(), 61);
  EXPECT_EQ(ReadChar(), 'x');
}

TEST(Keys, KeyReaderHookIsUsedByTheEditors) {
  ScriptedKit kit;
  int calls = 0;
  SetKeyReader([&] {
    ++calls;
    return ReadKey();
  });
  kit.term.Type("ok").Key(kKeyEnter);
  std::string text;
  EXPECT_EQ(EditLine("> ", 1, 1, 5, 0x0F, 0x07, 0x07, text), kCmdEnter);
  EXPECT_EQ(text, "ok");
  EXPECT_EQ(calls, 3);
}

TEST(ScriptedTerminal, PauseAdvancesTheVirtualClockAndRecordsTheScreen) {
  ScriptedKit kit;
  PutText("*** Post-It 00012 Added ***", 6, 26, 0x0F);
  Pause(4000);
  PutText(std::string(30, ' '), 6, 26, 0x07);
  Pause(250);
  EXPECT_EQ(kit.term.ElapsedMs(), 4250);
  ASSERT_EQ(kit.term.Pauses().size(), 2u);
  EXPECT_NE(kit.term.Pauses()[0].screen.find("Post-It 00012"), std::string::npos);
  EXPECT_EQ(kit.term.Pauses()[1].screen.find("Post-It"), std::string::npos);
}

TEST(ScriptedTerminal, TodayIsTheTerminalsDate) {
  ScriptedKit kit;
  kit.term.SetToday(2026, 12, 12);
  EXPECT_EQ(DateToText("mm/dd/yy", TodayDate()), "12/12/26");
}

TEST(ScriptedTerminal, RunningOutOfKeysFailsInsteadOfHanging) {
  ScriptedKit kit;
  kit.term.Type("a");
  EXPECT_EQ(ReadKey(), 0x1E61);
  EXPECT_THROW(ReadKey(), ScriptedTerminal::OutOfKeys);
  // A loop that only polls KeyReady is stopped too.
  EXPECT_THROW(
      {
        while (!KeyReady()) {
        }
      },
      ScriptedTerminal::OutOfKeys);
}

TEST(ScriptedTerminal, AScanThatShowsProgressIsNotTakenForAWait) {
  ScriptedKit kit;
  kit.term.WaitMark().Key(kKeyEsc);
  bool stopped = false;
  for (int record = 20000; record >= 1 && !stopped; --record) {
    PutText("Read " + std::to_string(record), 1, 71, 0x07);
    stopped = KeyReady();
  }
  EXPECT_FALSE(stopped);
  EXPECT_EQ(ReadKey(), kKeyEsc);
}

TEST(KeyReady, AProgramThatWorksWhilePollingIsShownTenTimesASecond) {
  ScriptedKit kit;
  kit.term.SetPollCost(1);  // each poll stands for a millisecond of work
  const int shows_before = kit.term.Shows();
  for (int record = 2000; record >= 1; --record) {
    PutText("Read" + std::to_string(record), 1, 71, 0x07);
    ASSERT_FALSE(KeyReady());
  }
  // Two seconds of polling: about twenty showings, each with the progress of its time.
  const auto& shown = kit.term.Shown();
  const int shows = kit.term.Shows() - shows_before;
  EXPECT_GE(shows, 19);
  EXPECT_LE(shows, 21);
  for (std::size_t i = static_cast<std::size_t>(shows_before) + 1; i < shown.size(); ++i) {
    EXPECT_GE(shown[i].ms - shown[i - 1].ms, kPollShowIntervalMs);
  }
  EXPECT_NE(shown.back().screen.find("Read"), std::string::npos);

  // Polling without work in between does not show the screen again and again.
  kit.term.SetPollCost(0);
  UpdateScreen();
  const int shows_idle = kit.term.Shows();
  for (int i = 0; i < 1000; ++i) ASSERT_FALSE(KeyReady());
  EXPECT_EQ(kit.term.Shows(), shows_idle);
}

TEST(ScriptedTerminal, KeysTypedAtATimeComeWhenTheClockGetsThere) {
  ScriptedKit kit;
  kit.term.SetPollCost(1);
  kit.term.TypedAt(50).Key(kKeyEsc).TypedAt(500).Type("a");
  int polls = 0;
  while (!KeyReady()) ++polls;
  EXPECT_EQ(polls, 49);
  EXPECT_EQ(ReadKey(), kKeyEsc);
  // A program that waits for the key moves the clock on to its time.
  EXPECT_EQ(ReadKey(), 0x1E61);
  EXPECT_EQ(kit.term.ElapsedMs(), 500);
}

TEST(ScriptedTerminal, WaitMarkHoldsKeysBackFromKeyReady) {
  ScriptedKit kit;
  kit.term.Type("a").WaitMark().Key(kKeyEsc);
  EXPECT_TRUE(KeyReady());
  EXPECT_EQ(ReadKey(), 0x1E61);
  EXPECT_FALSE(KeyReady());  // a scan that checks for a key between records goes on
  EXPECT_EQ(ReadKey(), kKeyEsc);
}

TEST(ScriptedTerminal, ThenChecksTheScreenMidRun) {
  ScriptedKit kit;
  std::string seen;
  kit.term.Type("x").Then([&] { seen = kit.term.Text(1, 1, 5); }).Key(kKeyEnter);
  std::string text;
  EXPECT_EQ(EditLine("", 1, 1, 5, 0x07, 0x07, 0x07, text), kCmdEnter);
  EXPECT_EQ(seen, "x    ");
}

TEST(HangUp, HookRunsOnceThenTheProgramEnds) {
  ScriptedKit kit;
  int hookRuns = 0;
  SetHangUpHook([&] { ++hookRuns; });
  kit.term.Type("a").HangUp();
  std::string text;
  EXPECT_THROW((void)EditLine("", 1, 1, 5, 0x07, 0x07, 0x07, text), ScriptedTerminal::HungUp);
  EXPECT_EQ(hookRuns, 1);
}

TEST(ScreenMode, ColourTerminalIsMode3) {
  ScriptedKit kit;
  EXPECT_EQ(ScreenMode(), 3);
  kit.term.SetColor(false);
  EXPECT_EQ(ScreenMode(), 7);
}

}  // namespace
}  // namespace ravlet
