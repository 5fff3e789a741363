// The file seam's tests' fixture: a scratch directory per test. Whole files and
// little-endian numbers come from tests/support.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/file_bytes.h"
#include "tests/support/le_bytes.h"
#include "tests/support/scratch_dir.h"

namespace ravlet::testing {

class OsTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return scratch_ / name; }

  ScratchDir scratch_;
  const std::string dir_ = scratch_.path();
};

}  // namespace ravlet::testing
