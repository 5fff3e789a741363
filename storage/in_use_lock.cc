// The in-use lock on a log table (see in_use_lock.h).
#include "storage/in_use_lock.h"

#include "storage/locks.h"
#include "storage/status.h"

namespace ravlet {

namespace {

// Whether `name` leads to the file `file` has open. A name that leads nowhere now does
// not; its next open reports it.
uint16_t NameLeadsTo(FileSystem& fs, const std::string& name, File& file, bool& same) {
  same = false;
  FileStamp locked;
  FileStamp named;
  uint16_t s = file.Stamp(locked);
  if (s == kOk) s = fs.StampOf(name, named);
  if (s == kDosFileNotFound) return kOk;
  same = s == kOk && SameFile(locked, named);
  return s;
}

}  // namespace

uint16_t InUseLock::Take(const std::string& tableName, Mode mode) {
  if (file_) return kOk;
  FileSystem& fs = CurrentFileSystem();
  // Each turn follows a pack that replaced the table between the open and the lock;
  // while no pack does, the first turn ends it.
  for (;;) {
    std::unique_ptr<File> file;
    // A shared lock needs only read access to the table; the packer's needs write access.
    const auto openMode = mode == Mode::Shared ? FileSystem::OpenMode::ReadOnly
                                                : FileSystem::OpenMode::Existing;
    uint16_t s = fs.Open(tableName, openMode, file);
    if (s != kOk) return s;
    if (mode == Mode::Shared) {
      // A look at the pack-wanted mark: held by a packer, it excludes this shared lock.
      s = file->LockShared(kPackWantedOffset, kPackWantedLength, /*wait=*/false);
      if (s == kOk) s = file->Unlock(kPackWantedOffset, kPackWantedLength);
    }
    if (s == kOk) {
      s = mode == Mode::Shared
              ? file->LockShared(kInUseLockOffset, kInUseLockLength, /*wait=*/false)
              : file->Lock(kInUseLockOffset, kInUseLockLength, /*wait=*/false);
    }
    if (s != kOk) {
      (void)file->Close();
      return s == kDosLockViolation ? kLockRefused : s;
    }
    bool same = false;
    s = NameLeadsTo(fs, tableName, *file, same);
    if (s == kOk && same) {
      file_ = std::move(file);
      return kOk;
    }
    (void)file->Unlock(kInUseLockOffset, kInUseLockLength);
    (void)file->Close();
    if (s != kOk) return s;
  }
}

InUseLock::~InUseLock() {
  Release();
  if (wanted_) {
    (void)wanted_->Unlock(kPackWantedOffset, kPackWantedLength);
    (void)wanted_->Close();
  }
}

uint16_t InUseLock::Want(const std::string& tableName) {
  if (wanted_) return kOk;
  std::unique_ptr<File> file;
  uint16_t s = CurrentFileSystem().Open(tableName, FileSystem::OpenMode::Existing, file);
  if (s != kOk) return s;
  s = file->Lock(kPackWantedOffset, kPackWantedLength, /*wait=*/false);
  if (s != kOk) {
    (void)file->Close();
    return s == kDosLockViolation ? kLockRefused : s;
  }
  wanted_ = std::move(file);
  return kOk;
}

uint16_t InUseLock::Stamp(FileStamp& stamp) const {
  return file_ ? file_->Stamp(stamp) : kTableNotOpen;
}

void InUseLock::Release() {
  if (!file_) return;
  // Closing drops the handle's locks too; the unlock comes first in case the close fails.
  (void)file_->Unlock(kInUseLockOffset, kInUseLockLength);
  (void)file_->Close();
  file_.reset();
}

}  // namespace ravlet
