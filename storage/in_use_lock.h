// The in-use lock on a log table (its region is in storage/locks.h): a door holds it
// shared while it has the log open, so that a pack, which takes it exclusive, never
// replaces the files under a door that still writes to them.
//
// The lock lives on a handle of its own, opened on the table for as long as the lock
// is held. The table handles of the door are closed and reopened after every change;
// this one is not, so the lock outlasts them. Destroying the object releases the lock.
//
// The lock is always held on the file the table's name leads to. A pack puts a new
// table in place by a rename; a lock taken on the file that had the name before would
// keep no pack away from the new one, and what the holder then wrote would be lost with
// the old file. So after locking, Take looks the name up again and, when it leads to
// another file now, lets go and starts over on that one. Once held, the lock keeps any
// pack from replacing the file, so every later open of the name by its holder (the
// door's reopens after each change among them) opens the file locked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "os/file_io.h"

namespace ravlet {

class InUseLock {
 public:
  enum class Mode { Shared, Exclusive };

  InUseLock() = default;
  ~InUseLock();
  InUseLock(const InUseLock&) = delete;
  InUseLock& operator=(const InUseLock&) = delete;

  // Opens `tableName` and takes the lock in `mode`, without waiting, on the file the
  // name leads to once the lock is had (see above). Returns 0 when it is held (also
  // when this object held it already), kLockRefused (540) when another handle holds it
  // in a way that excludes `mode` or, for kShared, while a packer holds its pack-wanted
  // mark (see Want), or the status of the failed open, lock or look-up.
  // On failure nothing is held.
  [[nodiscard]] uint16_t Take(const std::string& tableName, Mode mode);

  // Gives the lock up and closes the handle; nothing when nothing is held. A pack-wanted
  // mark (Want) stays.
  void Release();

  bool Held() const { return file_ != nullptr; }

  // The packer's mark that it wants the lock exclusive (the pack-wanted region of
  // storage/locks.h), taken on a handle of its own before the first Take and kept
  // until the object goes: while it is held, every shared Take is refused (540), so
  // readers that give the lock back between short reads make way for the pack within
  // one read, and none can start after the mark. Returns 0, kLockRefused when another
  // packer holds the mark, or the status of the failed open or lock.
  [[nodiscard]] uint16_t Want(const std::string& tableName);

  // The identity of the file the held lock is on (0), or kTableNotOpen.
  [[nodiscard]] uint16_t Stamp(FileStamp& stamp) const;

 private:
  std::unique_ptr<File> file_;
  std::unique_ptr<File> wanted_;  // holds the pack-wanted mark
};

}  // namespace ravlet
