// Status codes of operations on the operating system, as every program reports them.
//
// Every file operation returns a 16-bit status, 0 for success. Failures of the system
// get the codes DOS gave them (2 file not found, 5 access denied, 100 short read, 101
// short write, ...); an errno value without a DOS counterpart is kOsErrorBase + errno,
// which no other code can be mistaken for. The storage engine adds its own codes in the
// 500s (storage/status.h).
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace ravlet {

inline constexpr uint16_t kOk = 0;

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
