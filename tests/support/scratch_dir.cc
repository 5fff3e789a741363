// Scratch directories for tests (see scratch_dir.h).
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace ravlet::testing {

ScratchDir::ScratchDir() {
  std::error_code error;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  // If temp_directory_path fails, /tmp is used. mkdtemp replaces the XXXXXX in place, so pattern
  // becomes the path of the new directory.
  std::string pattern = (error ? std::string("/tmp") : temp.string()) + "/ravlet-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a scratch directory from " << pattern;
    return;
  }
  // Set only on success, so the destructor removes nothing when no directory was made.
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> NamesIn(const std::string& dir) {
  std::vector<std::string> names;
  // Without an error_code the iterator throws if `dir` cannot be read. The names are sorted
  // because the order of iteration is unspecified.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace ravlet::testing
