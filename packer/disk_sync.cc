// The packer's direct system calls for durability; see disk_sync.h.
#include "packer/disk_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "storage/file_io.h"
#include "storage/status.h"

namespace ravlet {

namespace {

uint16_t SyncPath(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return StatusFromErrno(errno);
  uint16_t status = kOk;
  if (::fsync(fd) != 0) status = StatusFromErrno(errno);
  ::close(fd);
  return status;
}

class PosixSync final : public DiskSync {
 public:
  uint16_t SyncFile(const std::string& name) override {
    return SyncPath(ResolveFileName(name), O_RDONLY);
  }
  uint16_t SyncDirectory(const std::string& directory) override {
    return SyncPath(directory.empty() ? std::string(".") : directory, O_RDONLY | O_DIRECTORY);
  }
};

DiskSync* current_sync = nullptr;

}  // namespace

DiskSync& PosixDiskSync() {
  static PosixSync sync;
  return sync;
}

DiskSync& CurrentDiskSync() { return current_sync != nullptr ? *current_sync : PosixDiskSync(); }

ScopedDiskSync::ScopedDiskSync(DiskSync& replacement) : previous_(current_sync) {
  current_sync = &replacement;
}

ScopedDiskSync::~ScopedDiskSync() { current_sync = previous_; }

void CopyPermissions(const std::string& from, const std::string& to) {
  struct stat info {};
  if (::stat(ResolveFileName(from).c_str(), &info) != 0) return;
  (void)::chmod(ResolveFileName(to).c_str(), info.st_mode & 0777);
}

}  // namespace ravlet
