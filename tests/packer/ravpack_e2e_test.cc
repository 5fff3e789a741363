// The real ravpack on a pseudo-terminal: a log written by another dBase library comes
// out packed and readable by a third, and a ravpack killed part-way leaves a log that
// the next run finishes.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "packer/pack_run.h"
#include "storage/locks.h"
#include "tests/packer/pack_fixture.h"
#include "tests/support/lock_probe.h"
#include "tests/support/pty_session.h"
#include "tests/support/run_program.h"

namespace ravlet::packtest {
namespace {

using ravlet::testing::PtySession;

constexpr const char* kPython = "/usr/bin/python3";
const std::string kScript = std::string(PACKER_TEST_SOURCE_DIR) + "/dbf_log.py";

// Runs a program and returns what it wrote on standard output; a failure to start or
// an exit code other than 0 fails the test.
std::string RunAndCapture(const std::vector<std::string>& args) {
  const ravlet::testing::ProgramRun run = ravlet::testing::RunProgram(args);
  EXPECT_EQ(run.exitCode, 0) << args[0] << " " << args[1];
  return run.output;
}

PtySession::Options PackerIn(const std::string& dir) {
  PtySession::Options options;
  options.program = RAVPACK_BINARY;
  options.cwd = dir;
  return options;
}

uint32_t HeaderCount(const std::string& table) { return Get32(table, 4); }

TEST(RavpackEndToEnd, PacksALogWrittenByPythonDbf) {
  ScratchDir dir;
  RunAndCapture({kPython, kScript, "make", dir.path()});
  const std::string before = RunAndCapture({kPython, kScript, "dump", dir.path()});
  ASSERT_NE(before.find("\"deleted\": 21"), std::string::npos) << before.substr(0, 200);

  PtySession session(PackerIn(dir.path()));
  ASSERT_TRUE(session.started()) << session.error();
  ASSERT_TRUE(session.WaitForText("Success! All Data & Memo Fields Packed.")) << session.Screen();
  ASSERT_TRUE(session.WaitForExit()) << session.Screen();
  EXPECT_EQ(session.ExitCode(), 0);

  // Every live record, text included, reads back the same; none of the deleted ones is
  // left. (The last record was deleted: the packed table ends with the end mark after
  // the last kept record, so even a reader that scans to the end of the file sees no
  // deleted record behind the count.)
  const std::string after = RunAndCapture({kPython, kScript, "dump", dir.path()});
  const auto live = [](const std::string& dump) { return dump.substr(dump.find("\"live\"")); };
  EXPECT_EQ(live(after), live(before));
  EXPECT_NE(after.find("\"deleted\": 0,"), std::string::npos) << after.substr(0, 40);
  EXPECT_EQ(HeaderCount(ReadBytes(dir / "R7vt.DBF")), 39u);
  for (const char* left : {"Temp.DBT", "R7vtPack.DBF", "R7vtPack.SWP", "R7vt.BAK"}) {
    EXPECT_FALSE(FileExists(dir / left)) << left;
  }
}

// The packer clears the screen when it starts, and its screen stays in view as it left
// it: the title, the progress line, and the success line or the error box, each in its
// place.
TEST(RavpackEndToEnd, ItsScreenStaysInViewAfterTheEnd) {
  struct Case {
    bool withLog;
    std::vector<std::pair<int, std::string>> rows;  // row and the text it starts with
  } cases[] = {
      {true,
       {{8, " RavletG (DBT) Memo Packer ver 1.09"},
        {9, "Memo packer in progress! ..."},
        {10, "Success! All Data & Memo Fields Packed."}}},
      {false,
       {{8, " RavletG (DBT) Memo Packer ver 1.09"},
        {13, std::string(20, ' ') + " ERROR WITH DBF FILES"},
        {15, std::string(26, ' ') + " Error #  2."},
        {17, std::string(20, ' ') + "Problem Opening DBF's"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.withLog ? "a pack" : "no log");
    ScratchDir dir;
    if (c.withLog) WriteTestLog(dir.path(), {{false, "one", {}}, {true, "two", {}}, {false, "3", {}}});
    PtySession::Options options = PackerIn(dir.path());
    options.shown_before = "$ earlier shell text\r\n$ ravpack\r\n";
    PtySession session(options);
    ASSERT_TRUE(session.started()) << session.error();
    ASSERT_TRUE(session.WaitForExit()) << session.Screen();
    EXPECT_FALSE(session.screen().AltScreen());
    for (const auto& [row, text] : c.rows) {
      EXPECT_EQ(session.Row(row).substr(0, text.size()), text) << session.Screen();
    }
    EXPECT_EQ(session.Screen().find("earlier shell text"), std::string::npos) << session.Screen();
  }
}

// Off a terminal (cron, a pipe) the program draws nothing: one plain line on standard
// output after a pack, on standard error when it did not pack, and the exit status
// tells which.
TEST(RavpackEndToEnd, OffATerminalOneLineAndTheStatusTell) {
  struct Case {
    const char* what;
    bool log;
    bool door;
    std::vector<std::string> options;
    int exitCode;
    std::string output;  // standard output, then standard error
  } cases[] = {
      {"packed", true, false, {}, 0, "ravpack: packed: 2 entries kept, 1 removed\n"},
      {"retention", true, false, {"--keep", "1"}, 0,
       "ravpack: packed: 1 entries kept, 2 removed (1 of them past the retention)\n"},
      {"a door", true, true, {}, 2,
       "ravpack: not packed: a door has the log open; nothing changed\n"},
      {"no log", false, false, {}, 1, "ravpack: failed: Problem Opening DBF's (error 2)\n"},
      {"bad option", true, false, {"--wait", "soon"}, 1,
       "ravpack: --wait takes a number from 0 to 86400, not \"soon\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    if (c.log) WriteTestLog(dir.path(), {{false, "one", {}}, {true, "two", {}}, {false, "3", {}}});
    int door = -1;
    if (c.door) door = ravlet::testing::HoldLock(dir / "R7vt.DBF", kInUseLockOffset, 1);
    std::vector<std::string> args = {RAVPACK_BINARY};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ravlet::testing::ProgramRun run =
        ravlet::testing::RunProgram(args, ravlet::testing::Capture::OutputAndErrors, dir.path());
    if (door >= 0) ::close(door);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.output, c.output);
  }
}

// A door holds the table lock, and the packer waits for it in its open. A hang-up,
// SIGTERM, SIGINT or Ctrl-C typed on its terminal ends the wait and the packer within
// a second, before it has changed anything, and with the failure status: it did not pack.
TEST(RavpackEndToEnd, SignalsAndCtrlCEndTheWaitForTheTableLock) {
  ScratchDir dir;
  WriteTestLog(dir.path(), {{false, "one", {}}, {true, "two", {}}, {false, "3", {}}});
  const std::string table = dir / "R7vt.DBF";
  const std::string tableBefore = ReadBytes(table);
  const std::string memoBefore = ReadBytes(dir / "R7vt.DBT");
  struct Stop {
    const char* name;
    int signal;  // 0: Ctrl-C typed on the terminal
  } stops[] = {{"SIGHUP", SIGHUP}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"Ctrl-C", 0}};
  for (const Stop& stop : stops) {
    SCOPED_TRACE(stop.name);
    const int door = ravlet::testing::HoldLock(table, 4, 4);
    ASSERT_GE(door, 0);
    PtySession session(PackerIn(dir.path()));
    ASSERT_TRUE(session.started()) << session.error();
    ASSERT_TRUE(ravlet::testing::AwaitLockWaiter(table)) << session.Screen();
    if (stop.signal != 0) {
      ::kill(session.pid(), stop.signal);
    } else {
      session.Send(PtySession::CtrlKey('c'));
    }
    EXPECT_TRUE(session.WaitForExit(1000)) << "the packer still waited a second later";
    EXPECT_EQ(session.ExitCode(), 1);
    ::close(door);
    EXPECT_TRUE(ReadBytes(table) == tableBefore);
    EXPECT_TRUE(ReadBytes(dir / "R7vt.DBT") == memoBefore);
    EXPECT_EQ(session.Screen().find("ERROR WITH DBF FILES"), std::string::npos) << session.Screen();
    for (const char* left : {"Temp.DBT", "R7vtPack.DBF", "R7vtPack.SWP"}) {
      EXPECT_FALSE(FileExists(dir / left)) << left;
    }
  }
}

// Waits until the file `name` in the watched directory has had `mask` happen `times`
// times, or the process behind `pidfd` has ended, whichever comes first. True for the
// event. Keeps reading the program's terminal meanwhile so that it never blocks on it.
bool WaitForFileEvent(int inotify, int pidfd, PtySession& session, uint32_t mask,
                      const std::string& name, int times) {
  int seen = 0;
  for (int rounds = 0; rounds < 2000; ++rounds) {  // a deadline of about 100 s
    pollfd fds[2] = {{inotify, POLLIN, 0}, {pidfd, POLLIN, 0}};
    if (poll(fds, 2, 50) < 0) return false;
    if (fds[0].revents & POLLIN) {
      alignas(inotify_event) char buffer[8192];
      ssize_t got = read(inotify, buffer, sizeof buffer);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & mask) != 0 && event->len > 0 && name == event->name && ++seen == times) {
          return true;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    } else if (fds[1].revents & POLLIN) {
      return false;
    }
    session.Drain(0);
  }
  return false;
}

// The real program is killed (SIGKILL) at moments of its pass and swap, as file
// events show them: every time, the next run ends with the packed log and every live
// text as it was.
TEST(RavpackEndToEnd, KilledPartWayThenFinishedByTheNextRun) {
  ScratchDir original;
  WriteGeneratedLog(original.path(), 12000, 5);
  const std::vector<std::string> texts = LiveTexts(original.path());

  // The packed log, from an undisturbed run.
  ScratchDir clean;
  CopyFile(original / "R7vt.DBF", clean / "R7vt.DBF");
  CopyFile(original / "R7vt.DBT", clean / "R7vt.DBT");
  RecordingScreen quiet;
  ASSERT_EQ(RunPacker(PackNames::In(clean.path()), quiet).Result, PackResult::Packed);
  ASSERT_EQ(quiet.successes, 1);
  const std::string packedTable = ReadBytes(clean / "R7vt.DBF");
  const std::string packedMemo = ReadBytes(clean / "R7vt.DBT");

  struct KillPoint {
    uint32_t mask;
    const char* name;
    int times;
  };
  const std::vector<KillPoint> points = {
      {IN_CREATE, "Temp.DBT", 1},     {IN_MODIFY, "Temp.DBT", 2},
      {IN_MODIFY, "Temp.DBT", 8},     {IN_CLOSE_WRITE, "R7vtPack.DBF", 1},
      {IN_CREATE, "R7vtPack.SWP", 1}, {IN_MOVED_TO, "R7vt.DBF", 1},
  };
  ScratchDir dir;
  for (const KillPoint& point : points) {
    SCOPED_TRACE(std::string(point.name) + " event " + std::to_string(point.mask) + " x" +
                 std::to_string(point.times));
    EmptyDirectory(dir.path());
    CopyFile(original / "R7vt.DBF", dir / "R7vt.DBF");
    CopyFile(original / "R7vt.DBT", dir / "R7vt.DBT");
    {
      int inotify = inotify_init1(IN_CLOEXEC);
      ASSERT_GE(inotify, 0);
      ASSERT_GE(inotify_add_watch(inotify, dir.path().c_str(),
                                  IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO),
                0);
      PtySession session(PackerIn(dir.path()));
      ASSERT_TRUE(session.started()) << session.error();
      int pidfd = static_cast<int>(syscall(SYS_pidfd_open, session.pid(), 0));
      ASSERT_GE(pidfd, 0);
      (void)WaitForFileEvent(inotify, pidfd, session, point.mask, point.name, point.times);
      kill(session.pid(), SIGKILL);
      EXPECT_TRUE(session.WaitForExit()) << session.Screen();
      close(pidfd);
      close(inotify);
    }

    PtySession next(PackerIn(dir.path()));
    ASSERT_TRUE(next.started()) << next.error();
    ASSERT_TRUE(next.WaitForExit(20000)) << next.Screen();
    EXPECT_EQ(next.ExitCode(), 0);
    EXPECT_NE(next.Screen().find("Success! All Data & Memo Fields Packed."), std::string::npos)
        << next.Screen();
    EXPECT_TRUE(ReadBytes(dir / "R7vt.DBF") == packedTable);
    EXPECT_TRUE(ReadBytes(dir / "R7vt.DBT") == packedMemo);
    EXPECT_EQ(LiveTexts(dir.path()), texts);
    for (const char* left : {"Temp.DBT", "R7vtPack.DBF", "R7vtPack.SWP"})
      EXPECT_FALSE(FileExists(dir / left)) << left;
  }
}

}  // namespace
}  // namespace ravlet::packtest
