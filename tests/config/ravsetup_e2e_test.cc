// The real ravsetup on a pseudo-terminal: keys typed through all three screens, then
// R7vt.CFG checked byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "tests/config/scratch_dir.h"
#include "tests/support/pty_session.h"

namespace ravlet {
namespace {

using testing::PtySession;

class RavsetupProgramTest : public ScratchDirTest {};

TEST_F(RavsetupProgramTest, EditsAllThreePartsAndSaves) {
  // Loaded with LF line ends, as a Unix editor leaves it; saved with CR LF.
  WriteFile("R7vt.CFG",
            "Log\nDATA\\\n031 030 014 078\nC\n\n"
            "Date:\nName:\nFrom:\nPhone:\nSystem:\nSpeed:\nModem:\nSubject:\n");
  PtySession::Options options;
  options.program = RAVSETUP_BINARY;
  options.cwd = dir().string();
  options.env = {{"PATH", dir().string()}};
  options.shown_before = "$ earlier shell text\r\n$ ravsetup\r\n";
  PtySession s(options);
  ASSERT_TRUE(s.started()) << s.error();

  ASSERT_TRUE(s.WaitForText("First part of Ravlet Config is the color setup.")) << s.Screen();
  ASSERT_TRUE(s.WaitForRow(15, "31    30    14    78")) << s.Screen();
  s.Send(PtySession::kF1);
  s.Send("\x1bOS");  // F4
  ASSERT_TRUE(s.WaitForRow(15, "32    29    14    78")) << s.Screen();
  s.Send(PtySession::kEsc);

  ASSERT_TRUE(s.WaitForText("Part II has: title, datapath, parmeters, and doorpath."))
      << s.Screen();
  s.Send(PtySession::CtrlKey('y'));
  s.Send("Night Log");
  s.Send(PtySession::kUp);  // to the door path
  s.Send("C:\\BBS\\");
  s.Send(PtySession::kEsc);  // Esc keeps the door path's old (empty) text

  ASSERT_TRUE(s.WaitForText("Part III has: the eight entry field labels.")) << s.Screen();
  s.Send(PtySession::kEnd);
  s.Send(PtySession::CtrlKey('y'));
  s.Send(" Topic ");
  s.Send(PtySession::kEnter);
  s.Send(PtySession::kEsc);
  ASSERT_TRUE(s.WaitForText("DONE!  Save the changes? [N]")) << s.Screen();
  s.Send("y");

  ASSERT_TRUE(s.WaitForExit()) << s.Screen();
  EXPECT_EQ(s.ExitCode(), 0);
  EXPECT_EQ(ReadFile("R7vt.CFG"),
            "Night Log\r\nDATA\\\r\n032 029 014 078\r\nC\r\n\r\n"
            "Date:\r\nName:\r\nFrom:\r\nPhone:\r\nSystem:\r\nSpeed:\r\nModem:\r\n Topic \r\n");
  // The program ends with the screen cleared: neither its own screens nor what the
  // user's screen showed before it started.
  EXPECT_EQ(s.Screen().find_first_not_of(" \n"), std::string::npos) << s.Screen();
  EXPECT_FALSE(s.screen().AltScreen());
}

TEST_F(RavsetupProgramTest, MissingFileMessageStaysInViewAfterTheEnd) {
  PtySession::Options options;
  options.program = RAVSETUP_BINARY;
  options.cwd = dir().string();
  options.env = {{"PATH", dir().string()}};
  PtySession s(options);
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForExit()) << s.Screen();
  EXPECT_EQ(s.ExitCode(), 0);
  EXPECT_NE(s.Screen().find("Loading Stopped!  The R7vt.CFG file was not found and read."),
            std::string::npos)
      << s.Screen();
}

}  // namespace
}  // namespace ravlet
