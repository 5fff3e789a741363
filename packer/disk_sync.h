// Writing files and directories out to the disk, and carrying permissions over to a
// file that replaces another.
//
// The file seam (storage/file_io.h) covers reading and writing; these calls make the
// packer's swap survive a crash of the machine as well as of the program: a renamed
// file is on the disk with all its bytes before its new name is. They are a seam of
// their own, so that tests can watch their order or skip the cost of real syncs.
#pragma once

#include <cstdint>
#include <string>

namespace ravlet {

class DiskSync {
 public:
  virtual ~DiskSync() = default;

  // Writes the file's data and size out to the disk (its name resolved as for an
  // open). Returns 0 or the file's status.
  [[nodiscard]] virtual uint16_t SyncFile(const std::string& name) = 0;

  // Writes the directory's entries out to the disk, so that created, renamed and
  // deleted names last.
  [[nodiscard]] virtual uint16_t SyncDirectory(const std::string& directory) = 0;
};

// The real one: fsync.
DiskSync& PosixDiskSync();

// PosixDiskSync() unless a ScopedDiskSync is alive.
DiskSync& CurrentDiskSync();

// Puts another DiskSync in place for the lifetime of this object (tests).
class ScopedDiskSync {
 public:
  explicit ScopedDiskSync(DiskSync& replacement);
  ~ScopedDiskSync();
  ScopedDiskSync(const ScopedDiskSync&) = delete;
  ScopedDiskSync& operator=(const ScopedDiskSync&) = delete;

 private:
  DiskSync* previous_;
};

// Gives `to` the permission bits of `from` (names resolved as for an open), so that a
// file that replaces another lets the same users in. Failures are ignored: the
// permissions of a new file are at worst a nuisance, never a danger to the data.
void CopyPermissions(const std::string& from, const std::string& to);

}  // namespace ravlet
