// The door's copies of the log record (see log_record.h).
#include "door/log_record.h"

namespace ravlet {

RecordFields LogRecord;
RecordFields EditBuffer;

RecordImage RecordBuffer{};
RecordImage FetchedCopy{};
RecordImage RecheckCopy{};

std::int32_t CurrentRecord = 0;
bool RecordDeleted = false;
bool RecordUnchanged = false;

std::array<char, kMemoBufferSize> MemoBuffer{};

}  // namespace ravlet
