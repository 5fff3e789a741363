// What the record operations tell the user: the storage error box, the "Read" indicator
// of a record just read, and the end of the run when the caller hangs up during a lock
// wait.
//
// The record operations (record_ops.h) talk only to this interface, so they run the same
// under the door's screen, a test's recording screen or a benchmark's silent one.
// KitRecordScreen draws through the text-screen kit.
#pragma once

#include <cstdint>
#include <string_view>

#include "config/colors.h"

namespace ravlet {

class RecordScreen {
 public:
  virtual ~RecordScreen() = default;

  // A storage step failed: the error box with `message` and `status`. Shown only after
  // every lock of the operation was released, since the box pauses.
  virtual void ShowStorageError(std::uint16_t status, std::string_view message) = 0;

  // Record `record` was read and loaded: the "Read" indicator.
  virtual void ShowRecordRead(std::int32_t record) = 0;

  // A lock wait was given up because the caller hung up or the door was told to end.
  // The door's screen ends the run there (the hang-up path) and does not return; a
  // screen that returns lets the operation end with kStopped.
  virtual void HangUp() = 0;
};

// The door's screen: the box in the REVERSE colour of `colors` (read when shown, so
// colours chosen after construction count), the indicator at row 1, column 71, and the
// kit's hang-up path.
class KitRecordScreen final : public RecordScreen {
 public:
  explicit KitRecordScreen(const ScreenColors& colors) : colors_(colors) {}

  void ShowStorageError(std::uint16_t status, std::string_view message) override;
  void ShowRecordRead(std::int32_t record) override;
  [[noreturn]] void HangUp() override;

 private:
  const ScreenColors& colors_;
};

}  // namespace ravlet
