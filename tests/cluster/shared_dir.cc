// A directory on the shared volume (see shared_dir.h).
#include "tests/cluster/shared_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <system_error>

namespace ravlet::testing {

SharedDir::SharedDir() {
  const char* a = std::getenv("CLUSTER_MOUNT_A");
  const char* b = std::getenv("CLUSTER_MOUNT_B");
  if (a == nullptr || b == nullptr || *a == '\0' || *b == '\0') {
    ADD_FAILURE() << "CLUSTER_MOUNT_A and CLUSTER_MOUNT_B are not set: these tests run "
                     "through tests/cluster/gluster-env run";
    return;
  }
  std::string pattern = std::string(a) + "/test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a directory from " << pattern;
    return;
  }
  a_ = a;
  b_ = b;
  name_ = std::filesystem::path(pattern).filename().string();
  if (!std::filesystem::is_directory(OnB())) {
    ADD_FAILURE() << OnA() << " is not seen through the other mount as " << OnB();
  }
}

SharedDir::~SharedDir() {
  if (name_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(OnA(), ignored);
}

}  // namespace ravlet::testing
