// Byte-range locks held and watched from a test: a lock another process holds, and
// whether a program is blocked waiting for it (so that a test acts once it is, instead
// of sleeping a while).
#pragma once

#include <string>

namespace ravlet::testing {

// True when /proc/locks lists a blocked lock request on the file at `path`.
bool LockWaiterOn(const std::string& path);

// True when /proc/locks lists any lock on the file at `path`, held or waited for.
bool AnyLockOn(const std::string& path);

// Polls until a blocked lock request on `path` shows, for at most `timeout_ms`.
bool AwaitLockWaiter(const std::string& path, int timeout_ms = 10000);

// Takes an open-file-description write lock on [offset, offset + length) of `path`
// through a descriptor of its own, as another process's handle would hold it. Returns
// the descriptor (closing it drops the lock), or -1 when the file cannot be opened or
// the region is held elsewhere.
int HoldLock(const std::string& path, long offset, long length);

}  // namespace ravlet::testing
