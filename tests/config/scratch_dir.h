// A scratch directory that a test works in: created empty, made the current directory,
// and removed with the old current directory and PATH put back at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/file_bytes.h"
#include "tests/support/scratch_dir.h"

namespace ravlet {

class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldCwd_ = std::filesystem::current_path();
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    std::filesystem::current_path(dir_);
  }

  void TearDown() override {
    std::filesystem::current_path(oldCwd_);
    setenv("PATH", oldPath_.c_str(), 1);
  }

  static void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    testing::WriteBytes(path, bytes);
  }
  static std::string ReadFile(const std::filesystem::path& path) {
    return testing::ReadBytes(path);
  }

  const std::filesystem::path& dir() const { return dir_; }

 private:
  testing::ScratchDir scratch_;
  std::filesystem::path oldCwd_;
  std::string oldPath_;
  std::filesystem::path dir_ = scratch_.path();
};

}  // namespace ravlet
