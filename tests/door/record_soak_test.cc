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

#include "tests/soak/soak_expectations.h"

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

  testing::ExpectSoakAgreed(result);
}

}  // namespace
}  // namespace ravlet
