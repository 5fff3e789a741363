// The kit on a real pseudo-terminal and on a telnet connection: a small program draws,
// edits a line and asks a question while the test types keys and reads the screen
// through libvterm.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "screenkit/posix_terminal.h"
#include "tests/support/file_bytes.h"
#include "tests/support/pty_session.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/socket_session.h"

namespace ravlet {
namespace {

using testing::PtySession;
using testing::SocketSession;
using namespace std::string_literals;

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

TEST(TerminalEndToEnd, ATerminalSmallerThan80x25WaitsForItsSize) {
  // Started on 60x15: one line says so, and nothing of the screen is drawn.
  PtySession::Options opt = ProbeOptions();
  opt.rows = 15;
  opt.cols = 60;
  PtySession s(opt);
  ASSERT_TRUE(s.started()) << s.error();
  const std::string notice = PosixTerminal::SizeNotice(15, 60);
  ASSERT_LE(notice.size(), 60u);  // it fits the window it is meant for
  ASSERT_TRUE(s.WaitForText(notice)) << s.Screen();
  EXPECT_EQ(s.Screen().find("Probe"), std::string::npos) << s.Screen();
  // Made large enough, the whole screen comes.
  s.Resize(25, 80);
  ASSERT_TRUE(s.WaitForText("Name: old")) << s.Screen();
  s.Drain();
  const std::string whole = s.Screen();
  EXPECT_NE(whole.find("╘"), std::string::npos) << whole;
  EXPECT_EQ(whole.find("Needs"), std::string::npos) << whole;
  // Made smaller while the program runs, and large again: the notice, then the same
  // screen.
  s.Resize(20, 100);
  ASSERT_TRUE(s.WaitForText(PosixTerminal::SizeNotice(20, 100))) << s.Screen();
  s.Resize(25, 80);
  EXPECT_TRUE(s.WaitForScreen(whole)) << s.Screen();
  s.Send("x");
  s.Send(PtySession::kEnter);
  EXPECT_TRUE(s.WaitForText("Got [x]")) << s.Screen();
}

TEST(TerminalEndToEnd, EscWhileTheTerminalIsTooSmallEndsAsAHangUp) {
  const testing::ScratchDir dir;
  const std::string marker = dir / "hung-up";
  PtySession::Options opt = ProbeOptions();
  opt.rows = 15;
  opt.cols = 60;
  opt.env["PROBE_HANGUP_FILE"] = marker;
  PtySession s(opt);
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForText("Needs an 80x25 screen")) << s.Screen();
  // Keys other than Esc are dropped: were "abc" taken by the line edit, the Esc
  // after them would end the edit, not the program.
  s.Send("abc");
  s.Send(PtySession::kEsc);
  ASSERT_TRUE(s.WaitForExit()) << s.Screen();
  EXPECT_EQ(s.ExitCode(), 0);
  const std::string written = testing::ReadBytes(marker);
  EXPECT_EQ(written.substr(0, written.find('\n')), "hung up");
  EXPECT_FALSE(s.screen().AltScreen());
  EXPECT_TRUE(s.screen().CursorVisible());
}

TEST(TerminalEndToEnd, ASizeNeverSetIsUnknownAndTheScreenIsDrawnAtOnce) {
  // A BBS may run a program on a pseudo-terminal whose size reads 0x0.
  PtySession::Options opt = ProbeOptions();
  opt.set_size = false;
  PtySession s(opt);
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForText("Name: old")) << s.Screen();
  EXPECT_EQ(s.Screen().find("Needs"), std::string::npos);
}

TEST(TerminalEndToEnd, APasteIntoAFullFieldRingsOnce) {
  PtySession s(ProbeOptions());
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForText("Name: old")) << s.Screen();
  s.Send(std::string(20000, 'x'));
  s.Send(PtySession::kEnter);
  ASSERT_TRUE(s.WaitForText("Got [" + std::string(20, 'x') + "]")) << s.Screen();
  // One burst of refused keys rings once. A machine so loaded that it stalls the paste
  // for longer than the burst gap may cut it into a few bursts; never a bell a key.
  EXPECT_GE(s.screen().Bells(), 1);
  EXPECT_LE(s.screen().Bells(), 10);
}

SocketSession::Options SocketProbe(const std::string& charset, bool utf8Locale) {
  SocketSession::Options opt;
  opt.program = KIT_PROBE_PATH;
  opt.env["PROBE_SOCKET"] = std::to_string(opt.descriptor);
  opt.env["PROBE_CHARSET"] = charset;
  opt.utf8_locale = utf8Locale;
  opt.utf8_screen = charset == "utf8";
  return opt;
}

