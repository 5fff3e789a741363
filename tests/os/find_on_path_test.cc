// FindOnPath: as named, beside the program, then along PATH.
#include "os/find_on_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/file_bytes.h"
#include "tests/support/scratch_dir.h"

namespace ravlet {
namespace {

namespace fs = std::filesystem;

class FindOnPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "cwd");
    fs::create_directories(root_ / "p1");
    fs::create_directories(root_ / "p2");
    oldCwd_ = fs::current_path();
    fs::current_path(root_ / "cwd");
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    setenv("PATH", ((root_ / "p1").string() + "::" + (root_ / "p2").string()).c_str(), 1);
  }
  void TearDown() override {
    fs::current_path(oldCwd_);
    setenv("PATH", oldPath_.c_str(), 1);
  }
  void Touch(const fs::path& p) { testing::WriteBytes(p, "x"); }

  testing::ScratchDir scratch_;
  fs::path root_ = scratch_.path();
  fs::path oldCwd_;
  std::string oldPath_;
};

TEST_F(FindOnPathTest, CurrentDirectoryThenPathInOrder) {
  std::string found = "unchanged";
  EXPECT_FALSE(FindOnPath("R7vt.CFG", found));
  EXPECT_EQ(found, "unchanged");

  Touch(root_ / "p2" / "R7vt.CFG");
  ASSERT_TRUE(FindOnPath("R7vt.CFG", found));
  EXPECT_EQ(found, (root_ / "p2" / "R7vt.CFG").string());

  Touch(root_ / "p1" / "R7vt.CFG");
  ASSERT_TRUE(FindOnPath("R7vt.CFG", found));
  EXPECT_EQ(found, (root_ / "p1" / "R7vt.CFG").string());

  Touch(root_ / "cwd" / "R7vt.CFG");
  ASSERT_TRUE(FindOnPath("R7vt.CFG", found));
  EXPECT_EQ(found, "R7vt.CFG");
}

TEST_F(FindOnPathTest, DirectoriesDoNotCountAndPathsAreNotSearched) {
  fs::create_directories(root_ / "p1" / "R7vt.CFG");
  std::string found;
  EXPECT_FALSE(FindOnPath("R7vt.CFG", found));
  Touch(root_ / "p2" / "x.cfg");
  EXPECT_FALSE(FindOnPath("sub/x.cfg", found));
}

TEST_F(FindOnPathTest, TheProgramsOwnDirectoryComesBeforePath) {
  // The test program's directory holds the test program itself.
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  fs::path self(std::string(exe, static_cast<size_t>(n)));
  Touch(root_ / "p1" / self.filename());
  std::string found;
  ASSERT_TRUE(FindOnPath(self.filename().string(), found));
  EXPECT_EQ(found, self.string());
}

}  // namespace
}  // namespace ravlet
