// What every test of the record-operations soak expects of its result: no fault, and
// every kind of change made at least once, so that the agreement with the model covers
// them all.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/soak/record_soak.h"

namespace ravlet::testing {

inline void ExpectSoakAgreed(const SoakResult& result) {
  std::string faults;
  for (const std::string& fault : result.faults) faults += fault + "\n";
  EXPECT_TRUE(result.faults.empty()) << faults;

  const SoakFigures& f = result.figures;
  EXPECT_GT(f.appends, 0);
  EXPECT_GT(f.fittingSaves, 0);
  EXPECT_GT(f.longerSaves, 0);
  EXPECT_GT(f.deletes, 0);
  EXPECT_GT(f.undeletes, 0);
  EXPECT_EQ(f.records, f.appends);
}

}  // namespace ravlet::testing
