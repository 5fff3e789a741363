// The kit on a real pseudo-terminal: a small program draws, edits a line and asks
// a question while the test types keys and reads the screen through libvterm.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "tests/support/file_bytes.h"
#include "tests/support/pty_session.h"
#include "tests/support/scratch_dir.h"

namespace ravlet {
namespace {

using testing::PtySession;

PtySession::Options ProbeOptions(bool utf8 = true) {
  PtySession::Options opt;
  opt.program = KIT_PROBE_PATH;
  opt.utf8 = utf8;
  return opt;
}

TEST(TerminalEndToEnd, DrawsEditsAndAnswersInUtf8) {
  PtySession s(ProbeOptions());
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForText("Name: old")) << s.Screen();
  EXPECT_EQ(s.Row(1).substr(0, 3), "╒");
  EXPECT_NE(s.Row(1).find(" Probe "), std::string::npos);
  EXPECT_NE(s.Row(3).find("Box ╔═╗ and ☺ face"), std::string::npos) << s.Row(3);
  EXPECT_TRUE(s.screen().AltScreen());

  s.Send("Zoë");  // UTF-8 input arrives as the CP437 ë
  s.Send(PtySession::kLeft);
  s.Send(PtySession::kBackspace);
  s.Send(PtySession::kEnter);
  ASSERT_TRUE(s.WaitForText("Got [Zë]")) << s.Screen();
  ASSERT_TRUE(s.WaitForText("Quit? [N]")) << s.Screen();
  s.Send("y");
  ASSERT_TRUE(s.WaitForExit()) << s.Screen();
  EXPECT_EQ(s.ExitCode(), 10);
  EXPECT_FALSE(s.screen().AltScreen());  // the user's screen is back
  EXPECT_TRUE(s.screen().CursorVisible());
}

TEST(TerminalEndToEnd, RawCp437OutputAndEscAsALoneByte) {
  PtySession s(ProbeOptions(/*utf8=*/false));
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForText("Name: old")) << s.Screen();
  // Raw CP437 box bytes, shown as their glyphs by a CP437 terminal.
  EXPECT_NE(s.Output().find("\xC9\xCD\xBB"), std::string::npos);
  EXPECT_NE(s.Row(3).find("Box ╔═╗"), std::string::npos) << s.Row(3);
  s.Send("new");
  s.Send("\x1b");  // a bare ESC: the kit takes it as Esc after its short time-out
  ASSERT_TRUE(s.WaitForText("Got [new] escaped")) << s.Screen();
  s.Send("\r\n");  // CR LF is one Enter: the default answer N
  ASSERT_TRUE(s.WaitForExit()) << s.Screen();
  EXPECT_EQ(s.ExitCode(), 11);
}

TEST(TerminalEndToEnd, ResizedTerminalGetsTheWholeScreenAgain) {
  // The window made smaller loses its lower rows; made larger again, they come back
  // blank until the program sends them. The kit sends the whole screen at once, while
  // it waits for a key.
  PtySession s(ProbeOptions());
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForText("Name: old")) << s.Screen();
  s.Drain();
  const std::string before = s.Screen();
  ASSERT_NE(before.find("╘"), std::string::npos) << before;  // the frame's bottom row
  s.Resize(18, 80);
  s.Resize(25, 80);
  EXPECT_TRUE(s.WaitForScreen(before)) << s.Screen();
  // The program goes on as before.
  s.Send("x");
  s.Send(PtySession::kEnter);
  EXPECT_TRUE(s.WaitForText("Got [x]")) << s.Screen();
}

TEST(TerminalEndToEnd, HangUpOrTerminationRunsTheHookAndEndsCleanly) {
  for (bool bySignal : {false, true}) {
    const testing::ScratchDir dir;
    const std::string marker = dir / "hung-up";
    PtySession::Options opt = ProbeOptions();
    opt.env["PROBE_HANGUP_FILE"] = marker;
    PtySession s(opt);
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.WaitForText("Name: old")) << s.Screen();
    if (bySignal) {
      kill(s.pid(), SIGTERM);
    } else {
      s.HangUp();
    }
    ASSERT_TRUE(s.WaitForExit()) << "the program did not end; signal: " << bySignal;
    EXPECT_EQ(s.ExitCode(), 0);
    const std::string written = testing::ReadBytes(marker);
    EXPECT_EQ(written.substr(0, written.find('\n')), "hung up") << "signal: " << bySignal;
    if (bySignal) {
      EXPECT_FALSE(s.screen().AltScreen());  // the terminal was put back
    }
  }
}

TEST(TerminalEndToEnd, FatalErrorStillRestoresTheTerminal) {
  PtySession::Options opt = ProbeOptions();
  opt.env["PROBE_ABORT"] = "1";
  PtySession s(opt);
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForExit()) << s.Screen();
  EXPECT_EQ(s.ExitCode(), 128 + SIGABRT);
  EXPECT_NE(s.Output().find(" Probe "), std::string::npos);
  EXPECT_FALSE(s.screen().AltScreen());
  EXPECT_TRUE(s.screen().CursorVisible());
}

}  // namespace
}  // namespace ravlet
