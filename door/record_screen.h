// What the record operations tell the user: the storage error box, the "Read" indicator
// of a record just read, and the end of the run when the caller hangs up during a lock
// wait.
//
// The log book's record operations (log_book.h) talk only to this interface, so they
// run the same under the door's screen, a test's recording screen or a benchmark's
// silent one.
// KitRecordScreen draws through the text-screen kit.
#pragma once

#include <cstdint>
#include <string>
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
// kit's hang-up path. Each box shown is also a line of the activity log naming the log
// files `dbfName` and `dbtName` (read when shown), which the box does not name.
class KitRecordScreen final : public RecordScreen {
 public:
  KitRecordScreen(const ScreenColors& colors, const std::string& dbfName,
                  const std::string& dbtName)
      : colors_(colors), dbfName_(dbfName), dbtName_(dbtName) {}
  // The same where the files are not known: the log line names none.
  explicit KitRecordScreen(const ScreenColors& colors)
      : KitRecordScreen(colors, kNoName, kNoName) {}

  void ShowStorageError(std::uint16_t status, std::string_view message) override;
  void ShowRecordRead(std::int32_t record) override;
  [[noreturn]] void HangUp() override;

 private:
  static inline const std::string kNoName;
  const ScreenColors& colors_;
  const std::string& dbfName_;
  const std::string& dbtName_;
};

}  // namespace ravlet
