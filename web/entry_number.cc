// Entry numbers as the web view reads and writes them (see entry_number.h).
#include "web/entry_number.h"

#include "storage/log_format.h"
#include "web/request_target.h"

namespace ravlet {

std::optional<int32_t> StoredEntryNumber(std::string_view fn01) {
  int32_t number = 0;
  if (!RecordNumberFromText(fn01, number)) return std::nullopt;
  return number;
}

std::optional<int64_t> AddressedEntryNumber(std::string_view text) {
  if (const auto stored = StoredEntryNumber(text)) return *stored;
  const auto decimal = ParseDecimal(text);
  if (!decimal) return std::nullopt;
  return *decimal;
}

std::string EntryPath(int32_t number) { return "/entry/" + RecordNumberText(number); }

}  // namespace ravlet
