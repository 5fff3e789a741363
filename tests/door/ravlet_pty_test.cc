// The real ravlet program on a pseudo-terminal: exit codes, the failure messages of a
// start-up that cannot go on, the main screen and its end, and a caller hanging up.
#include <gtest/gtest.h>

#include <string>

#include "tests/door/door_fixture.h"
#include "tests/support/pty_session.h"

namespace ravlet {
namespace {

using testing::PtySession;

class RavletPtyTest : public DoorFixture {
 protected:
  PtySession::Options Options() {
    PtySession::Options options;
    options.program = RAVLET_BINARY;
    options.cwd = Path("").string();
    options.unset_env = {"RVKEY", "NETNAME", "NO_COLOR"};
    return options;
  }

  static bool Wrote(const PtySession& s, const std::string& text) {
    return s.Output().find(text) != std::string::npos;
  }
};

TEST_F(RavletPtyTest, MissingConfigurationEndsWithOneAndNoBanner) {
  PtySession s(Options());
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForExit(8000)) << s.Screen();
  EXPECT_EQ(s.ExitCode(), 1);
  EXPECT_TRUE(Wrote(s, "Loading Stopped!  The R7vt.CFG file was not found and read."));
  EXPECT_FALSE(Wrote(s, "Ravlet ver"));
}

TEST_F(RavletPtyTest, DoorModeWithoutDropFileEndsWithOne) {
  WriteConfig("D");
  WriteLog();
  PtySession s(Options());
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForExit(8000)) << s.Screen();
  EXPECT_EQ(s.ExitCode(), 1);
  EXPECT_TRUE(Wrote(s, "Loading stopped! The DOOR.SYS file was not found and read!"));
  EXPECT_FALSE(Wrote(s, "Ravlet ver"));
}

TEST_F(RavletPtyTest, MissingLogAtTheKeyboardShowsTheBoxAndEndsNormally) {
  WriteConfig("");
  PtySession s(Options());
  ASSERT_TRUE(s.started()) << s.error();
  EXPECT_TRUE(s.WaitForText("Problem Opening DBF's")) << s.Screen();
  EXPECT_TRUE(s.WaitForText("ERROR WITH DBF FILES")) << s.Screen();
  ASSERT_TRUE(s.WaitForExit(8000)) << s.Screen();
  EXPECT_EQ(s.ExitCode(), 0);
}

TEST_F(RavletPtyTest, EscOnTheMainScreenEndsNormallyAndPutsTheScreenBack) {
  WriteConfig("N");
  WriteLog({"06/01/24"});
  PtySession s(Options());
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForText("Press the <H> key for help.")) << s.Screen();
  EXPECT_TRUE(s.WaitForText("Harbour Log")) << s.Screen();
  EXPECT_TRUE(s.WaitForText("< Text Area >")) << s.Screen();
  s.Send("h");
  EXPECT_TRUE(s.WaitForText("* * * * QUICK HELP * * * *")) << s.Screen();
  s.Send(PtySession::kUp);
  EXPECT_TRUE(s.WaitForRow(22, "Press the <H> key for help.")) << s.Screen();
  s.Send(PtySession::kEsc);
  ASSERT_TRUE(s.WaitForExit()) << s.Screen();
  EXPECT_EQ(s.ExitCode(), 0);
  EXPECT_EQ(s.Screen().find("< Text Area >"), std::string::npos) << s.Screen();
  EXPECT_FALSE(Wrote(s, "THANK YOU"));
}

TEST_F(RavletPtyTest, CallerIsToldOfNewRecordsAndThankedAtTheEnd) {
  WriteConfig("ND");
  caller_last_call = "06/10/24";
  WriteDropFile();
  WriteLog({"06/01/24", "06/11/24"});
  PtySession s(Options());
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForText("NEW records were ADDED since your last log on!")) << s.Screen();
  s.Send(PtySession::kEsc);
  ASSERT_TRUE(s.WaitForExit()) << s.Screen();
  EXPECT_EQ(s.ExitCode(), 0);
  EXPECT_TRUE(Wrote(s, "THANK YOU!"));
}

TEST_F(RavletPtyTest, HangUpEndsTheDoorWithinASecond) {
  WriteConfig("ND");
  WriteDropFile();
  WriteLog({"06/01/24"});
  PtySession s(Options());
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForText("Press the <H> key for help.")) << s.Screen();
  s.HangUp();
  ASSERT_TRUE(s.WaitForExit(1000));
  EXPECT_EQ(s.ExitCode(), 0);
}

}  // namespace
}  // namespace ravlet
