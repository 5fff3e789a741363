// The POSIX side of the file seam: pread/pwrite on descriptors opened read/write, and
// open-file-description locks (F_OFD_SETLK, F_OFD_SETLKW), which belong to the open
// file rather than the process, as DOS locks belong to the handle.
#include "storage/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "storage/status.h"

namespace ravlet {

namespace {

class PosixFile final : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  uint16_t ReadAt(int64_t offset, std::span<char> out, size_t* got) override {
    *got = 0;
    if (fd_ < 0) return kFileNotOpen;
    if (offset < 0) return StatusFromErrno(EINVAL);
    while (*got < out.size()) {
      ssize_t n = ::pread(fd_, out.data() + *got, out.size() - *got,
                          static_cast<off_t>(offset + static_cast<int64_t>(*got)));
      if (n < 0) {
        if (errno == EINTR) continue;
        return StatusFromErrno(errno);
      }
      if (n == 0) break;
      *got += static_cast<size_t>(n);
    }
    return kOk;
  }

  uint16_t WriteAt(int64_t offset, std::span<const char> data) override {
    if (fd_ < 0) return kFileNotOpen;
    if (offset < 0) return StatusFromErrno(EINVAL);
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done,
                           static_cast<off_t>(offset + static_cast<int64_t>(done)));
      if (n < 0) {
        if (errno == EINTR) continue;
        return StatusFromErrno(errno);
      }
      if (n == 0) return kWriteFault;
      done += static_cast<size_t>(n);
    }
    return kOk;
  }

  uint16_t Truncate(int64_t length) override {
    if (fd_ < 0) return kFileNotOpen;
    if (length < 0) return StatusFromErrno(EINVAL);
    return ::ftruncate(fd_, static_cast<off_t>(length)) == 0 ? kOk : StatusFromErrno(errno);
  }

  uint16_t Size(int64_t* length) override {
    *length = 0;
    if (fd_ < 0) return kFileNotOpen;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return StatusFromErrno(errno);
    *length = st.st_size;
    return kOk;
  }

  uint16_t Lock(int64_t offset, int64_t length, bool wait) override {
    return SetLock(F_WRLCK, offset, length, wait);
  }

  uint16_t Unlock(int64_t offset, int64_t length) override {
    return SetLock(F_UNLCK, offset, length, false);
  }

  uint16_t Close() override {
    if (fd_ < 0) return kFileNotOpen;
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? kOk : StatusFromErrno(errno);
  }

 private:
  uint16_t SetLock(short type, int64_t offset, int64_t length, bool wait) {
    if (fd_ < 0) return kFileNotOpen;
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0;  // required for open-file-description locks
    for (;;) {
      if (::fcntl(fd_, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return kOk;
      if (errno == EINTR) {
        if (wait) return kInterrupted;  // the caller decides whether to wait on
        continue;
      }
      if (errno == EAGAIN || errno == EACCES) return kDosLockViolation;
      return StatusFromErrno(errno);
    }
  }

  int fd_;
};

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

class PosixFs final : public FileSystem {
 public:
  uint16_t Open(const std::string& name, OpenMode mode, std::unique_ptr<File>* file) override {
    file->reset();
    int fd;
    if (mode == OpenMode::kCreate) {
      // A file that is replaced keeps its actual name.
      fd = ::open(ResolveFileName(name).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } else {
      fd = ::open(ResolveFileName(name).c_str(), O_RDWR | O_CLOEXEC);
    }
    if (fd < 0) return StatusFromErrno(errno);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      return kDosAccessDenied;
    }
    *file = std::make_unique<PosixFile>(fd);
    return kOk;
  }

  uint16_t Rename(const std::string& from, const std::string& to) override {
    return ::rename(ResolveFileName(from).c_str(), ResolveFileName(to).c_str()) == 0 ? kOk
                                                                                    : StatusFromErrno(errno);
  }

  uint16_t Remove(const std::string& name) override {
    return ::unlink(ResolveFileName(name).c_str()) == 0 ? kOk : StatusFromErrno(errno);
  }

  bool Exists(const std::string& name) override {
    struct stat st {};
    return ::stat(ResolveFileName(name).c_str(), &st) == 0;
  }
};

FileSystem* current_file_system = nullptr;

}  // namespace

std::string ResolveFileName(const std::string& name) {
  struct stat st {};
  if (name.empty() || ::lstat(name.c_str(), &st) == 0) return name;
  size_t slash = name.rfind('/');
  std::string dir = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.empty()) return name;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return name;
  std::string best;
  while (struct dirent* entry = ::readdir(d)) {
    std::string_view candidate(entry->d_name);
    if (EqualIgnoringCase(candidate, base) && (best.empty() || candidate < best)) {
      best = std::string(candidate);
    }
  }
  ::closedir(d);
  if (best.empty()) return name;
  return slash == std::string::npos ? best : name.substr(0, slash + 1) + best;
}

FileSystem& PosixFileSystem() {
  static PosixFs instance;
  return instance;
}

FileSystem& CurrentFileSystem() {
  return current_file_system != nullptr ? *current_file_system : PosixFileSystem();
}

ScopedFileSystem::ScopedFileSystem(FileSystem& replacement) : previous_(current_file_system) {
  current_file_system = &replacement;
}

ScopedFileSystem::~ScopedFileSystem() { current_file_system = previous_; }

}  // namespace ravlet
