// The in-use lock on a log table (its region is in storage/locks.h): a door holds it
// shared while it has the log open, so that a pack, which takes it exclusive, never
// replaces the files under a door that still writes to them.
//
// The lock lives on a handle of its own, opened on the table for as long as the lock
// is held. The table handles of the door are closed and reopened after every change;
// this one is not, so the lock outlasts them. Destroying the object releases the lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "storage/file_io.h"

namespace ravlet {

class InUseLock {
 public:
  enum class Mode { kShared, kExclusive };

  InUseLock() = default;
  ~InUseLock() { Release(); }
  InUseLock(const InUseLock&) = delete;
  InUseLock& operator=(const InUseLock&) = delete;

  // Opens `tableName` and takes the lock in `mode`, without waiting. Returns 0 when it
  // is held (also when this object held it already), kLockRefused (540) when another
  // handle holds it in a way that excludes `mode`, or the status of the failed open
  // or lock. On failure nothing is held.
  [[nodiscard]] uint16_t Take(const std::string& tableName, Mode mode);

  // Gives the lock up and closes the handle; nothing when nothing is held.
  void Release();

  bool Held() const { return file_ != nullptr; }

 private:
  std::unique_ptr<File> file_;
};

}  // namespace ravlet
