// How the web view names an entry: by the number its record holds in FN01, which the
// door gives once and a pack keeps, never by the record's place in the table (which a
// pack changes). Numbers grow along the table, so an entry is found by a binary search
// on them (FindEntry in web/log_queries.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ravlet {

// The number that a stored FN01 text holds: five decimal digits up to 99,999, or the
// letter form past that (RecordNumberText in storage/log_format.h); nothing for any
// other text (a blank field, say).
std::optional<int32_t> StoredEntryNumber(std::string_view fn01);

// The number that an address names: the stored form ("00017", "A0000") or the decimal
// number with or without leading zeros ("17", "100000"). Nothing for any other text;
// a number past every entry's (or 0) is given as it is, to be found missing.
std::optional<int64_t> AddressedEntryNumber(std::string_view text);

// The path of the page of the entry numbered `number` (from 1), with its stored form:
// "/entry/00017".
std::string EntryPath(int32_t number);

}  // namespace ravlet
