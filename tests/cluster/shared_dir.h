// A fresh directory on the shared volume for one test, seen through both mounts that
// tests/cluster/gluster-env makes of it: the same files through mount A and mount B,
// as two machines see one shared disk. The mounts are named by CLUSTER_MOUNT_A and
// CLUSTER_MOUNT_B; without them the test fails, as the tests of this folder run only
// under gluster-env. The directory goes with everything in it when the object goes.
//
//   SharedDir dir;
//   DbfOpen(dir.OnA("R7vt.DBF"), kShareNetwork, a);   // "machine" A
//   DbfOpen(dir.OnB("R7vt.DBF"), kShareNetwork, b);   // "machine" B, the same file
#pragma once

#include <string>

namespace ravlet::testing {

class SharedDir {
 public:
  // A directory that cannot be made fails the test; the paths are then empty.
  SharedDir();
  ~SharedDir();
  SharedDir(const SharedDir&) = delete;
  SharedDir& operator=(const SharedDir&) = delete;

  bool ready() const { return !name_.empty(); }
  // The path of `name` in the directory through mount A or B; for an empty name the
  // directory itself, with a trailing slash (as a data path of R7vt.CFG ends).
  std::string OnA(const std::string& name = "") const { return a_ + "/" + name_ + "/" + name; }
  std::string OnB(const std::string& name = "") const { return b_ + "/" + name_ + "/" + name; }

 private:
  std::string a_, b_;  // the mount points
  std::string name_;   // the directory's name in the volume's root
};

}  // namespace ravlet::testing
