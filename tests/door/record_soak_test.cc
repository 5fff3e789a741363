// The short form of the record-operations soak: four processes on one log in
// NetworkMode, each making 4000 random appends, rewrites in place and grown, deletes
// and undeletes through the door's record operations. The log checker and the model
// of what every process did must agree with the log at the end. (The long form is
// bench/door/record_soak.)
#include "tests/soak/record_soak.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace ravlet {
namespace {

TEST(RecordSoakTest, FourNodesAgreeWithTheModel) {
  SoakOptions options;
  options.dir = (std::filesystem::temp_directory_path() /
                 ("ravlet-soak-test-" + std::to_string(getpid()))).string();
  options.processes = 4;
  options.operationsPerProcess = 4000;
  options.seed = 15;
  const SoakResult result = RunRecordSoak(options);
  std::filesystem::remove_all(options.dir);

  std::string faults;
  for (const std::string& fault : result.faults) faults += fault + "\n";
  EXPECT_TRUE(result.faults.empty()) << faults;

  // Every kind of change took place, so the agreement covers them all.
  const SoakFigures& f = result.figures;
  EXPECT_GT(f.appends, 0);
  EXPECT_GT(f.fittingSaves, 0);
  EXPECT_GT(f.longerSaves, 0);
  EXPECT_GT(f.deletes, 0);
  EXPECT_GT(f.undeletes, 0);
  EXPECT_EQ(f.records, f.appends);
}

}  // namespace
}  // namespace ravlet
