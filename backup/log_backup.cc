#include "backup/log_backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <vector>

#include "storage/dbt_memo.h"
#include "storage/log_format.h"

namespace ravlet {
namespace {

// A descriptor closed on every way out.
class BackupFd {
 public:
  BackupFd() = default;
  explicit BackupFd(int fd) : fd_(fd) {}
  ~BackupFd() { Reset(); }
  BackupFd(const BackupFd&) = delete;
  BackupFd& operator=(const BackupFd&) = delete;
  int Get() const { return fd_; }
  void Set(int fd) {
    Reset();
    fd_ = fd;
  }
  // Closes the descriptor; false (errno set) when the close failed.
  bool Reset() {
    if (fd_ < 0) return true;
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_ = -1;
};

std::string BackupErrnoText(int error) { return std::strerror(error != 0 ? error : EIO); }

// Reads exactly `length` bytes from `offset`, or fewer where the file ends; false with
// errno set on a failed read.
bool BackupReadAt(int fd, int64_t offset, char* out, int64_t length, int64_t& got) {
  got = 0;
  while (got < length) {
    const ssize_t n = ::pread(fd, out + got, static_cast<size_t>(length - got), offset + got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    got += n;
  }
  return true;
}

// Copies the bytes [from, to) of `in` to the same place in `out`: in the kernel where
// the file systems allow it, through a buffer otherwise. A file that ends early is a
// failure (EIO): the memo file never shrinks while the in-use lock is held.
bool BackupCopyRange(int in, int out, int64_t from, int64_t to) {
  off_t inAt = from;
  off_t outAt = from;
  while (inAt < to) {
    const ssize_t n = ::copy_file_range(in, &inAt, out, &outAt,
                                        static_cast<size_t>(to - inAt), 0);
    if (n > 0) continue;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) {
      return false;
    }
    // Not between these files: through a buffer from here on.
    std::vector<char> buffer(std::size_t{1} << 20);
    while (inAt < to) {
      int64_t got = 0;
      const int64_t want = std::min<int64_t>(to - inAt, static_cast<int64_t>(buffer.size()));
      if (!BackupReadAt(in, inAt, buffer.data(), want, got)) return false;
      if (got == 0) {
        errno = EIO;
        return false;
      }
      if (::pwrite(out, buffer.data(), static_cast<size_t>(got), outAt) != got) {
        if (errno == 0) errno = EIO;
        return false;
      }
      inAt += got;
      outAt += got;
    }
  }
  return true;
}

// The state of the log at the snapshot: the table's size and record count (the table
// itself is copied then), and of the memo file its header, its size and the bytes from
// the next free block to that size.
struct BackupSnapshot {
  int64_t TableSize = 0;
  int32_t Records = 0;  // the record count of the table's header
  std::string MemoHeader;
  int64_t MemoSize = 0;
  int64_t BulkEnd = 0;  // the memo bytes [kMemoBlockSize, BulkEnd) are copied later
  std::string MemoTail;  // the bytes [BulkEnd, MemoSize)
};

// One file of the copy being written under its temporary name.
struct BackupPart {
  std::string FinalName;
  std::string PartName;
  BackupFd Fd;
};

// Makes the part file fresh: a stale one of a run cut short is removed first, and the
// new one must not exist (nor be a link planted there). Its permissions are the
// source's.
bool OpenBackupPart(BackupPart& part, mode_t mode, std::string& why) {
  if (::unlink(part.PartName.c_str()) != 0 && errno != ENOENT) {
    why = "cannot remove " + part.PartName + ": " + BackupErrnoText(errno);
    return false;
  }
  const int fd = ::open(part.PartName.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    why = "cannot create " + part.PartName + ": " + BackupErrnoText(errno);
    return false;
  }
  part.Fd.Set(fd);
  if (::fchmod(fd, mode & 0777) != 0) {
    why = "cannot set the mode of " + part.PartName + ": " + BackupErrnoText(errno);
    return false;
  }
  return true;
}

bool FinishBackupPart(BackupPart& part, std::string& why) {
  if (::fsync(part.Fd.Get()) != 0 || !part.Fd.Reset()) {
    why = "cannot write " + part.PartName + ": " + BackupErrnoText(errno);
    return false;
  }
  return true;
}

std::string StatusWhy(const std::string& what, uint16_t status) {
  return what + " (error " + std::to_string(status) + ")";
}

// Takes the snapshot under both locks (see the header's comment).
// The table is copied into its part file `tableOut` in the kernel, under the locks.
bool TakeBackupSnapshot(LogSession& session, int tableFd, int memoFd, int tableOut,
                        BackupSnapshot& snap, int64_t& heldMicroseconds, std::string& why) {
  // The table copied once before the locks: its pages are then in memory, and so are
  // the part file's, so that the copy under the locks reads no disk and only writes
  // over pages that are there (most of them with the same bytes again).
  struct stat before {};
  if (::fstat(tableFd, &before) == 0) {
    (void)BackupCopyRange(tableFd, tableOut, 0, before.st_size);
  }

  LogSession::LockHold hold(session, LogSession::Locks::Both);
  if (hold.Status() != 0) {
    why = StatusWhy("cannot lock the log", hold.Status());
    return false;
  }
  const auto start = std::chrono::steady_clock::now();
  struct stat tableStat {};
  struct stat memoStat {};
  bool ok = ::fstat(tableFd, &tableStat) == 0 && ::fstat(memoFd, &memoStat) == 0;
  int64_t got = 0;
  if (ok) {
    snap.TableSize = tableStat.st_size;
    ok = BackupCopyRange(tableFd, tableOut, 0, snap.TableSize) &&
         ::ftruncate(tableOut, snap.TableSize) == 0;
  }
  if (ok) {
    char header[8] = {};
    ok = BackupReadAt(tableFd, 0, header, sizeof header, got);
    uint32_t count = 0;
    for (int i = 3; ok && got == sizeof header && i >= 0; --i) {
      count = (count << 8) | static_cast<unsigned char>(header[kDbfRecordCountOffset + i]);
    }
    snap.Records = static_cast<int32_t>(count);
  }
  if (ok) {
    snap.MemoSize = memoStat.st_size;
    snap.MemoHeader.resize(kMemoBlockSize);
    ok = BackupReadAt(memoFd, 0, snap.MemoHeader.data(), kMemoBlockSize, got);
    snap.MemoHeader.resize(static_cast<std::size_t>(got));
  }
  if (ok && static_cast<int64_t>(snap.MemoHeader.size()) == kMemoBlockSize) {
    // The next free block as written; a damaged one (below 1, past the file) only
    // means that all of the file is taken under the locks.
    uint32_t next = 0;
    for (int i = 3; i >= 0; --i) {
      next = (next << 8) | static_cast<unsigned char>(snap.MemoHeader[kMemoNextFreeOffset + i]);
    }
    const int64_t nextOffset = MemoBlockOffset(static_cast<int32_t>(next));
    snap.BulkEnd = std::clamp<int64_t>(nextOffset, kMemoBlockSize, snap.MemoSize);
    if (static_cast<int32_t>(next) < 1) snap.BulkEnd = kMemoBlockSize;
    snap.MemoTail.resize(static_cast<std::size_t>(snap.MemoSize - snap.BulkEnd));
    ok = BackupReadAt(memoFd, snap.BulkEnd, snap.MemoTail.data(),
                      static_cast<int64_t>(snap.MemoTail.size()), got);
    snap.MemoTail.resize(static_cast<std::size_t>(got));
    snap.MemoSize = snap.BulkEnd + got;
  } else if (ok) {
    // A memo file shorter than its header: the session's open refuses one, so this is
    // a file cut while the locks were being taken; copy what there is.
    snap.BulkEnd = snap.MemoSize = static_cast<int64_t>(snap.MemoHeader.size());
  }
  const int error = errno;
  heldMicroseconds = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
  const uint16_t released = hold.Release();
  if (!ok) {
    why = "cannot copy the log: " + BackupErrnoText(error);
    return false;
  }
  if (released != 0) {
    why = StatusWhy("cannot unlock the log", released);
    return false;
  }
  return true;
}

std::string DirectoryOf(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

}  // namespace

std::string BackupPartName(const std::string& finalName) {
  const std::size_t slash = finalName.find_last_of('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  return finalName.substr(0, base) + "." + finalName.substr(base) + ".part";
}

BackupOutcome BackupLog(const LogFiles& from, const std::string& destination,
                        const BackupOptions& options) {
  BackupOutcome outcome;
  struct stat destStat {};
  if (::stat(destination.c_str(), &destStat) != 0) {
    outcome.Why = "cannot use " + destination + ": " + BackupErrnoText(errno);
    return outcome;
  }
  if (!S_ISDIR(destStat.st_mode)) {
    outcome.Why = "cannot use " + destination + ": not a directory";
    return outcome;
  }

  LogSession::Options sessionOptions;
  sessionOptions.ReadOnly = true;
  LogSession session(sessionOptions);
  LogSession::Refusal refusal = LogSession::Refusal::None;
  const uint16_t opened = session.Open(from, refusal);
  if (refusal != LogSession::Refusal::None) {
    outcome.Result = BackupResult::Refused;
    outcome.Why = refusal == LogSession::Refusal::PackRunning
                      ? "a pack is running on " + from.Table
                      : "a pack of " + from.Table + " was left unfinished (run ravpack)";
    return outcome;
  }
  if (opened != 0) {
    outcome.Why = StatusWhy("cannot open the log " + from.Table, opened);
    return outcome;
  }

  // Descriptors of our own for the copy: the locks are open file description locks,
  // which these do not share, and the in-use lock held keeps the names on these files.
  const BackupFd tableIn(::open(session.Files().Table.c_str(), O_RDONLY | O_CLOEXEC));
  const BackupFd memoIn(::open(session.Files().Memo.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat tableStat {};
  struct stat memoStat {};
  if (tableIn.Get() < 0 || ::fstat(tableIn.Get(), &tableStat) != 0) {
    outcome.Why = "cannot read " + session.Files().Table + ": " + BackupErrnoText(errno);
    return outcome;
  }
  if (memoIn.Get() < 0 || ::fstat(memoIn.Get(), &memoStat) != 0) {
    outcome.Why = "cannot read " + session.Files().Memo + ": " + BackupErrnoText(errno);
    return outcome;
  }

  std::string dest = destination;
  if (dest.back() != '/') dest += '/';
  BackupPart table{dest + std::string(kLogTableName), "", {}};
  BackupPart memo{dest + std::string(kLogMemoName), "", {}};
  table.PartName = BackupPartName(table.FinalName);
  memo.PartName = BackupPartName(memo.FinalName);
  // The part files go again on every way out but the renames.
  bool renamed = false;
  struct PartCleanup {
    const BackupPart& Table;
    const BackupPart& Memo;
    const bool& Renamed;
    ~PartCleanup() {
      if (Renamed) return;
      ::unlink(Table.PartName.c_str());
      ::unlink(Memo.PartName.c_str());
    }
  } cleanup{table, memo, renamed};
  if (!OpenBackupPart(table, tableStat.st_mode, outcome.Why) ||
      !OpenBackupPart(memo, memoStat.st_mode, outcome.Why)) {
    return outcome;
  }

  BackupSnapshot snap;
  if (!TakeBackupSnapshot(session, tableIn.Get(), memoIn.Get(), table.Fd.Get(), snap,
                          outcome.LockHeldMicroseconds, outcome.Why)) {
    return outcome;
  }
  if (options.AfterSnapshot) options.AfterSnapshot();

  const auto writeFailed = [&outcome](const std::string& name) {
    outcome.Why = "cannot write " + name + ": " + BackupErrnoText(errno);
    return outcome;
  };
  // The bulk from the file's start, so that the copy runs along whole pages; the header
  // copied with it (changed since, perhaps) is then put back as it was at the snapshot.
  if (snap.BulkEnd > kMemoBlockSize &&
      !BackupCopyRange(memoIn.Get(), memo.Fd.Get(), 0, snap.BulkEnd)) {
    outcome.Why = "cannot copy " + session.Files().Memo + " to " + memo.PartName + ": " +
                  BackupErrnoText(errno);
    return outcome;
  }
  if (::pwrite(memo.Fd.Get(), snap.MemoHeader.data(), snap.MemoHeader.size(), 0) !=
      static_cast<ssize_t>(snap.MemoHeader.size())) {
    return writeFailed(memo.PartName);
  }
  if (::pwrite(memo.Fd.Get(), snap.MemoTail.data(), snap.MemoTail.size(), snap.BulkEnd) !=
      static_cast<ssize_t>(snap.MemoTail.size())) {
    return writeFailed(memo.PartName);
  }
  // Both files' pages are sent to the disk together, then waited for.
  for (const BackupPart* part : {&table, &memo}) {
    (void)::sync_file_range(part->Fd.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  if (!FinishBackupPart(table, outcome.Why) || !FinishBackupPart(memo, outcome.Why)) {
    return outcome;
  }

  // The memo file first: between the two renames the final names hold the new memo
  // file beside the older table, whose texts the new memo file still holds at the same
  // blocks unless the log was packed between the two backups.
  if (::rename(memo.PartName.c_str(), memo.FinalName.c_str()) != 0) {
    return writeFailed(memo.FinalName);
  }
  if (::rename(table.PartName.c_str(), table.FinalName.c_str()) != 0) {
    const int error = errno;
    ::unlink(table.PartName.c_str());
    errno = error;
    return writeFailed(table.FinalName);
  }
  renamed = true;
  const std::string directory = DirectoryOf(table.FinalName);
  const BackupFd dirFd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.Get() < 0 || ::fsync(dirFd.Get()) != 0) {
    outcome.Why = "cannot sync " + directory + ": " + BackupErrnoText(errno);
    return outcome;
  }
  (void)session.Close();

  outcome.Result = BackupResult::Done;
  outcome.TableBytes = snap.TableSize;
  outcome.MemoBytes = snap.MemoSize;
  outcome.Records = snap.Records;
  return outcome;
}

}  // namespace ravlet
