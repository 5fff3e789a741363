// The check of a table against the log's layout; see log_format.h.
#include "storage/log_format.h"

#include <cstdio>

#include "storage/dbf_table.h"
#include "storage/field_table.h"
#include "storage/status.h"

namespace ravlet {

std::string RecordNumberText(std::int32_t number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%05d", static_cast<int>(number));
  return digits;
}

uint16_t CheckLogLayout(const DbfTable* table) {
  if (table == nullptr || table->OpenMark != kOpenMark) return kTableNotOpen;
  if (table->RecordLength != kLogRecordLength) return kNotDbaseFile;
  for (const LogFieldFormat& field : kLogFields) {
    const int number = LookUpField(table->Fields, field.name);
    if (number < 1) return kNoSuchField;
    const FieldDescriptor& found = table->Fields.Descriptors[static_cast<size_t>(number - 1)];
    if (found.Type != field.type || found.Length != field.length) return kNotDbaseFile;
  }
  return kOk;
}

}  // namespace ravlet
