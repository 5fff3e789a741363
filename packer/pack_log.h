// What a run of the packer did, for the activity log (os/activity_log.h): a PackScreen
// that passes every call on to the screen the user sees and writes one line at the end
// of the run:
//
//   packed R7vt.DBF: 120 entries kept, 7 removed
//   not packed (R7vt.DBF): Log in Use by a Door! Pack It Later., status 541
//   not packed (R7vt.DBF): stopped
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "packer/pack_screen.h"

namespace ravlet {

class LoggedPackScreen final : public PackScreen {
 public:
  // `shown` is the screen the calls go on to; `table` names the log in the lines.
  LoggedPackScreen(PackScreen& shown, std::string table)
      : shown_(shown), table_(std::move(table)) {}

  void NotEnoughMemory() override;
  void Title() override { shown_.Title(); }
  void Opened() override { shown_.Opened(); }
  void InProgress() override { shown_.InProgress(); }
  void RecordRead(int32_t n) override;
  void RecordDone() override;
  void ShowDbError(uint16_t status, std::string_view message) override;
  void Success() override;
  void Finish(bool blankNotice) override;
  bool StopRequested() override { return shown_.StopRequested(); }

  // The line of the run's outcome, empty until the run has one.
  const std::string& Outcome() const { return outcome_; }

 private:
  void Tell(std::string line, bool failure);

  PackScreen& shown_;
  std::string table_;
  std::int64_t kept_ = 0;
  std::int64_t done_ = 0;
  std::string outcome_;
};

}  // namespace ravlet
