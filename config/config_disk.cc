// The file system under the configuration library: whole-file reads and replacing
// writes with the system calls, the DOS error codes, and the fatal I/O error report.
#include "config/config_disk.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "screenkit/kit.h"
#include "storage/status.h"

namespace ravlet {

namespace {

class PosixDisk final : public ConfigDisk {
 public:
  DiskFailure ReadWhole(const std::string& path, std::string& bytes, int& error) override {
    bytes.clear();
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      error = errno;
      return DiskFailure::Open;
    }
    DiskFailure result = ReadOpened(fd, bytes, error);
    close(fd);
    return result;
  }

  int ReplaceWhole(const std::string& name, std::string_view bytes) override {
    // A symbolic link stays a link: the file it points to is the one replaced.
    std::string path = name;
    struct stat link;
    if (lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      std::error_code error;
      std::filesystem::path target = std::filesystem::weakly_canonical(name, error);
      if (error) return error.value();
      path = target.string();
    }
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return errno;
    int error = 0;
    // The new file gets the old one's permissions, or those of a newly created file.
    struct stat old;
    mode_t mode = stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : NewFileMode();
    if (fchmod(fd, mode) != 0) error = errno;
    for (std::size_t done = 0; error == 0 && done < bytes.size();) {
      ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) error = n < 0 ? errno : EIO;
      else done += static_cast<std::size_t>(n);
    }
    if (error == 0 && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) unlink(temp.c_str());
    return error;
  }

 private:
  static DiskFailure ReadOpened(int fd, std::string& bytes, int& error) {
    // Never the file's own size: a huge (or sparse) file costs no more than the bound.
    bytes.resize(kReadWholeLimit);
    std::size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = errno;
        bytes.clear();
        return DiskFailure::Read;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return DiskFailure::None;
  }

  static mode_t NewFileMode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
  }
};

}  // namespace

ConfigDisk& PosixConfigDisk() {
  static PosixDisk disk;
  return disk;
}

void ExitOnFatalIoError(std::string_view fileName, std::string_view action, int error) {
  StopTerminal();
  std::fprintf(stderr, "%s: fatal I/O error %.*s %.*s: %s (DOS error %u)\n",
               program_invocation_short_name, static_cast<int>(action.size()), action.data(),
               static_cast<int>(fileName.size()), fileName.data(), std::strerror(error),
               unsigned{StatusFromErrno(error)});
  std::exit(kFatalIoExitCode);
}

}  // namespace ravlet
