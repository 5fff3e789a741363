// Program-wide settings of the storage engine.
//
// With the initial values each table caches exactly one record, every record write
// goes to the file at once, and memos are at most 8192 bytes. Programs set
// MemoMaxLength at start-up; the others are left alone.
#pragma once

#include <cstdint>

namespace ravlet {

// Records in a table's cache; 0 means derive the count from CacheBytes.
inline uint16_t CacheRecords = 0;
// Cache bytes when CacheRecords is 0; less than one record counts as one record.
inline uint16_t CacheBytes = 0;
// 0: a refilled cache window starts at the record asked for; 1: it is centred on it.
inline uint8_t RefillStrategy = 0;
// Every record write, and the header writes of DbfAddRecord, go to the file at once.
inline bool WriteThrough = true;
// The position that makes DbfAddRecord append.
inline constexpr int32_t AppendAtEnd = -1;
// The largest memo in bytes, its end mark 0x1A included. Memo buffers hold this many.
inline int32_t MemoMaxLength = 8192;

}  // namespace ravlet
