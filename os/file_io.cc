// The POSIX side of the file seam: pread/pwrite on descriptors opened read/write
// (reads from a mapping of the file where it was asked for, os/file_map.h),
// open-file-description locks (F_OFD_SETLK, F_OFD_SETLKW), which belong to the open
// file rather than the process, as DOS locks belong to the handle, and fsync on a
// read-only descriptor for the syncs.
#include "os/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <vector>

#include "os/file_map.h"
#include "os/status.h"

namespace ravlet {

namespace {

FileStamp StampFromStat(const struct stat& st) {
  auto ns = [](const struct timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
  };
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
          static_cast<int64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

// The largest read served from a mapping of the file. A mapping saves the system call
// of a small read; a large one costs the same either way, and read from the file it
// neither faults the pages in one by one nor counts them as the process's memory.
constexpr size_t kMappedReadMost = 64 << 10;

class PosixFile final : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  uint16_t ReadAt(int64_t offset, std::span<char> out, size_t& got) override {
    got = 0;
    if (fd_ < 0) return kFileNotOpen;
    if (offset < 0) return StatusFromErrno(EINVAL);
    if (out.size() <= kMappedReadMost && map_.Copy(offset, out)) {
      got = out.size();
      return kOk;
    }
    return ReadFromFile(offset, out, got);
  }

  uint16_t ReadUpTo(int64_t offset, std::span<char> out, char stop, size_t& got) override {
    got = 0;
    if (fd_ < 0) return kFileNotOpen;
    if (offset < 0) return StatusFromErrno(EINVAL);
    if (map_.CopyUpTo(offset, out, stop, got)) return kOk;
    return ReadFromFile(offset, out, got);
  }

  void ReadThroughMapping() override {
    if (fd_ >= 0) map_.Enable(fd_);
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
    map_.Drop();  // no mapped byte may lie past the new end
    return ::ftruncate(fd_, static_cast<off_t>(length)) == 0 ? kOk : StatusFromErrno(errno);
  }

  uint16_t Size(int64_t& length) override {
    length = 0;
    if (fd_ < 0) return kFileNotOpen;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return StatusFromErrno(errno);
    length = st.st_size;
    return kOk;
  }

  uint16_t Stamp(FileStamp& stamp) override {
    stamp = FileStamp{};
    if (fd_ < 0) return kFileNotOpen;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return StatusFromErrno(errno);
    stamp = StampFromStat(st);
    return kOk;
  }

  uint16_t Lock(int64_t offset, int64_t length, bool wait) override {
    return SetLock(F_WRLCK, offset, length, wait);
  }

  uint16_t LockShared(int64_t offset, int64_t length, bool wait) override {
    return SetLock(F_RDLCK, offset, length, wait);
  }

  uint16_t Unlock(int64_t offset, int64_t length) override {
    return SetLock(F_UNLCK, offset, length, false);
  }

  uint16_t Close() override {
    if (fd_ < 0) return kFileNotOpen;
    map_.Disable();
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? kOk : StatusFromErrno(errno);
  }

 private:
  uint16_t ReadFromFile(int64_t offset, std::span<char> out, size_t& got) {
    got = 0;
    while (got < out.size()) {
      ssize_t n = ::pread(fd_, out.data() + got, out.size() - got,
                          static_cast<off_t>(offset + static_cast<int64_t>(got)));
      if (n < 0) {
        if (errno == EINTR) continue;
        return StatusFromErrno(errno);
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    return kOk;
  }

  uint16_t SetLock(short type, int64_t offset, int64_t length, bool wait) {
    if (fd_ < 0) return kFileNotOpen;
    struct flock region {};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    region.l_start = static_cast<off_t>(offset);
    region.l_len = static_cast<off_t>(length);
    region.l_pid = 0;  // required for open-file-description locks
    for (;;) {
      if (::fcntl(fd_, wait ? F_OFD_SETLKW : F_OFD_SETLK, &region) == 0) return kOk;
      if (errno == EINTR) {
        if (wait) return kInterrupted;  // the caller decides whether to wait on
        continue;
      }
      if (errno == EAGAIN || errno == EACCES) return kDosLockViolation;
      return StatusFromErrno(errno);
    }
  }

  int fd_;
  FileMap map_;
};

// The one comparison of file names that ignores case: ASCII letters only, as DOS
// folded them.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

uint16_t SyncPath(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return StatusFromErrno(errno);
  uint16_t status = ::fsync(fd) == 0 ? kOk : StatusFromErrno(errno);
  ::close(fd);
  return status;
}

// Gives a file (by name, or by descriptor when `fd` is not negative) the owner and
// group in `info` where they differ from its own. Returns 0 or the errno of the chown.
int KeepOwner(const char* name, int fd, const struct stat& info) {
  struct stat own {};
  if ((fd >= 0 ? ::fstat(fd, &own) : ::stat(name, &own)) != 0) return errno;
  if (own.st_uid == info.st_uid && own.st_gid == info.st_gid) return 0;
  const int done = fd >= 0 ? ::fchown(fd, info.st_uid, info.st_gid)
                           : ::chown(name, info.st_uid, info.st_gid);
  return done == 0 ? 0 : errno;
}

// The permission bits a file created now gets.
mode_t NewFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// The new file of a whole-file replacement lies beside the file it replaces, named
// after it: the name, kSavingMark and kSavingUnique letters and digits.
constexpr std::string_view kSavingMark = ".saving-";
constexpr size_t kSavingUnique = 6;
// A save holds its new file for well under a second. Where the file system has no
// locks to tell whether a save still runs, one older than this was left by a save that
// was stopped.
constexpr time_t kLeftoverAge = 60 * 60;

bool IsAsciiLetterOrDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether the directory entry `entry` is a new file of a replacement of `base`.
bool IsSavingName(std::string_view entry, std::string_view base) {
  if (entry.size() != base.size() + kSavingMark.size() + kSavingUnique) return false;
  if (entry.substr(0, base.size()) != base) return false;
  if (entry.substr(base.size(), kSavingMark.size()) != kSavingMark) return false;
  const std::string_view unique = entry.substr(base.size() + kSavingMark.size());
  return std::all_of(unique.begin(), unique.end(), IsAsciiLetterOrDigit);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A whole-file lock on `fd`, read or write. Returns 0 or the errno.
int LockWholeFile(int fd, short type, bool wait) {
  struct flock region {};
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = 0;
  region.l_len = 0;  // to the end, however long it grows
  region.l_pid = 0;
  while (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &region) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Removes `name`, a new file of a replacement, when the replacement that made it is no
// longer running: a running one holds its write lock on it. A name that is no regular
// file (a symbolic link among them) is left alone; so is one that another file took
// the place of meanwhile.
void RemoveIfLeftover(const std::string& name) {
  struct stat entry {};
  if (::lstat(name.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode)) return;
  const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return;
  struct stat opened {};
  bool leftover = false;
  if (::fstat(fd, &opened) == 0 && SameFile(opened, entry)) {
    const int locked = LockWholeFile(fd, F_RDLCK, /*wait=*/false);
    if (locked == 0) {
      leftover = true;
    } else if (locked != EAGAIN && locked != EACCES) {
      leftover = opened.st_mtime < std::time(nullptr) - kLeftoverAge;  // no locks here
    }
  }
  struct stat now {};
  if (leftover && ::lstat(name.c_str(), &now) == 0 && SameFile(now, opened)) {
    (void)::unlink(name.c_str());
  }
  ::close(fd);  // drops the read lock, after the name is gone
}

// Removes the new files that stopped replacements of `path` left beside it.
void RemoveLeftoverSaves(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  DIR* listing = ::opendir(directory.empty() ? "." : directory.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> found;
  while (struct dirent* entry = ::readdir(listing)) {
    if (IsSavingName(entry->d_name, base)) found.push_back(directory + entry->d_name);
  }
  ::closedir(listing);
  for (const std::string& name : found) RemoveIfLeftover(name);
}

// Makes the new file of a replacement of `path` and locks it. A removal of leftovers
// by another replacement can come between the making and the lock (it sees an
// unlocked file of the pattern); the name then no longer leads to the file locked, and
// another is made. Where the file system has no locks, the file is used unlocked.
// Returns 0 or the errno; on success `temp` is its name and `fd` its descriptor.
int MakeSavingFile(const std::string& path, std::string& temp, int& fd) {
  for (;;) {
    temp = path + std::string(kSavingMark) + std::string(kSavingUnique, 'X');
    fd = ::mkstemp(temp.data());
    if (fd < 0) return errno;
    const int locked = LockWholeFile(fd, F_WRLCK, /*wait=*/true);
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) != 0) {
      const int error = errno;
      ::close(fd);
      return error;
    }
    if (locked != 0 || (::lstat(temp.c_str(), &named) == 0 && SameFile(named, opened))) return 0;
    ::close(fd);
  }
}

class PosixFs final : public FileSystem {
 public:
  uint16_t Open(const std::string& name, OpenMode mode, std::unique_ptr<File>& file) override {
    file.reset();
    // A file that is replaced keeps its actual name.
    int fd;
    if (mode == OpenMode::CreateNew) {
      // O_EXCL refuses any existing name, a symbolic link included, so nothing is ever
      // written through a link planted under the name.
      fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
    } else {
      const int flags = mode == OpenMode::Create     ? O_RDWR | O_CREAT | O_TRUNC
                        : mode == OpenMode::ReadOnly ? O_RDONLY
                                                      : O_RDWR;
      fd = ::open(ResolveFileName(name).c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
    }
    if (fd < 0) return StatusFromErrno(errno);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      return kDosAccessDenied;
    }
    file = std::make_unique<PosixFile>(fd);
    return kOk;
  }

  uint16_t Rename(const std::string& from, const std::string& to) override {
    return ::rename(ResolveFileName(from).c_str(), ResolveFileName(to).c_str()) == 0
               ? kOk
               : StatusFromErrno(errno);
  }

  uint16_t Remove(const std::string& name) override {
    return ::unlink(ResolveFileName(name).c_str()) == 0 ? kOk : StatusFromErrno(errno);
  }

  bool Exists(const std::string& name) override {
    struct stat st {};
    return ::stat(ResolveFileName(name).c_str(), &st) == 0;
  }

  bool IsRegularFile(const std::string& name) override {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  uint16_t TypeOf(const std::string& name, EntryType& type) override {
    struct stat st {};
    if (::lstat(ResolveFileName(name).c_str(), &st) != 0) {
      const int error = errno;
      type = error == ENOENT ? EntryType::Missing : EntryType::Other;
      return error == ENOENT ? kOk : StatusFromErrno(error);
    }
    type = S_ISREG(st.st_mode) ? EntryType::Regular : EntryType::Other;
    return kOk;
  }

  uint16_t StampOf(const std::string& name, FileStamp& stamp) override {
    stamp = FileStamp{};
    struct stat st {};
    // The name as given first; only a name not found so is looked up ignoring case.
    if (::stat(name.c_str(), &st) != 0) {
      if (errno != ENOENT) return StatusFromErrno(errno);
      if (::stat(ResolveFileName(name).c_str(), &st) != 0) return StatusFromErrno(errno);
    }
    stamp = StampFromStat(st);
    return kOk;
  }

  std::string ResolveFileName(const std::string& name) override {
    struct stat st {};
    if (name.empty() || ::lstat(name.c_str(), &st) == 0) return name;
    const size_t slash = name.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (base.empty()) return name;
    DIR* listing = ::opendir(dir.c_str());
    if (listing == nullptr) return name;
    std::string best;
    while (struct dirent* entry = ::readdir(listing)) {
      std::string_view candidate(entry->d_name);
      if (EqualIgnoringCase(candidate, base) && (best.empty() || candidate < best)) {
        best = std::string(candidate);
      }
    }
    ::closedir(listing);
    if (best.empty()) return name;
    return slash == std::string::npos ? best : name.substr(0, slash + 1) + best;
  }

  uint16_t RealFileName(const std::string& name, std::string& real) override {
    real = ResolveFileName(name);
    struct stat link {};
    if (::lstat(real.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return kOk;
    struct stat target {};
    if (::stat(real.c_str(), &target) != 0) {
      // A link that points at nothing stays the name; its open reports the file missing.
      return errno == ENOENT ? kOk : StatusFromErrno(errno);
    }
    std::error_code error;
    std::filesystem::path path = std::filesystem::canonical(real, error);
    if (error) return StatusFromErrno(error.value());
    real = path.string();
    return kOk;
  }

  uint16_t SyncFile(const std::string& name) override {
    return SyncPath(ResolveFileName(name), O_RDONLY);
  }

  uint16_t SyncDirectory(const std::string& directory) override {
    return SyncPath(directory.empty() ? std::string(".") : directory, O_RDONLY | O_DIRECTORY);
  }

  uint16_t CopyPermissions(const std::string& from, const std::string& to) override {
    struct stat info {};
    if (::stat(ResolveFileName(from).c_str(), &info) != 0) return StatusFromErrno(errno);
    const std::string target = ResolveFileName(to);
    // The owner first: a change of owner may clear mode bits, the chmod then sets them.
    const int owned = KeepOwner(target.c_str(), -1, info);
    if (::chmod(target.c_str(), info.st_mode & 0777) != 0) return StatusFromErrno(errno);
    return StatusFromErrno(owned);
  }

  uint16_t ReplaceContents(const std::string& name, std::string_view bytes) override {
    // A symbolic link stays a link: the file it points to is the one replaced.
    std::string path;
    if (const uint16_t found = RealFileName(name, path); found != kOk) return found;
    RemoveLeftoverSaves(path);
    std::string temp;
    int fd = -1;
    if (const int made = MakeSavingFile(path, temp, fd); made != 0) return StatusFromErrno(made);
    int error = 0;
    // The new file gets the old one's permissions, or those of a newly created file.
    struct stat old {};
    const bool existed = ::stat(path.c_str(), &old) == 0;
    mode_t mode = existed ? (old.st_mode & 07777) : NewFileMode();
    // And the old file's owner and group, as far as this user may give them: a file
    // saved by the superuser stays the file of the user it belonged to. A user who may
    // not give them still gets the file saved, as a new file of their own.
    if (existed) (void)KeepOwner(nullptr, fd, old);
    if (::fchmod(fd, mode) != 0) error = errno;
    for (size_t done = 0; error == 0 && done < bytes.size();) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? errno : EIO;
      } else {
        done += static_cast<size_t>(n);
      }
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    // Renamed while it is still open and locked: closed first, it could be taken for a
    // leftover and removed before the rename.
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(temp.c_str());
    if (::close(fd) != 0 && error == 0) error = errno;
    return StatusFromErrno(error);
  }
};

FileSystem* currentFileSystem = nullptr;

}  // namespace

FileSystem& PosixFileSystem() {
  static PosixFs instance;
  return instance;
}

FileSystem& CurrentFileSystem() {
  return currentFileSystem != nullptr ? *currentFileSystem : PosixFileSystem();
}

ScopedFileSystem::ScopedFileSystem(FileSystem& replacement) : previous_(currentFileSystem) {
  currentFileSystem = &replacement;
}

ScopedFileSystem::~ScopedFileSystem() { currentFileSystem = previous_; }

uint16_t SyncDirectoryWherePossible(const std::string& directory) {
  const uint16_t status = CurrentFileSystem().SyncDirectory(directory);
  if (status == StatusFromErrno(EINVAL) || status == StatusFromErrno(ENOTSUP) ||
      status == StatusFromErrno(EOPNOTSUPP)) {
    return kOk;
  }
  return status;
}

FileRead ReadWholeFile(const std::string& name, std::string& bytes) {
  bytes.clear();
  FileRead read;
  read.Name = name;
  std::unique_ptr<File> file;
  read.Status = CurrentFileSystem().Open(name, FileSystem::OpenMode::ReadOnly, file);
  if (read.Status != kOk) return read;
  read.Opened = true;
  // Never a buffer of the file's own size: a huge (or sparse) file costs no more than
  // the bound. A read may bring less than asked for, so it goes on to the end or the
  // bound.
  bytes.resize(kReadWholeLimit);
  size_t got = 0;
  while (read.Status == kOk && got < bytes.size()) {
    size_t n = 0;
    read.Status = file->ReadAt(static_cast<int64_t>(got),
                               std::span<char>(bytes.data() + got, bytes.size() - got), n);
    if (n == 0) break;
    got += n;
  }
  bytes.resize(read.Status == kOk ? got : 0);
  (void)file->Close();  // only read: nothing can be lost in the close
  return read;
}

uint16_t WriteWholeFile(const std::string& name, std::string_view bytes) {
  FileSystem& fs = CurrentFileSystem();
  const uint16_t replaced = fs.ReplaceContents(name, bytes);
  // A refused replacement has made nothing and left the old file as it was. A file
  // that may be written but not replaced is written in place; on a read-only file
  // system its open fails as the replacement did.
  if (replaced != kDosAccessDenied || !fs.Exists(name)) return replaced;
  std::unique_ptr<File> file;
  uint16_t status = fs.Open(name, FileSystem::OpenMode::Existing, file);
  if (status != kOk) return status;
  status = file->Truncate(0);
  if (status == kOk) status = file->WriteAt(0, std::span<const char>(bytes.data(), bytes.size()));
  const uint16_t closed = file->Close();
  if (status == kOk) status = closed;
  if (status == kOk) status = fs.SyncFile(name);
  return status;
}

}  // namespace ravlet
