// The table and memo locks. A waiting lock blocks in the kernel (the file seam's
// Lock with wait), which answers once the region is ours, on a real error, or when a
// signal handler has run. The signal handlers of the programs do not restart calls,
// so a hang-up or an end signal wakes the wait; the stop function then says whether
// to give up.
//
// A stop that comes between the check and the kernel's wait is not seen until the
// next signal or the lock: the window is the few instructions before the call.
#include "storage/locks.h"

#include "storage/status.h"

namespace ravlet {
namespace {

LockWaitStop lock_wait_stop = nullptr;

bool StopAsked(LockWaitStop stop) {
  if (stop == nullptr) stop = lock_wait_stop;
  return stop != nullptr && stop();
}

bool SharedFlags(uint8_t flags) { return (flags & (kShareFlagsMode1 | kShareFlagsMode2)) != 0; }
// A handle opened only for reading takes shared (read) locks.
bool ReadOnlyFlags(uint8_t flags) { return (flags & kShareFlagsReadOnly) != 0; }

// Carries out a request on the region once the held-state checks are passed, and
// maps the system's answer to a lock result.
uint16_t LockRegion(File* file, LockRequest request, int64_t offset, int64_t length,
                    bool shared, LockWaitStop stopWait) {
  if (file == nullptr) return request == LockTest ? kLockRegionFree : kLockRefused;
  const auto take = [&](bool wait) {
    return shared ? file->LockShared(offset, length, wait) : file->Lock(offset, length, wait);
  };
  uint16_t answer;
  switch (request) {
    case LockWait:
      for (;;) {
        // Once a stop is asked for, the lock is still taken if it is free (a closing
        // program writes its header under it), but never waited for.
        const bool stop = StopAsked(stopWait);
        answer = take(/*wait=*/!stop);
        if (answer == kOk) return kOk;
        if (stop && answer == kDosLockViolation) return kStopped;
        if (answer != kDosLockViolation && answer != kInterrupted) return kLockRefused;
      }
    case LockTry:
      return take(/*wait=*/false) == kOk ? kOk : kLockRefused;
    case Unlock:
      return file->Unlock(offset, length) == kOk ? kOk : kLockRefused;
    case LockTest:
      answer = take(/*wait=*/false);
      if (answer == kOk) (void)file->Unlock(offset, length);
      return answer == kDosLockViolation ? kLockRefused : kLockRegionFree;
    default:
      return kBadLockRequest;
  }
}

}  // namespace

void SetLockWaitStop(LockWaitStop stop) { lock_wait_stop = stop; }

uint16_t DbfLock(DbfTable* table, LockRequest request, LockWaitStop stop) {
  if (table == nullptr) return kTableNotOpen;
  if (table->ShareFlags == 0 || !SharedFlags(table->ShareFlags)) return kNoLocking;
  bool held = table->LockState == kTableLockHeld;
  if (request == Unlock && !held) return kLockNotHeld;
  if ((request == LockWait || request == LockTry) && held) return kLockAlreadyHeld;
  if (request == Unlock) {
    // After an Unlock the handle holds nothing, even when the system refuses it.
    table->LockState = 0;
    held = false;
  }
  if (held) return kLockHeldHere;
  uint16_t result = LockRegion(table->Handle.get(), request, kTableLockOffset, kTableLockLength,
                               ReadOnlyFlags(table->ShareFlags), stop);
  if (result == kOk && (request == LockWait || request == LockTry)) table->LockState = kTableLockHeld;
  return result;
}

uint16_t DbtLock(DbtMemo* memo, LockRequest request, LockWaitStop stop) {
  if (memo == nullptr) return kMemoNotOpen;
  if (!SharedFlags(memo->ShareFlags)) return kNoLocking;
  bool held = memo->LockState == kMemoLockHeld;
  if (request == Unlock && !held) return kLockNotHeld;
  if ((request == LockWait || request == LockTry || request == LockTest) && held) return kLockAlreadyHeld;
  if (request == Unlock) memo->LockState = 0;
  uint16_t result = LockRegion(memo->Handle.get(), request, kMemoLockOffset, kMemoLockLength,
                               ReadOnlyFlags(memo->ShareFlags), stop);
  if (result == kOk && (request == LockWait || request == LockTry)) memo->LockState = kMemoLockHeld;
  return result;
}

}  // namespace ravlet
