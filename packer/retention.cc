// Retention; see retention.h.
#include "packer/retention.h"

#include <string>
#include <vector>

#include "base/dates.h"
#include "storage/field_table.h"
#include "storage/log_format.h"
#include "storage/status.h"

namespace ravlet {

uint16_t MarkExpiredEntries(DbfTable* table, int32_t keep, int32_t keepDays, int32_t today,
                            int32_t& marked) {
  marked = 0;
  if (keep < 0 && keepDays < 0) return kOk;
  std::vector<char> record(kLogRecordLength);
  std::string date;
  int32_t liveSeen = 0;
  // From the newest record back, so that "the newest `keep`" is counted as it goes.
  for (int32_t n = DbfRecordCount(table); n >= 1; --n) {
    int16_t deleted = 0;
    uint16_t status = DbfReadRecord(table, n, record, deleted);
    if (status != kOk) return status;
    if (deleted != 0) continue;
    ++liveSeen;
    bool expired = keep >= 0 && liveSeen > keep;
    if (!expired && keepDays >= 0) {
      char type = 0;
      status = DbfGetField(table, "FN02", type, record, date);
      if (status != kOk) return status;
      const int32_t day = DateFromText(kEntryDatePicture, date);
      expired = day != kBadDate && day < today - keepDays;
    }
    if (!expired) continue;
    status = DbfMarkDeleted(table, n);
    if (status != kOk) return status;
    ++marked;
  }
  return kOk;
}

}  // namespace ravlet
