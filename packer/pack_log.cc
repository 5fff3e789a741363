// The packer's line in the activity log (see pack_log.h).
#include "packer/pack_log.h"

#include "os/activity_log.h"
#include "storage/status.h"

namespace ravlet {

void LoggedPackScreen::Tell(std::string line, bool failure) {
  if (!outcome_.empty()) return;  // the first outcome is the run's
  outcome_ = std::move(line);
  failure ? LogActivityError(outcome_) : LogActivity(outcome_);
}

void LoggedPackScreen::NotEnoughMemory() {
  Tell("not packed (" + table_ + "): not enough memory", true);
  shown_.NotEnoughMemory();
}

void LoggedPackScreen::RecordRead(int32_t n) {
  ++kept_;
  shown_.RecordRead(n);
}

void LoggedPackScreen::RecordDone() {
  ++done_;
  shown_.RecordDone();
}

void LoggedPackScreen::ShowDbError(uint16_t status, std::string_view message) {
  // Logged before the box, which waits for the user.
  Tell("not packed (" + table_ + "): " + std::string(MessageText(message)) + ", status " +
           std::to_string(status),
       true);
  shown_.ShowDbError(status, message);
}

void LoggedPackScreen::Success() {
  Tell("packed " + table_ + ": " + std::to_string(kept_) + " entries kept, " +
           std::to_string(done_ - kept_) + " removed",
       false);
  shown_.Success();
}

void LoggedPackScreen::Finish(bool blankNotice) {
  Tell("not packed (" + table_ + "): stopped", true);
  shown_.Finish(blankNotice);
}

}  // namespace ravlet
