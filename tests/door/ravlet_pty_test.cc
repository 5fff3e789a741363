// The real ravlet program on a pseudo-terminal: exit codes, the failure messages of a
// start-up that cannot go on, the main screen and its end, and a caller hanging up.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>

#include "tests/door/door_fixture.h"
#include "tests/door/record_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/lock_probe.h"
#include "tests/support/pty_session.h"

namespace ravlet {
namespace {

using testing::PtySession;

class RavletPtyTest : public DoorFixture {
 protected:
  static bool Wrote(const PtySession& s, const std::string& text) {
    return s.Output().find(text) != std::string::npos;
  }
};

TEST_F(RavletPtyTest, MissingConfigurationEndsWithOneAndNoBanner) {
  PtySession s(DoorOptions());
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForExit(8000)) << s.Screen();
  EXPECT_EQ(s.ExitCode(), 1);
  EXPECT_TRUE(Wrote(s, "Loading Stopped!  The R7vt.CFG file was not found and read."));
  EXPECT_FALSE(Wrote(s, "Ravlet ver"));
  // The message stays in view after the program has ended.
  EXPECT_NE(s.Screen().find("Loading Stopped!"), std::string::npos) << s.Screen();
}

TEST_F(RavletPtyTest, DoorModeWithoutDropFileEndsWithOne) {
  WriteConfig("D");
  WriteLog();
  PtySession s(DoorOptions());
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForExit(8000)) << s.Screen();
  EXPECT_EQ(s.ExitCode(), 1);
  EXPECT_TRUE(Wrote(s, "Loading stopped! The DOOR.SYS file was not found and read!"));
  EXPECT_FALSE(Wrote(s, "Ravlet ver"));
}

TEST_F(RavletPtyTest, MissingLogAtTheKeyboardShowsTheBoxAndEndsNormally) {
  WriteConfig("");
  PtySession s(DoorOptions());
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForExit(8000)) << s.Screen();
  EXPECT_EQ(s.ExitCode(), 0);
  EXPECT_TRUE(Wrote(s, "ERROR WITH DBF FILES"));
  EXPECT_TRUE(Wrote(s, "Problem Opening DBF's"));
  EXPECT_FALSE(Wrote(s, "Press the <H> key for help."));
}

TEST_F(RavletPtyTest, EscOnTheMainScreenEndsNormallyAndPutsTheScreenBack) {
  WriteConfig("N");
  WriteLog({"06/01/24"});
  PtySession s(DoorOptions());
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
  // The user's screen is back with the banner the door wrote before its main screen,
  // in high intensity as it was written.
  int banner_row = 0;
  for (int row = 1; row <= 25 && banner_row == 0; ++row) {
    if (s.Row(row).rfind(" Ravlet ver 1.09 ", 0) == 0) banner_row = row;
  }
  ASSERT_NE(banner_row, 0) << s.Screen();
  const auto banner_cell = s.screen().Cell(banner_row, 2);
  EXPECT_TRUE(banner_cell.bold || banner_cell.fg >= 8) << "the banner lost its intensity";
  EXPECT_FALSE(s.screen().Cell(banner_row + 1, 2).bold) << "the credit line is not bright";
  EXPECT_FALSE(Wrote(s, "THANK YOU"));
}

TEST_F(RavletPtyTest, TerminalsWithoutColoursGetTheMonochromeColours) {
  // Without mode letters M and C the terminal decides: the configured colours on a
  // colour terminal, the monochrome ones where NO_COLOR is set or where the terminal's
  // terminfo entry has fewer than eight colours.
  WriteConfig("N");
  WriteLog({"06/01/24"});
  auto colours = [this](const std::map<std::string, std::string>& env) {
    PtySession::Options options = DoorOptions();
    for (const auto& [name, value] : env) options.env[name] = value;
    PtySession s(options);
    EXPECT_TRUE(s.WaitForText("Press the <H> key for help.")) << s.Screen();
    s.Drain();
    std::string map;
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) {
        const auto cell = s.screen().Cell(row, col);
        map += std::to_string(cell.fg) + "/" + std::to_string(cell.bg) + (cell.bold ? "b " : " ");
      }
    }
    return map;
  };
  const std::string mono = colours({{"NO_COLOR", "1"}});
  EXPECT_NE(colours({{"TERM", "xterm-256color"}}), mono);
  for (const char* term : {"vt100", "vt220"}) {
    EXPECT_EQ(colours({{"TERM", term}}), mono) << term;
  }
}

TEST_F(RavletPtyTest, ArgumentsFromTheBbsAreIgnored) {
  // A node number, and --help that is not the only argument, change nothing.
  WriteConfig("N");
  WriteLog({"06/01/24"});
  PtySession::Options options = DoorOptions();
  options.args = {"--help", "2"};
  PtySession s(options);
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForText("Press the <H> key for help.")) << s.Screen();
  s.Send(PtySession::kEsc);
  ASSERT_TRUE(s.WaitForExit()) << s.Screen();
  EXPECT_EQ(s.ExitCode(), 0);
  EXPECT_FALSE(Wrote(s, "Usage:"));
}

TEST_F(RavletPtyTest, CallerIsToldOfNewRecordsAndThankedAtTheEnd) {
  WriteConfig("ND");
  caller_last_call = "06/10/24";
  WriteDropFile();
  WriteLog({"06/01/24", "06/11/24"});
  PtySession s(DoorOptions());
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForText("NEW records were ADDED since your last log on!")) << s.Screen();
  s.Send(PtySession::kEsc);
  ASSERT_TRUE(s.WaitForExit()) << s.Screen();
  EXPECT_EQ(s.ExitCode(), 0);
  EXPECT_NE(s.Screen().find(" THANK YOU!"), std::string::npos) << s.Screen();
}

