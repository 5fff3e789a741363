// Field access by name.
//
// When a table is opened, its field descriptors are read and a 257-slot hash table
// is built over the names: eight hash functions are tried and the one with the
// fewest collisions is kept. DbfGetField and DbfPutField look a name up (upper-cased,
// cut to 10 characters) and copy fixed-width text out of or into a record buffer.
// The engine converts no types; every field is text of its full width.
//
// Slots 0-126 are buckets; 128-256 are the overflow area, filled downward from 256;
// 127 is never used. A bucket holds 0 (empty), a field number 1-127, or the overflow
// slot (128-256) where its run starts. A run is read downward until a 0 slot.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ravlet {

struct DbfTable;

struct FieldDescriptor {
  std::string Name;   // up to 10 characters, as stored (not case-folded)
  char Type = ' ';    // C, N, D, L, M...
  uint8_t Length = 0;
  uint8_t Decimals = 0;  // for type 'N' only, 0 otherwise
};

inline constexpr int kFieldHashSlots = 257;
inline constexpr int kFieldHashBuckets = 127;      // slots 0-126
inline constexpr int kFieldOverflowTop = 256;      // the overflow area is 128-256
inline constexpr int kMaxFields = 127;             // more cannot be told apart from runs
inline constexpr int kFieldNameLength = 10;

using FieldHashSlots = std::array<int16_t, kFieldHashSlots>;

// The field table of an open table.
struct FieldTable {
  FieldHashSlots FieldHash{};
  uint8_t HashFunction = 1;                  // 1-8
  std::vector<FieldDescriptor> Descriptors;  // in file order; field j is Descriptors[j-1]
  std::vector<uint16_t> Offsets;             // field offsets in the record buffer
  uint8_t FieldCount = 0;
};

// The bucket (0-126) of a key under hash function 1-8. Keys longer than 10 bytes are
// cut to 10.
int FieldBucket(int function, std::string_view key);

// Inserts field number `field` under `key` with `function`; `next` is the overflow
// cursor (256 at the start of a build). Returns true when the key collided.
bool InsertField(FieldHashSlots& slots, int function, std::string_view key, int field, int& next);

// Builds the hash slots, the chosen function and the offsets over `descriptors`.
// Returns 0, 514 when memory is short, or 501 for more than 127 fields.
[[nodiscard]] uint16_t BuildFieldTable(std::vector<FieldDescriptor> descriptors, FieldTable& table);

// The number (1-based) of the field called `name` (upper-cased, cut to 10), or 0.
int LookUpField(const FieldTable& table, std::string_view name);

// Sets `text` to the field's bytes, its full width with nothing trimmed, and `type` to
// its type letter. Returns 0; 515 when no field has the name (text empty, type
// unchanged); 506 when the table is not open; 514 when `record` is shorter than a record.
[[nodiscard]] uint16_t DbfGetField(const DbfTable* table, std::string_view name, char& type,
                                   std::span<const char> record, std::string& text);

// Stores `text` left-justified and blank-padded in the field, cut to its width, and
// sets `type`. The deletion flag and other fields are left alone. Returns 0; 515 when
// no field has the name (buffer untouched); 506 when the table is not open; 514 when
// `record` is shorter than a record.
[[nodiscard]] uint16_t DbfPutField(const DbfTable* table, std::string_view name, char& type,
                                   std::span<char> record, std::string_view text);

}  // namespace ravlet
