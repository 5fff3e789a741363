// Byte-range locks for sharing the log between processes.
//
// Four regions exist, and every process uses them the same way:
//
//   table lock   the .DBF file, offset 4, length 4 (the header's record count)
//   memo lock    the .DBT file, offset 0, length 2^31 - 1 (the whole file and beyond)
//   in-use lock  the .DBF file, offset 2^32, length 1: past every 32-bit offset, so
//                no record, no header lock and no lock of another dBase tool (all
//                of which stay below 4 GB) overlaps it. Every door holds it shared
//                for as long as it has the log open; the packer takes it exclusive,
//                without waiting, before it touches anything (storage/in_use_lock.h).
//   pack-wanted  the .DBF file, offset 2^32 + 1, length 1: the packer holds it
//                exclusive from before it first tries the in-use lock to the end of its
//                run; a program that takes the in-use lock shared looks at it first and
//                is refused while it is held, so that readers who take the in-use lock
//                again and again cannot keep a pack out.
//
// A handle opened with kShareNetworkRead takes these regions with shared (read) locks,
// every other shared handle with exclusive (write) locks; a read lock and a write lock
// on one region exclude each other. Callers that need the table and memo locks take
// the memo lock first and release it first (storage/log_session.h keeps that order). Locks belong
// to the handle: a closed and reopened file holds nothing. The engine never unlocks on
// close, so callers unlock before they close.
#pragma once

#include <cstdint>

#include "storage/dbf_table.h"
#include "storage/dbt_memo.h"

namespace ravlet {

using LockRequest = uint8_t;
inline constexpr LockRequest LockWait = 0;  // lock, waiting (in the kernel) while held elsewhere
inline constexpr LockRequest LockTry = 1;   // lock once
inline constexpr LockRequest Unlock = 2;
inline constexpr LockRequest LockTest = 3;  // lock and at once unlock; only the answer counts

inline constexpr int64_t kTableLockOffset = 4;
inline constexpr int64_t kTableLockLength = 4;
inline constexpr int64_t kMemoLockOffset = 0;
inline constexpr int64_t kMemoLockLength = 2147483647;
inline constexpr int64_t kInUseLockOffset = int64_t{1} << 32;
inline constexpr int64_t kInUseLockLength = 1;
inline constexpr int64_t kPackWantedOffset = kInUseLockOffset + 1;
inline constexpr int64_t kPackWantedLength = 1;

inline constexpr uint8_t kTableLockHeld = 2;
inline constexpr uint8_t kMemoLockHeld = 1;

// Whether a waiting lock is to give up: set by a program whose waits must end on a
// hang-up or an end signal. Without one (null), a wait ends only with the lock.
// (LockWaitStop is declared in storage/dbf_table.h, whose open waits too.)
void SetLockWaitStop(LockWaitStop stop);

// Results: 0 done; kNoLocking (-1) on an exclusive handle; 540 refused (LockTest: held
// elsewhere); 541 already held by this handle; 544 LockTest while this table handle
// holds the lock; 545 Unlock without the lock; 546 LockTest found the region free;
// 547 a request other than 0-3; 548 (kStopped) a LockWait given up because the stop
// function answered true while the region was held elsewhere. With a stop function a
// wait goes on until the lock is had or, after a signal has interrupted the wait, the
// function answers true; once it does, a LockWait only tries once. An Unlock always leaves the handle not holding the
// lock, even when the system refuses it.
// A null handle answers 506 (table) or 519 (memo).
// A `stop` given here is asked instead of the program's (SetLockWaitStop).
[[nodiscard]] uint16_t DbfLock(DbfTable* table, LockRequest request, LockWaitStop stop = nullptr);
[[nodiscard]] uint16_t DbtLock(DbtMemo* memo, LockRequest request, LockWaitStop stop = nullptr);

}  // namespace ravlet
