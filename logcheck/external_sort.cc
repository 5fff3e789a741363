#include "logcheck/external_sort.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace ravlet {

ScratchFile::~ScratchFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::string ScratchFile::ScratchDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

int ScratchFile::Create() {
  const std::string directory = ScratchDirectory();
  fd_ = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0) return 0;
  // A file system without unnamed files: a named one, unlinked at once.
  std::string pattern = directory + "/ravcheck.XXXXXX";
  fd_ = ::mkstemp(pattern.data());
  if (fd_ < 0) return errno;
  ::unlink(pattern.c_str());
  return 0;
}

namespace {

// Moves `size` bytes between `fd` and `bytes` at `offset`, going on after a short
// transfer.
int Transfer(int fd, int64_t offset, char* bytes, size_t size, bool write) {
  for (size_t done = 0; done < size;) {
    const off_t at = static_cast<off_t>(offset + static_cast<int64_t>(done));
    const ssize_t n = write ? ::pwrite(fd, bytes + done, size - done, at)
                            : ::pread(fd, bytes + done, size - done, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return write ? ENOSPC : EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

int ScratchFile::WriteAt(int64_t offset, const void* bytes, size_t size) {
  return Transfer(fd_, offset, static_cast<char*>(const_cast<void*>(bytes)), size, true);
}

int ScratchFile::ReadAt(int64_t offset, void* bytes, size_t size) {
  return Transfer(fd_, offset, static_cast<char*>(bytes), size, false);
}

}  // namespace ravlet
