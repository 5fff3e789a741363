// The program as cron runs it: which log, the exit statuses, one line, and the same
// line in the activity log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/log_pair.h"
#include "storage/log_session.h"
#include "tests/support/file_bytes.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tools/mklog/log_writer.h"

namespace ravlet {
namespace {

using testing::NamesIn;
using testing::ReadBytes;
using testing::RunProgram;
using testing::ScratchDir;
using testing::WriteBytes;

// A log of 40 entries in log/ and an empty dest/ beside it.
class RavbackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(logDir());
    std::filesystem::create_directory(destDir());
    ASSERT_EQ(WriteLog(logDir(), LogWriterOptions{.Records = 40, .DeletedEvery = 7, .Seed = 7}), 0);
  }
  std::string logDir() const { return root_ / "log"; }
  std::string destDir() const { return root_ / "dest"; }
  LogFiles files() const { return LogFilesIn(logDir() + "/"); }

  ScratchDir root_;
};

// The program as cron runs it: which log, the exit statuses, one line.
TEST_F(RavbackupTest, ProgramStatusesAndLines) {
  // A configuration whose data path (line 2) leads to the log from its directory.
  std::string config = ReadBytes(std::string(RAVLET_SOURCE_DIR) + "/scripts/demo-files/R7vt.CFG");
  const std::size_t line2 = config.find("\r\n") + 2;
  config.insert(line2, "log/");
  WriteBytes(root_ / "R7vt.CFG", config);
  // The example settings the package installs beside it, read at start.
  WriteBytes(root_ / "ravlet.conf",
             ReadBytes(std::string(RAVLET_SOURCE_DIR) + "/config/examples/ravlet.conf"));
  const std::string marker = SwapMarkerName(files().Table);

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string lineStart;
  };
  const std::vector<Case> cases = {
      {"directory", {logDir(), destDir()}, 0, "ravbackup: copied "},
      {"configuration", {"-C", "R7vt.CFG", "dest"}, 0, "ravbackup: copied log/R7vt.DBF"},
      {"current directory", {"../dest"}, 0, "ravbackup: copied "},
      {"no destination", {}, 1, "ravbackup: no destination"},
      {"unknown option", {"-x", destDir()}, 1, "ravbackup: unknown option -x"},
      {"pack unfinished", {logDir(), destDir()}, 2, "ravbackup: refused: a pack of "},
      {"destination missing", {logDir(), root_ / "none"}, 1, "ravbackup: failed: cannot use "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(destDir());
    std::filesystem::create_directory(destDir());
    if (c.status == 2) WriteBytes(marker, "");
    std::vector<std::string> args = {RAVBACKUP_BINARY};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string cwd = std::string(c.name) == "current directory" ? logDir() : root_.path();
    const testing::ProgramRun run = RunProgram(args, testing::Capture::OutputAndErrors, cwd);
    EXPECT_EQ(run.exitCode, c.status) << run.output;
    EXPECT_EQ(run.output.rfind(c.lineStart, 0), 0u) << run.output;
    if (c.status == 0) {
      EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
      const testing::ProgramRun check = RunProgram({RAVCHECK_BINARY, destDir()});
      EXPECT_EQ(check.exitCode, 0) << check.output;
    } else {
      EXPECT_TRUE(NamesIn(destDir()).empty());
    }
    std::filesystem::remove(marker);
  }
}

// The activity log, read back from a syslog daemon of the test's own: a copy and a
// refusal each give one line at the facility of ravlet.conf.
TEST_F(RavbackupTest, ActivityLogLines) {
  std::string config = ReadBytes(std::string(RAVLET_SOURCE_DIR) + "/scripts/demo-files/R7vt.CFG");
  config.insert(config.find("\r\n") + 2, "log/");
  WriteBytes(root_ / "R7vt.CFG", config);
  WriteBytes(root_ / "ravlet.conf", "[log]\nfacility = daemon\n");
  WriteBytes(root_ / "input", "");
  for (const bool refused : {false, true}) {
    if (refused) WriteBytes(SwapMarkerName(files().Table), "");
    const testing::ProgramRun run = RunProgram(
        {TESTS_SUPPORT_DIR "/private-syslog", root_ / "syslog", root_ / "input",
         RAVBACKUP_BINARY, "-C", "R7vt.CFG", "dest"},
        testing::Capture::OutputAndErrors, root_.path());
    if (run.exitCode == 77) GTEST_SKIP() << run.output;
    EXPECT_EQ(run.exitCode, refused ? 2 : 0) << run.output;
  }
  const std::string lines = ReadBytes(root_ / "syslog");  // both runs' lines
  // Both lines at the facility of ravlet.conf, as information (a refusal is no error).
  std::size_t infoLines = 0;
  for (std::size_t at = lines.find("daemon.info ravbackup["); at != std::string::npos;
       at = lines.find("daemon.info ravbackup[", at + 1)) {
    ++infoLines;
  }
  EXPECT_EQ(infoLines, 2u) << lines;
  EXPECT_NE(lines.find(" copied log/R7vt.DBF (40 records) and log/R7vt.DBT to dest\n"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find(" refused: a pack of log/R7vt.DBF was left unfinished (run ravpack)\n"),
            std::string::npos)
      << lines;
}

}  // namespace
}  // namespace ravlet
