// Fields and texts full of terminal control sequences (ESC, CSI, OSC, DCS, BEL), in a
// log written by python3-dbf (hostile_log.py), shown by the real program on a
// pseudo-terminal: Browse, the field and text search lists, the text view from a list
// and the editor. Every control byte reaches the caller as its glyph, in its column,
// and none of the stored sequences reaches the terminal as a sequence.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/door/door_fixture.h"
#include "tests/support/pty_session.h"

namespace ravlet {
namespace {

using testing::PtySession;

constexpr std::string_view kHelpHint = "Press the <H> key for help.";

// The stored sequences with a character of the data beside each, as bytes the terminal
// would act on: none of them is something the door writes of its own.
const std::vector<std::string> kStoredSequences = {
    "\x1b[6nB", "\x1b]2;X", "f\x1b[2J", "\x1b[Hg", "555\xc2\x9b", "c\x1b[38;5;196mRED",
    "s\x1bP1$qm", "\x1b]0;OWNED", "\x1b[?25l second", "\x1b[5n", "\x1b" "c done",
};

// The same, as the caller sees them: each control byte as its CP437 glyph.
constexpr std::string_view kName = "zz←[6nB←]2;X←\\C";
constexpr std::string_view kFrom = "f←[2J←[Hg";
constexpr std::string_view kPhone = "555¢6n";
constexpr std::string_view kComment = "c←[38;5;196mRED←[0m";
constexpr std::string_view kSubject = "s←P1$qm←\\ ←]0;OWNED• end";
constexpr std::string_view kLine1 = "qq ←[38;5;196mRED←[0m ←]0;OWNED←\\ x";
constexpr std::string_view kLine2 = "←[2J←[1;1H←[?25l second";
constexpr std::string_view kLine3 = "third ←[5n←c done";

// Columns of a UTF-8 row.
std::size_t Columns(const std::string& row) {
  std::size_t n = 0;
  for (unsigned char c : row) n += (c & 0xC0) != 0x80;
  return n;
}

class HostilePtyTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    WriteConfig("N");
    RunLogScript("hostile_log.py", {Path("").string()});
  }

  // The screen shows every text of `wanted`, the frame's rows are whole, and nothing
  // stored went out as a sequence so far.
  void ExpectShown(const PtySession& s, const std::vector<std::string_view>& wanted) {
    const std::string screen = s.Screen();
    for (std::string_view text : wanted) {
      EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
    }
    for (int row = 1; row <= 21; ++row) {
      const std::string line = s.Row(row);
      EXPECT_EQ(Columns(line), 80u) << "row " << row << ": " << line;
      // A row of the frame still ends in its right border.
      if (line.rfind("│", 0) == 0) {
        EXPECT_EQ(line.substr(line.size() - 3), "│") << "row " << row << ": " << line;
      }
    }
    EXPECT_EQ(s.screen().Bells(), 0) << "a stored BEL rang";
    for (const std::string& sequence : kStoredSequences) {
      EXPECT_EQ(s.Output().find(sequence), std::string::npos)
          << "a stored sequence reached the terminal: " << ::testing::PrintToString(sequence);
    }
  }
};

TEST_F(HostilePtyTest, ControlSequencesInTheLogAreShownAsGlyphsEverywhere) {
  PtySession s(DoorOptions("sysop"));
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForRow(22, kHelpHint)) << s.Screen();

  {
    SCOPED_TRACE("Browse");
    s.Send("b");
    ASSERT_TRUE(s.WaitForRow(22, "<ENTER> to edit.")) << s.Screen();
    s.Drain();
    ExpectShown(s, {kName, kFrom, kPhone, kComment, kSubject, kLine1, kLine2, kLine3});
  }
  {
    SCOPED_TRACE("the editor");
    s.Send(PtySession::kEnter);
    ASSERT_TRUE(s.WaitForRow(22, "<CTRL><ENTER> for")) << s.Screen();
    s.Drain();
    ExpectShown(s, {kName, kFrom, kPhone, kComment, kSubject, kLine1, kLine2, kLine3});
    s.Send(PtySession::kEsc);
    ASSERT_TRUE(s.WaitForText("ESCAPE FROM EDIT!")) << s.Screen();
    s.Send("n");
    ASSERT_TRUE(s.WaitForRow(22, kHelpHint)) << s.Screen();
  }
  {
    SCOPED_TRACE("the field search list");
    s.Send("s");
    ASSERT_TRUE(s.WaitForRow(22, "<7> Txt:")) << s.Screen();
    s.Send("3");
    ASSERT_TRUE(s.WaitForRow(22, "Enter an Name")) << s.Screen();
    s.Send("zz");
    s.Send(PtySession::kEnter);
    ASSERT_TRUE(s.WaitForRow(8, "00001")) << s.Screen();
    s.Drain();
    ExpectShown(s, {"zz←[6nB←]2;X", "f←[2J←[Hg", "c←[38;5;196m", "s←P1$qm←\\ ←]0;OWNED•"});
    s.Send(PtySession::kEsc);
    ASSERT_TRUE(s.WaitForRow(22, "Enter an Name")) << s.Screen();
    s.Send(PtySession::kEsc);
    ASSERT_TRUE(s.WaitForRow(22, "<7> Txt:")) << s.Screen();
  }
  {
    SCOPED_TRACE("the text search list and the text view");
    s.Send("7");
    ASSERT_TRUE(s.WaitForRow(22, "Enter a Text string:")) << s.Screen();
    s.Send("qq");
    s.Send(PtySession::kEnter);
    ASSERT_TRUE(s.WaitForRow(8, "00001")) << s.Screen();
    s.Drain();
    ExpectShown(s, {"qq ←[38;5;196mRED←[0m ←]0;OWNED←\\ x"});
    s.Send(PtySession::kDown);
    s.Send(PtySession::kEnter);
    ASSERT_TRUE(s.WaitForRow(22, "Press any key to Return to Search.")) << s.Screen();
    s.Drain();
    ExpectShown(s, {kName, kFrom, kSubject, kLine1, kLine2, kLine3});
  }
}

}  // namespace
}  // namespace ravlet
