// Two machines changing one log at once, one process through each mount, every change
// under the locks: a read made after taking a lock must see what the other machine
// wrote before it let go, or changes are lost. A mount that serves reads from a cache
// of its own loses increments here and writes entries over each other.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "storage/status.h"
#include "tests/cluster/log_reader.h"
#include "tests/cluster/log_worker.h"
#include "tests/cluster/shared_dir.h"
#include "tests/support/run_program.h"
#include "tools/mklog/log_writer.h"

namespace ravlet {
namespace {

using testing::ReadBackLog;
using testing::ProgramRun;
using testing::RunProgram;

// Runs one log_worker per mount at the same time, `args` after the directory, and
// waits for both; each must end with 0.
void RunOnBothMounts(const testing::SharedDir& dir, const std::string& mode,
                     const std::vector<std::string>& argsA, const std::vector<std::string>& argsB) {
  ProgramRun runs[2];
  std::vector<std::string> commands[2] = {{LOG_WORKER_BINARY, mode, dir.OnA()},
                                          {LOG_WORKER_BINARY, mode, dir.OnB()}};
  commands[0].insert(commands[0].end(), argsA.begin(), argsA.end());
  commands[1].insert(commands[1].end(), argsB.begin(), argsB.end());
  std::thread other([&] { runs[1] = RunProgram(commands[1], testing::Capture::OutputAndErrors); });
  runs[0] = RunProgram(commands[0], testing::Capture::OutputAndErrors);
  other.join();
  EXPECT_EQ(runs[0].exitCode, 0) << "mount A: " << runs[0].output;
  EXPECT_EQ(runs[1].exitCode, 0) << "mount B: " << runs[1].output;
}

TEST(SharedLogTest, LockedIncrementsFromBothMachinesAreNeverLost) {
  constexpr int kEach = 300;
  testing::SharedDir dir;
  ASSERT_TRUE(dir.ready());
  // One record: its FN01 is the counter, 1 to start with.
  ASSERT_EQ(WriteLog(dir.OnA(), {.Records = 1}), kOk);

  RunOnBothMounts(dir, "increment", {std::to_string(kEach)}, {std::to_string(kEach)});

  ReadBackLog log(dir.OnB());
  ASSERT_TRUE(log.Ok());
  log.Read(1);
  EXPECT_EQ(std::stoi(log.Field("FN01")), 1 + 2 * kEach);
}

TEST(SharedLogTest, EntriesAddedFromBothMachinesAreAllThere) {
  constexpr int kEach = 60;
  testing::SharedDir dir;
  ASSERT_TRUE(dir.ready());
  ASSERT_EQ(WriteLog(dir.OnA(), {}), kOk);

  RunOnBothMounts(dir, "add", {std::to_string(kEach), "west"}, {std::to_string(kEach), "east"});

  const ProgramRun check = RunProgram({RAVCHECK_BINARY, dir.OnA()});
  EXPECT_EQ(check.exitCode, 0) << check.output;

  // Every entry once, numbered by its place, with the text its worker wrote.
  ReadBackLog log(dir.OnB());
  ASSERT_TRUE(log.Ok());
  ASSERT_EQ(log.Count(), 2 * kEach);
  std::set<std::pair<std::string, int>> seen;
  for (int32_t n = 1; n <= log.Count(); ++n) {
    SCOPED_TRACE("record " + std::to_string(n));
    log.Read(n);
    const std::string tag = log.Field("FN03");
    const int index = std::stoi("0" + log.Field("FN04"));
    EXPECT_EQ(std::stoi(log.Field("FN01")), n);
    EXPECT_TRUE(seen.emplace(tag, index).second) << tag << " " << index << " twice";
    EXPECT_EQ(log.Text(), testing::WorkerText(tag, index));
  }
  for (const char* tag : {"west", "east"}) {
    for (int i = 0; i < kEach; ++i) EXPECT_TRUE(seen.contains({tag, i})) << tag << " " << i << " lost";
  }
}

}  // namespace
}  // namespace ravlet
