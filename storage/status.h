// Status codes of the table storage engine.
//
// Every engine operation returns a 16-bit status, 0 for success; the engine keeps no
// status of its own, so a caller that needs one later keeps what was returned. The engine's own
// codes lie in the 500s, lock results in 540-547; the operating system's codes
// (os/status.h: DOS-style codes, kOsErrorBase + errno) pass through unchanged.
#pragma once

#include <cstdint>

#include "os/status.h"

namespace ravlet {

// Lock request on a handle opened with ShareMode 0: no locking, nothing done (-1).
inline constexpr uint16_t kNoLocking = 0xFFFF;

// The engine's own codes.
inline constexpr uint16_t kNotDbaseFile = 501;       // bad version byte, or a damaged header
inline constexpr uint16_t kRecordOutOfRange = 502;
inline constexpr uint16_t kOpenMark = 505;           // never reported: an open handle's mark
inline constexpr uint16_t kTableNotOpen = 506;
inline constexpr uint16_t kOutOfMemory = 514;        // also a caller's buffer that is too small
inline constexpr uint16_t kNoSuchName = 515;         // no field of that name, or a memo
                                                     // block text that names no memo
inline constexpr uint16_t kMemoNotOpen = 519;        // the memo handle is not open (yet)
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

}  // namespace ravlet
