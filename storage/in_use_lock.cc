// The in-use lock on a log table (see in_use_lock.h).
#include "storage/in_use_lock.h"

#include "storage/locks.h"
#include "storage/status.h"

namespace ravlet {

uint16_t InUseLock::Take(const std::string& tableName, Mode mode) {
  if (file_) return kOk;
  std::unique_ptr<File> file;
  uint16_t s = CurrentFileSystem().Open(tableName, FileSystem::OpenMode::kExisting, file);
  if (s != kOk) return s;
  s = mode == Mode::kShared ? file->LockShared(kInUseLockOffset, kInUseLockLength)
                            : file->Lock(kInUseLockOffset, kInUseLockLength, /*wait=*/false);
  if (s != kOk) {
    (void)file->Close();
    return s == kDosLockViolation ? kLockRefused : s;
  }
  file_ = std::move(file);
  return kOk;
}

void InUseLock::Release() {
  if (!file_) return;
  // Closing drops the handle's locks too; the unlock comes first in case the close fails.
  (void)file_->Unlock(kInUseLockOffset, kInUseLockLength);
  (void)file_->Close();
  file_.reset();
}

}  // namespace ravlet
