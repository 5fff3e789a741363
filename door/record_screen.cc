// The door's record screen on the text-screen kit (see record_screen.h).
#include "door/record_screen.h"

#include "door/call_log.h"
#include "os/activity_log.h"
#include "screenkit/kit.h"
#include "screenkit/program_notices.h"
#include "storage/log_format.h"

namespace ravlet {

void KitRecordScreen::ShowStorageError(std::uint16_t status, std::string_view message) {
  LogActivityError(StorageErrorLine(status, message, dbfName_, dbtName_));
  ShowStorageErrorBox(status, message, colors_.Reverse);
}

void KitRecordScreen::ShowRecordRead(std::int32_t record) {
  WriteReadIndicator(RecordNumberShown(record, kReadIndicatorWidth));
}

void KitRecordScreen::HangUp() { HangUpNow(); }

}  // namespace ravlet
