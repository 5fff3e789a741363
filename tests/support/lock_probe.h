// Byte-range locks held and watched from a test: a lock another process holds, and
// whether a program is blocked waiting for it (so that a test acts once it is, instead
// of sleeping a while).
#pragma once

#include <sys/types.h>

#include <string>

namespace ravlet::testing {

// True when /proc/locks lists a blocked lock request on the file at `path`.
bool LockWaiterOn(const std::string& path);

// True when /proc/locks lists any lock on the file at `path`, held or waited for.
bool AnyLockOn(const std::string& path);

// Polls until a blocked lock request on `path` shows, for at most `timeout_ms`.
bool AwaitLockWaiter(const std::string& path, int timeout_ms = 10000);

// True while thread `tid` of this process is inside a waiting lock call (fcntl with
// F_OFD_SETLKW), as /proc/self/task/<tid>/syscall shows it. Where the file system
// keeps its locks itself (a FUSE mount passes them to its server), /proc/locks lists
// no waiter; this shows one all the same.
bool InWaitingLockCall(pid_t tid);

// Takes an open-file-description write lock on [offset, offset + length) of `path`
// through a descriptor of its own, as another process's handle would hold it. Returns
// the descriptor (closing it drops the lock), or -1 when the file cannot be opened or
// the region is held elsewhere.
int HoldLock(const std::string& path, long offset, long length);

}  // namespace ravlet::testing
