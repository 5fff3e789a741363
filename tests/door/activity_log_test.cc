// The activity log as a syslog daemon receives it: the door and ravpack run with a
// private rsyslogd (tests/support/private-syslog), and the lines it wrote are read back.
// Where the machine cannot run one (not root, no mount namespace), the tests are
// skipped with the reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/call_log.h"
#include "tests/door/door_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/run_program.h"

namespace ravlet {
namespace {

constexpr int kCannotRunHere = 77;

class ActivityLogTest : public DoorFixture {
 protected:
  // Runs `command` in the scratch directory with `keys` as its input, under the
  // private syslog daemon, and keeps the lines of `program` that the daemon wrote
  // (without the daemon's own). Returns false when the machine cannot run the daemon;
  // the test is then to be skipped with `skipReason`.
  bool RunLogged(const std::vector<std::string>& command, const std::string& keys,
                 const std::string& program) {
    WriteFile("keys", keys);
    std::vector<std::string> args = {TESTS_SUPPORT_DIR "/private-syslog", Path("syslog").string(),
                                     Path("keys").string(), "/usr/bin/env", "-u", "NETNAME",
                                     "-u", "RVKEY", "RAVLET_VIRTUAL_PAUSE=1"};
    args.insert(args.end(), command.begin(), command.end());
    run = testing::RunProgram(args, testing::Capture::OutputAndErrors, Path("").string());
    if (run.exitCode == kCannotRunHere) {
      skipReason = run.output;
      return false;
    }
    lines.clear();
    const std::string text = testing::ReadBytes(Path("syslog").string());
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      const std::string line = text.substr(at, end - at);
      if (line.find(" " + program + "[") != std::string::npos) lines.push_back(line);
      at = end + 1;
    }
    return true;
  }

  // The line of `program` with `message`, as "<facility>.<severity> <program>[<pid>]:
  // <message>", or "" with the lines in the failure message.
  ::testing::AssertionResult Logged(const std::string& prefix, const std::string& message) {
    for (const std::string& line : lines) {
      if (line.starts_with(prefix) && line.find("]: ") != std::string::npos &&
          line.ends_with(message)) {
        return ::testing::AssertionSuccess();
      }
    }
    std::string all;
    for (const std::string& line : lines) all += "\n  " + line;
    return ::testing::AssertionFailure() << "no \"" << prefix << " ...: " << message
                                         << "\" among:" << all << "\n" << run.output;
  }

  testing::ProgramRun run;
  std::vector<std::string> lines;
  std::string skipReason;
};

TEST_F(ActivityLogTest, ACallIsLoggedFromStartToEndWithoutThePassword) {
  WriteConfig("D");
  WriteLog();
  WriteDropFile();
  WriteFile("ravlet.conf", "[log]\nfacility = local3\n");
  // An entry added with Ctrl-Enter (a lone LF), then the end of input: a hang-up.
  if (!RunLogged({RAVLET_BINARY, "-N", "4"}, "Ahello there\n", "ravlet")) {
    GTEST_SKIP() << skipReason;
  }
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(Logged("local3.info ravlet[",
                     "start: node 4, caller \"JOHN DOE\", BBS caller (drop file DOOR.SYS), "
                     "terminal"));
  EXPECT_TRUE(Logged("local3.info ravlet[", "added entry 00001 by \"JOHN DOE\""));
  EXPECT_TRUE(Logged("local3.info ravlet[", "end: hang-up"));
  EXPECT_EQ(lines.size(), 3u);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find(caller_password), std::string::npos) << line;
    EXPECT_EQ(line.find("[-]"), std::string::npos) << "no process id: " << line;
  }
}

TEST_F(ActivityLogTest, AStorageErrorNamesTheFilesItConcerns) {
  WriteConfig("");
  WriteLog();
  std::filesystem::remove(Path("R7vt.DBT"));
  if (!RunLogged({RAVLET_BINARY}, "", "ravlet")) GTEST_SKIP() << skipReason;
  EXPECT_TRUE(Logged("user.err ravlet[",
                     "storage error 2 (No such file or directory): Problem Opening DBF's; "
                     "files R7vt.DBF, R7vt.DBT"));
  EXPECT_TRUE(Logged("user.err ravlet[", "end: error, status 2"));
}

TEST_F(ActivityLogTest, RavpackSaysWhatItPacked) {
  WriteConfig("");
  WriteLog({"06/01/24", "*06/02/24", "06/03/24"});
  WriteFile("ravlet.conf", "[log]\nfacility = daemon\n");
  if (!RunLogged({RAVPACK_BINARY}, "", "ravpack")) GTEST_SKIP() << skipReason;
  EXPECT_TRUE(Logged("daemon.info ravpack[", "packed R7vt.DBF: 2 entries kept, 1 removed"));
}

TEST_F(ActivityLogTest, AFaultInTheSettingsStopsTheStartBeforeTheTerminal) {
  WriteConfig("");
  WriteLog();
  WriteFile("ravlet.conf", "[log]\nfacility = kernel\n");
  if (!RunLogged({RAVLET_BINARY}, "", "ravlet")) GTEST_SKIP() << skipReason;
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output,
            "ravlet: ravlet.conf:2: \"facility\" in [log]: \"kernel\" is not user, daemon or "
            "local0 to local7\n");
  EXPECT_TRUE(Logged("user.err ravlet[", "ravlet.conf:2: \"facility\" in [log]: \"kernel\" is "
                                          "not user, daemon or local0 to local7"));
}

TEST(CallLog, LinesNameTheCodeOfAStorageErrorAndTheCauseOfTheEnd) {
  EXPECT_EQ(StorageErrorLine(5, " Can`t Write ", "/l/R7vt.DBF", "/l/R7vt.DBT"),
            "storage error 5 (Permission denied): Can`t Write; files /l/R7vt.DBF, /l/R7vt.DBT");
  // The engine's own codes have no system error to name.
  EXPECT_EQ(StorageErrorLine(540, "No locks", "", ""), "storage error 540: No locks");
  EXPECT_EQ(CallEndLine(CallEnd::TimeUp), "end: time up");
  EXPECT_EQ(CallEndLine(CallEnd::Error, 13), "end: error, status 13");
}

}  // namespace
}  // namespace ravlet
