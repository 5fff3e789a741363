// The storage tests' fixture: a scratch directory per test and the engine's settings
// put back afterwards. Whole files, little-endian numbers and table images come from
// tests/support.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "storage/settings.h"
#include "tests/support/file_bytes.h"
#include "tests/support/le_bytes.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/table_image.h"

namespace ravlet::testing {

// A scratch directory per test, removed afterwards; restores the engine settings.
class StorageTest : public ::testing::Test {
 protected:
  void TearDown() override {
    CacheRecords = 0;
    CacheBytes = 0;
    RefillStrategy = 0;
    WriteThrough = true;
    MemoMaxLength = 8192;
  }
  std::string Path(const std::string& name) const { return scratch_ / name; }

  ScratchDir scratch_;
  const std::string dir_ = scratch_.path();
};

}  // namespace ravlet::testing
