// A FileSystem for tests that wraps another one, counts the reads and writes made
// through it, and can make writes fail from a chosen one on, or every read, to show
// that a failure at any step loses nothing. It can also run a step of the test between
// an open and the lock taken on the file, where another process could act.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "os/file_io.h"
#include "storage/status.h"

namespace ravlet {

class FaultyFileSystem final : public ForwardingFileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& base = CurrentFileSystem()) : ForwardingFileSystem(base) {}

  // The nth write from now (1 = the next one) fails with `status` without writing;
  // truncations and whole-file replacements count as writes. With sticky, every later
  // write fails too, as after a crash or a full disk. FailWrite(0) disarms.
  void FailWrite(int64_t nth, uint16_t status = kWriteFault, bool sticky = false);
  // Every read of a file opened through this file system fails with `status`, getting
  // nothing (0: reads work).
  void FailReads(uint16_t status) { readStatus_ = status; }
  // Renames and removes fail with `status` (0: they work).
  void FailRenames(uint16_t status) { renameStatus_ = status; }

  // Runs `step` once, right before the next lock (shared or exclusive) is asked for
  // through a file opened by this file system.
  void BeforeNextLock(std::function<void()> step) { beforeLock_ = std::move(step); }

  int64_t reads() const { return reads_; }
  int64_t writes() const { return writes_; }
  int64_t truncates() const { return truncates_; }
  void ResetCounts() { reads_ = writes_ = truncates_ = 0; }

  uint16_t Open(const std::string& name, OpenMode mode, std::unique_ptr<File>& file) override;
  uint16_t Rename(const std::string& from, const std::string& to) override;
  uint16_t Remove(const std::string& name) override;
  uint16_t ReplaceContents(const std::string& name, std::string_view bytes) override;

 private:
  friend class FaultyFile;
  // The status the next write gets: 0 to let it through.
  uint16_t NextWriteStatus();
  // Runs the step armed with BeforeNextLock, if any, and disarms it.
  void RunBeforeLock();

  int64_t reads_ = 0;
  int64_t writes_ = 0;
  int64_t truncates_ = 0;
  int64_t failCountdown_ = 0;  // 0: no failure armed
  uint16_t failStatus_ = kWriteFault;
  bool sticky_ = false;
  bool failing_ = false;
  uint16_t renameStatus_ = 0;
  uint16_t readStatus_ = 0;
  std::function<void()> beforeLock_;
};

}  // namespace ravlet