TEST_F(RavletPtyTest, LinuxNodeWithLfFilesAndALongDataPathOpensItsLog) {
  // A node set up the Linux way: R7vt.CFG and DOOR.SYS with LF line ends, and the log
  // under a data path of the full 30 characters R7vt.CFG holds.
  data_path = "bbs/shared/ravlet/logbook/dat/";
  ASSERT_EQ(data_path.size(), kDataPathWidth);
  WriteConfig("ND");
  caller_last_call = "06/10/24";
  WriteDropFile();
  for (const char* name : {"R7vt.CFG", "DOOR.SYS"}) {
    std::string bytes = testing::ReadBytes(Path(name).string());
    std::erase(bytes, '\r');
    WriteFile(name, bytes);
  }
  WriteLog({"06/01/24", "06/11/24"});
  std::filesystem::create_directories(Path(data_path));
  for (const char* name : {"R7vt.DBF", "R7vt.DBT"}) {
    std::filesystem::rename(Path(name), Path(data_path + name));
  }

  PtySession s(DoorOptions());
  ASSERT_TRUE(s.started()) << s.error();
  // The notice needs both the caller's last call from DOOR.SYS and the newest record.
  ASSERT_TRUE(s.WaitForText("NEW records were ADDED since your last log on!")) << s.Screen();
  EXPECT_TRUE(s.WaitForText("Harbour Log")) << s.Screen();
  s.Send(PtySession::kEsc);
  ASSERT_TRUE(s.WaitForExit()) << s.Screen();
  EXPECT_EQ(s.ExitCode(), 0);
  EXPECT_FALSE(Wrote(s, "ERROR WITH DBF FILES"));
}

TEST_F(RavletPtyTest, HangUpEndsTheDoorWithinASecond) {
  WriteConfig("ND");
  WriteDropFile();
  WriteLog({"06/01/24"});
  PtySession s(DoorOptions());
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForText("Press the <H> key for help.")) << s.Screen();
  s.HangUp();
  ASSERT_TRUE(s.WaitForExit(1000));
  EXPECT_EQ(s.ExitCode(), 0);
}

// How a door run without a terminal ended: whether it did within a second, its wait
// status and what it wrote on its standard output.
struct OffTerminalRun {
  bool ended_in_time = false;
  int status = 0;
  std::string screen;
};

// Runs the door in the fixture's directory with `input` as its standard input (-1:
// standard input closed) and its standard output in a file; kills it if it still runs
// a second later.
OffTerminalRun RunDoorOffTerminal(const std::filesystem::path& dir, int input) {
  OffTerminalRun run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input >= 0) {
    posix_spawn_file_actions_adddup2(&actions, input, 0);
  } else {
    posix_spawn_file_actions_addclose(&actions, 0);
  }
  const std::string output = (dir / "screen.out").string();
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::string program = RAVLET_BINARY;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << program;
    return run;
  }
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  pollfd ended{pidfd, POLLIN, 0};
  run.ended_in_time = pidfd >= 0 && ::poll(&ended, 1, testing::TimeLimitMs(1000)) == 1;
  if (pidfd >= 0) ::close(pidfd);
  if (!run.ended_in_time) ::kill(pid, SIGKILL);
  ::waitpid(pid, &run.status, 0);
  run.screen = testing::ReadBytes(output);
  return run;
}

TEST_F(RavletPtyTest, SignalsEndADoorWaitingForTheTableLock) {
  // Another node holds the table lock; the door starting up waits for it. A hang-up,
  // SIGTERM or SIGINT ends the wait and the door within a second, the log untouched.
  WriteConfig("N");
  WriteLog({"06/01/24"});
  const std::string table = Path("R7vt.DBF").string();
  const std::string tableBefore = testing::ReadBytes(table);
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) {
    SCOPED_TRACE(sigabbrev_np(sig));
    const int otherNode = testing::HoldLock(table, 4, 4);
    ASSERT_GE(otherNode, 0);
    PtySession s(DoorOptions());
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(testing::AwaitLockWaiter(table)) << s.Screen();
    ::kill(s.pid(), sig);
    EXPECT_TRUE(s.WaitForExit(1000)) << "the door still waited a second after the signal";
    EXPECT_EQ(s.ExitCode(), 0);
    EXPECT_FALSE(s.screen().AltScreen());
    ::close(otherNode);
    EXPECT_FALSE(testing::AnyLockOn(table));
    EXPECT_EQ(testing::ReadBytes(table), tableBefore);
  }
}

TEST_F(RavletPtyTest, EndOfInputEndsTheDoorWithinASecond) {
  // A BBS may hand the door pipes instead of a terminal, or no input at all; when the
  // input ends, so does the door.
  WriteConfig("N");
  WriteLog({"06/01/24"});
  for (bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "standard input closed" : "a pipe nothing is written to");
    int input[2] = {-1, -1};
    if (!closed) {
      ASSERT_EQ(::pipe(input), 0);
      ::close(input[1]);
    }
    OffTerminalRun run = RunDoorOffTerminal(Path(""), input[0]);
    if (input[0] >= 0) ::close(input[0]);
    ASSERT_TRUE(run.ended_in_time) << "the door still ran a second after its input ended";
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    // It did reach the main screen and waited there for a key.
    EXPECT_NE(run.screen.find("Press the <H> key for help."), std::string::npos) << run.screen;
  }
}

}  // namespace
}  // namespace ravlet
