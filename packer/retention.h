// Retention: before a pack, the entries a sysop no longer wants kept are marked
// deleted, so that the pack removes them with the others.
#pragma once

#include <cstdint>
#include <string_view>

#include "storage/dbf_table.h"

namespace ravlet {

// The picture of a record's date (FN02).
inline constexpr std::string_view kEntryDatePicture = "mm/dd/yy";

// Marks deleted the live records of `table` beyond the newest `keep` ones (by their
// place: the newest is the last) and those whose date is more than `keepDays` days
// before day `today`. A negative limit is no limit. A record whose date cannot be read
// as one is kept by the day limit (nothing tells how old it is). `marked` counts the
// records marked, also when a failure ends the work part-way. Returns 0, or the
// status of the failed read or write; the caller must hold the in-use lock exclusive.
[[nodiscard]] uint16_t MarkExpiredEntries(DbfTable* table, int32_t keep, int32_t keepDays,
                                          int32_t today, int32_t& marked);

}  // namespace ravlet