TEST(TerminalOverTelnet, TheCallerSeesTheScreenAndTypesThroughTheTelnetLayer) {
  // The character set chosen wins over the locale, both ways.
  struct Case {
    std::string charset;
    bool utf8Locale;
    std::string typedE;  // ë as the caller's terminal sends it
  };
  const Case cases[] = {{"cp437", true, "\x89"}, {"utf8", false, "\xC3\xAB"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    SocketSession s(SocketProbe(c.charset, c.utf8Locale));
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.WaitForText("Name: old")) << s.Screen();
    EXPECT_EQ(s.Row(1).substr(0, 3), "╒");
    EXPECT_NE(s.Row(3).find("Box ╔═╗ and "), std::string::npos) << s.Row(3);
    EXPECT_NE(s.Row(4).find("FF [\u00A0]"), std::string::npos) << s.Row(4);
    if (c.charset == "cp437") {
      EXPECT_NE(s.Wire().find("\xC9\xCD\xBB"), std::string::npos);  // raw CP437
      EXPECT_NE(s.Wire().find("[\xFF\xFF]"), std::string::npos);   // FFh doubled
    } else {
      EXPECT_NE(s.Wire().find("╔═╗"), std::string::npos);
    }
    EXPECT_FALSE(s.SawCommand());

    // What a telnet client sends: its option talk, a window size, the text, and Enter
    // as CR NUL.
    s.Send("\xFF\xFB\x1F\xFF\xFA\x1F\x00\x50\x00\x19\xFF\xF0Zo"s + c.typedE + "\xFF\xF1\r\0"s);
    ASSERT_TRUE(s.WaitForText("Got [Zoë]")) << s.Screen();
    ASSERT_TRUE(s.WaitForText("Quit? [N]")) << s.Screen();
    s.Send("\xFF\xFD\x01y");
    ASSERT_TRUE(s.WaitForExit()) << s.Screen();
    EXPECT_EQ(s.ExitCode(), 10);
    // The screen went over the connection only.
    EXPECT_EQ(s.StdOut(), "");
  }
}

TEST(TerminalOverTelnet, ADroppedConnectionEndsTheProgramPromptly) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "closed");
    const testing::ScratchDir dir;
    const std::string marker = dir / "hung-up";
    SocketSession::Options opt = SocketProbe("cp437", true);
    opt.env["PROBE_HANGUP_FILE"] = marker;
    SocketSession s(opt);
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.WaitForText("Name: old")) << s.Screen();
    s.Drop(reset);
    ASSERT_TRUE(s.WaitForExit(1000)) << "the program did not end within a second";
    EXPECT_EQ(s.ExitCode(), 0);  // its hang-up path, not a SIGPIPE
    const std::string written = testing::ReadBytes(marker);
    EXPECT_EQ(written.substr(0, written.find('\n')), "hung up");
    EXPECT_EQ(s.StdOut(), "");
  }
}

// An LF belongs to the Enter of a CR only when it comes with it: sent after a quiet
// spell it is Ctrl-J, the Ctrl-Enter key, on a terminal and over telnet alike. The
// probe shows each key and pauses longer than that spell before it reads the next.
TEST(TerminalEndToEnd, AnLfOnItsOwnAfterAnEnterIsCtrlEnter) {
  auto shown = [](KeyCode key) {
    char line[16];
    std::snprintf(line, sizeof line, "%04X", static_cast<unsigned>(key));
    return std::string(line);
  };
  const struct {
    std::string sent;  // after the probe showed "ready"
    std::vector<KeyCode> keys;
  } steps[] = {
      {"\r", {kKeyEnter}},
      {"\n", {kKeyCtrlEnter}},  // on its own: not the tail of the Enter before
      {"\r\nx", {kKeyEnter, KeyForChar('x')}},
      {"\nx", {kKeyCtrlEnter, KeyForChar('x')}},
  };
  auto run = [&](auto& s) {
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.WaitForText("Probe")) << s.Screen();
    int n = 0;
    for (const auto& step : steps) {
      SCOPED_TRACE(::testing::PrintToString(step.sent));
      s.Send(step.sent);
      for (KeyCode key : step.keys) {
        const std::string line = "key " + std::to_string(++n) + ": " + shown(key);
        ASSERT_TRUE(s.WaitForText(line, 2000)) << s.Screen();
      }
      ASSERT_TRUE(s.WaitForText("ready")) << s.Screen();
    }
    s.Send("\x1b[27u");
    ASSERT_TRUE(s.WaitForExit()) << s.Screen();
    EXPECT_EQ(s.ExitCode(), 0);
  };
  {
    SCOPED_TRACE("terminal");
    PtySession::Options opt = ProbeOptions();
    opt.env["PROBE_KEY_LOG"] = "1";
    opt.virtual_pauses = false;
    PtySession s(opt);
    run(s);
  }
  {
    SCOPED_TRACE("telnet");
    SocketSession::Options opt = SocketProbe("cp437", true);
    opt.env["PROBE_KEY_LOG"] = "1";
    opt.virtual_pauses = false;
    SocketSession s(opt);
    run(s);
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
