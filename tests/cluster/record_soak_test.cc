// The record-operations soak with its nodes on two machines: four processes, two
// through each mount of the shared volume, make random appends, rewrites in place and
// grown, deletes and undeletes on one log at once. The model of what every process did
// and the log checker, in the soak and as the real program through the other mount,
// must agree with the log at the end. A mount that served a read from a stale cache,
// or a lock that did not hold across the machines, shows here as a lost or forked
// version, a torn text or a broken memo chain.
#include "tests/soak/record_soak.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/cluster/shared_dir.h"
#include "tests/soak/soak_expectations.h"
#include "tests/support/run_program.h"

namespace ravlet {
namespace {

using testing::ProgramRun;
using testing::RunProgram;

TEST(RecordSoakAcrossMountsTest, NodesOnBothMachinesAgreeWithTheModel) {
  testing::SharedDir dir;
  ASSERT_TRUE(dir.ready());
  SoakOptions options;
  options.dir = dir.OnA();
  options.nodeDirs = {dir.OnA(), dir.OnB()};  // nodes 0 and 2 on A, 1 and 3 on B
  options.processes = 4;
  options.operationsPerProcess = 150;
  options.seed = 24;
  const SoakResult result = RunRecordSoak(options);

  testing::ExpectSoakAgreed(result);

  const ProgramRun check = RunProgram({RAVCHECK_BINARY, dir.OnB()}, testing::Capture::OutputAndErrors);
  EXPECT_EQ(check.exitCode, 0) << check.output;
}

}  // namespace
}  // namespace ravlet
