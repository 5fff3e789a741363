// Locks held and lock waits seen through /proc (see lock_probe.h).
#include "tests/support/lock_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace ravlet::testing {

bool LockWaiterOn(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // A line reads "1: -> OFDLCK ADVISORY WRITE -1 fe:00:<inode> 4 7" for a waiter.
  const std::string tag = ":" + std::to_string(st.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find(tag) != std::string::npos) return true;
  }
  return false;
}

bool AnyLockOn(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  const std::string tag = ":" + std::to_string(st.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find(tag) != std::string::npos) return true;
  }
  return false;
}

bool AwaitLockWaiter(const std::string& path, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (LockWaiterOn(path)) return true;
    std::this_thread::yield();
  }
  return false;
}

bool InWaitingLockCall(pid_t tid) {
  // "<call number> <argument 1> <argument 2> ...", the arguments in hex; "running"
  // or "-1 ..." outside a system call.
  std::ifstream call("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  std::string fd, command;
  if (!(call >> number >> fd >> command)) return false;
  return number == SYS_fcntl && std::stol(command, nullptr, 16) == F_OFD_SETLKW;
}

int HoldLock(const std::string& path, long offset, long length) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace ravlet::testing
