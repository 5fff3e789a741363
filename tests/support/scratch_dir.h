// A scratch directory for one test: made empty under the temporary directory (TMPDIR,
// else /tmp) and removed with everything in it when the ScratchDir goes.
//
//   ScratchDir dir;
//   WriteBytes(dir / "R7vt.DBF", ...);
#pragma once

#include <string>
#include <vector>

namespace ravlet::testing {

class ScratchDir {
 public:
  // A directory that cannot be made fails the test; path() is then empty.
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` inside the directory.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The names of the entries of directory `dir`, sorted.
std::vector<std::string> NamesIn(const std::string& dir);

}  // namespace ravlet::testing
