// Search in the real program on a pseudo-terminal, over a log written by python3-dbf
// (search_log.py): a field search and a text search find their records, a record viewed
// from the list and picked with Ctrl-Enter is edited and saved, and a caller who hangs
// up in the list ends the door.
#include <gtest/gtest.h>

#include <string>

#include "tests/door/door_fixture.h"
#include "tests/support/lock_probe.h"
#include "tests/support/pty_session.h"

namespace ravlet {
namespace {

using testing::PtySession;

constexpr std::string_view kHelpHint = "Press the <H> key for help.";

class SearchPtyTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    WriteConfig("N");
    RunLogScript("search_log.py", {Path("").string()});
  }

  // The door at the keyboard of the owner of entries 1 and 3, at its main menu.
  void Start(PtySession& s) {
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.WaitForRow(22, kHelpHint)) << s.Screen();
  }

  // From the main menu: S, the choice, the text; waits for the list's first hit.
  void ListFor(PtySession& s, std::string_view choice, std::string_view prompt,
               std::string_view text, std::string_view first_hit) {
    s.Send("s");
    ASSERT_TRUE(s.WaitForRow(22, "<7> Txt:")) << s.Screen();
    s.Send(choice);
    ASSERT_TRUE(s.WaitForRow(22, prompt)) << s.Screen();
    s.Send(text);
    s.Send(PtySession::kEnter);
    ASSERT_TRUE(s.WaitForRow(7, first_hit)) << s.Screen();
  }
};

TEST_F(SearchPtyTest, FieldAndTextSearchesFindTheirRecords) {
  PtySession s(DoorOptions("sysop"));
  Start(s);

  // Names holding "zeb": Carla Zebrowski; Dan Zebra is deleted. Her FN08 holds an ESC,
  // which the caller sees as its glyph, the line's columns in place.
  ListFor(s, "3", "Enter an Name", "zeb", "00003");
  EXPECT_EQ(s.Row(5), "│Entry #║ Date   ║ Name       ║ From       ║ Comment    ║ Subject              │");
  EXPECT_EQ(s.Row(7), "│ 00003 ║06/17/24║Carla Zebrow║Graz        ║            ║esc ←[2J here         │");
  EXPECT_EQ(s.Row(8), "│                                                                              │");

  s.Send(PtySession::kEsc);
  ASSERT_TRUE(s.WaitForRow(22, "Enter an Name")) << s.Screen();
  s.Send(PtySession::kEsc);
  ASSERT_TRUE(s.WaitForRow(22, "<7> Txt:")) << s.Screen();

  // Texts holding "zebra", each with its first line that holds it, in its own case.
  s.Send("7");
  ASSERT_TRUE(s.WaitForRow(22, "Enter a Text string:")) << s.Screen();
  s.Send("zebra");
  s.Send(PtySession::kEnter);
  ASSERT_TRUE(s.WaitForRow(8, "00001")) << s.Screen();
  EXPECT_EQ(s.Row(5), "│Entry #║ A matching line from the Text Area.                                  │");
  EXPECT_NE(s.Row(7).find("│ 00003 ║a zebra crossing "), std::string::npos) << s.Row(7);
  EXPECT_NE(s.Row(8).find("│ 00001 ║the ZEBRA line "), std::string::npos) << s.Row(8);
  EXPECT_EQ(s.Row(9), "│                                                                              │");

  s.Send(PtySession::kEsc);
  s.Send(PtySession::kEsc);
  s.Send(PtySession::kEsc);
  ASSERT_TRUE(s.WaitForRow(22, kHelpHint)) << s.Screen();
  s.Send(PtySession::kEsc);
  ASSERT_TRUE(s.WaitForExit()) << s.Screen();
  EXPECT_EQ(s.ExitCode(), 0);
}

TEST_F(SearchPtyTest, RecordViewedThenPickedWithCtrlEnterIsEditedAndSaved) {
  PtySession s(DoorOptions("sysop"));
  Start(s);
  ListFor(s, "3", "Enter an Name", "abbott", "00001");

  s.Send(PtySession::kEnter);
  ASSERT_TRUE(s.WaitForRow(22, "Press any key to Return to Search.")) << s.Screen();
  EXPECT_NE(s.Row(5).find("Ann Abbott"), std::string::npos) << s.Screen();
  EXPECT_NE(s.Row(11).find("hello there"), std::string::npos) << s.Screen();
  s.Send("x");
  ASSERT_TRUE(s.WaitForRow(21, "Use keypad to browse")) << s.Screen();
  EXPECT_NE(s.Row(7).find("00001"), std::string::npos) << s.Screen();

  s.Send(PtySession::kCtrlEnter);
  ASSERT_TRUE(s.WaitForRow(22, "<CTRL><ENTER> for save.")) << s.Screen();
  s.Send("Ann Changed");
  s.Send(PtySession::kCtrlEnter);
  ASSERT_TRUE(s.WaitForText("Press <R> for Re-Write or <N> for New:")) << s.Screen();
  s.Send("r");
  ASSERT_TRUE(s.WaitForRow(22, kHelpHint)) << s.Screen();
  s.Send(PtySession::kEsc);
  ASSERT_TRUE(s.WaitForExit()) << s.Screen();
  EXPECT_EQ(s.ExitCode(), 0);

  EXPECT_EQ(StoredField(1, "FN03"), "Ann Changed         ");
  EXPECT_EQ(StoredField(1, "FN01"), "00001");
  EXPECT_EQ(StoredField(1, "FN04"), "Springfield         ");
  EXPECT_EQ(StoredField(2, "FN03"), "Bert Berger         ");
}

TEST_F(SearchPtyTest, HangUpInTheListEndsTheDoorWithinASecond) {
  PtySession s(DoorOptions("sysop"));
  Start(s);
  ListFor(s, "7", "Enter a Text string:", "line", "00001");
  s.HangUp();
  ASSERT_TRUE(s.WaitForExit(1000));
  EXPECT_EQ(s.ExitCode(), 0);
  EXPECT_FALSE(testing::AnyLockOn(Path("R7vt.DBF").string()));
  EXPECT_FALSE(testing::AnyLockOn(Path("R7vt.DBT").string()));
}

}  // namespace
}  // namespace ravlet
