// Status codes of the table storage engine.
//
// Every engine operation returns a 16-bit status, 0 for success. The engine's own
// codes lie in the 500s, lock results in 540-547; DOS-style codes of the operating
// system (2 file not found, 5 access denied, 100 short read, 101 short write, ...)
// pass through unchanged. Codes for operating-system errors that have no DOS
// counterpart are kOsErrorBase + errno, which no engine code can be mistaken for.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace ravlet {

inline constexpr uint16_t kOk = 0;

// Lock request on a handle opened with ShareMode 0: no locking, nothing done (-1).
inline constexpr uint16_t kNoLocking = 0xFFFF;

// Operating-system codes, as DOS numbered them.
inline constexpr uint16_t kDosFileNotFound = 2;
inline constexpr uint16_t kDosPathNotFound = 3;
inline constexpr uint16_t kDosTooManyOpenFiles = 4;
inline constexpr uint16_t kDosAccessDenied = 5;
inline constexpr uint16_t kDosLockViolation = 33;  // only ever seen inside the lock code
inline constexpr uint16_t kReadPastEnd = 100;      // the file ended before the bytes asked for
inline constexpr uint16_t kWriteFault = 101;       // a write stopped short (disk full)
inline constexpr uint16_t kFileNotOpen = 103;
inline constexpr uint16_t kOsErrorBase = 1000;     // kOsErrorBase + errno for other errors
inline constexpr uint16_t kInterrupted = kOsErrorBase + EINTR;  // a signal ended a wait

// The engine's own codes.
inline constexpr uint16_t kNotDbaseFile = 501;       // bad version byte, or a damaged header
inline constexpr uint16_t kRecordOutOfRange = 502;
inline constexpr uint16_t kOpenMark = 505;           // never reported: an open handle's mark
inline constexpr uint16_t kTableNotOpen = 506;
inline constexpr uint16_t kOutOfMemory = 514;        // also a caller's buffer that is too small
inline constexpr uint16_t kNoSuchField = 515;        // also a memo block text that names no memo
inline constexpr uint16_t kBadBlockText = 515;
inline constexpr uint16_t kMemoOpening = 519;        // the memo handle is not open
inline constexpr uint16_t kMemoNotOpen = 519;
inline constexpr uint16_t kPositionOutOfRange = 526; // insert or remove position

// Lock results.
inline constexpr uint16_t kLockRefused = 540;     // refused; for LockTest: held elsewhere
inline constexpr uint16_t kLockAlreadyHeld = 541;
inline constexpr uint16_t kLockHeldHere = 544;    // LockTest on a table handle holding the lock
inline constexpr uint16_t kLockNotHeld = 545;     // Unlock without the lock
inline constexpr uint16_t kLockRegionFree = 546;  // LockTest: the region was free
inline constexpr uint16_t kBadLockRequest = 547;
// A hang-up or an end signal stopped the operation part-way: a lock wait (see
// SetLockWaitStop), or the packer's pass.
inline constexpr uint16_t kStopped = 548;

// The status of the last storage or file operation. Table and memo operations store
// their result here; lock operations do not (their callers do).
inline uint16_t DbStatus = 0;

// The DOS-style status for an errno value, as every program reports a failed file
// operation: ENOENT 2, ENOTDIR 3, EMFILE/ENFILE 4, EACCES/EPERM/EROFS/EISDIR 5,
// ENOSPC/EFBIG 101 (a short write), EBADF 103; any other errno kOsErrorBase + errno.
inline uint16_t StatusFromErrno(int error) {
  switch (error) {
    case 0:
      return kOk;
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kDosAccessDenied;
    case ENOSPC:
    case EFBIG:
      return kWriteFault;
    case EBADF:
      return kFileNotOpen;
    default:
      return static_cast<uint16_t>(kOsErrorBase + std::min(error, 60000));
  }
}

// An errno value for a status, to name the error in a report: the errno of a code
// kOsErrorBase + errno, the usual errno of a DOS code (2 ENOENT, 3 ENOTDIR, 4 EMFILE,
// 5 EACCES, 100 EIO, 101 ENOSPC, 103 EBADF), EIO for anything else and 0 for 0.
inline int ErrnoFromStatus(uint16_t status) {
  switch (status) {
    case kOk:
      return 0;
    case kDosFileNotFound:
      return ENOENT;
    case kDosPathNotFound:
      return ENOTDIR;
    case kDosTooManyOpenFiles:
      return EMFILE;
    case kDosAccessDenied:
      return EACCES;
    case kWriteFault:
      return ENOSPC;
    case kFileNotOpen:
      return EBADF;
    default:
      return status > kOsErrorBase ? status - kOsErrorBase : EIO;
  }
}

}  // namespace ravlet
