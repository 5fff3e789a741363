// The table and memo locks. A waiting lock blocks in the kernel (the file seam's
// Lock with wait), which answers only once the region is ours or on a real error.
#include "storage/locks.h"

#include "storage/status.h"

namespace ravlet {
namespace {

bool SharedFlags(uint8_t flags) { return (flags & (kShareFlagsMode1 | kShareFlagsMode2)) != 0; }

// Carries out a request on the region once the held-state checks are passed, and
// maps the system's answer to a lock result.
uint16_t LockRegion(File* file, LockRequest request, int64_t offset, int64_t length) {
  if (file == nullptr) return request == LockTest ? kLockRegionFree : kLockRefused;
  uint16_t answer;
  switch (request) {
    case LockWait:
      do {
        answer = file->Lock(offset, length, /*wait=*/true);
      } while (answer == kDosLockViolation);
      return answer == kOk ? kOk : kLockRefused;
    case LockTry:
      return file->Lock(offset, length, /*wait=*/false) == kOk ? kOk : kLockRefused;
    case Unlock:
      return file->Unlock(offset, length) == kOk ? kOk : kLockRefused;
    case LockTest:
      answer = file->Lock(offset, length, /*wait=*/false);
      if (answer == kOk) (void)file->Unlock(offset, length);
      return answer == kDosLockViolation ? kLockRefused : kLockRegionFree;
    default:
      return kBadLockRequest;
  }
}

}  // namespace

uint16_t DbfLock(DbfTable* table, LockRequest request) {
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
  uint16_t result = LockRegion(table->file.get(), request, kTableLockOffset, kTableLockLength);
  if (result == kOk && (request == LockWait || request == LockTry)) table->LockState = kTableLockHeld;
  return result;
}

uint16_t DbtLock(DbtMemo* memo, LockRequest request) {
  if (memo == nullptr) return kMemoNotOpen;
  if (!SharedFlags(memo->ShareFlags)) return kNoLocking;
  bool held = memo->LockState == kMemoLockHeld;
  if (request == Unlock && !held) return kLockNotHeld;
  if ((request == LockWait || request == LockTry || request == LockTest) && held) return kLockAlreadyHeld;
  if (request == Unlock) memo->LockState = 0;
  uint16_t result = LockRegion(memo->file.get(), request, kMemoLockOffset, kMemoLockLength);
  if (result == kOk && (request == LockWait || request == LockTry)) memo->LockState = kMemoLockHeld;
  return result;
}

}  // namespace ravlet
