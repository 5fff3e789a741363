// dBase III tables, one record at a time, through an open handle.
//
// File layout (little-endian):
//
//   header     0  version byte (low three bits 3: 0x03, 0x83)
//              1  date of last update, three bytes (kept as read)
//              4  record count, 32 bits (also the table lock region)
//              8  header length, 16 bits: the offset of record 1
//             10  record length, 16 bits, the deletion flag included
//             12  20 bytes kept as read
//   fields    32  32-byte descriptors until one starting with 0x0D:
//                 name (0-10, NUL-ended), type letter (11), length (16), decimals (17)
//   records       record n at header length + (n - 1) * record length:
//                 deletion flag (' ' active, '*' deleted), then the fields without gaps
//   end           0x1A bytes after the last record
//
// The engine never creates a table and never writes the descriptors. A table header
// is outside input: a header that does not hold together is refused with 501
// (kNotDbaseFile) before anything is read or written through it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/field_table.h"
#include "os/file_io.h"
#include "storage/text_end.h"

namespace ravlet {

// The open argument of DbfOpen and DbtOpen.
using ShareMode = uint8_t;
inline constexpr ShareMode kShareExclusive = 0;  // no locking; reads may come from the cache
inline constexpr ShareMode kShareNetwork = 1;    // shared: every read goes to the file
inline constexpr ShareMode kShareNetwork2 = 2;   // shared, the same as 1 for the engine
// Shared as 1 for a process that only reads: the file is opened read-only and its
// table and memo locks are shared (read) locks. A reader's lock and a writer's exclude
// each other, so a reader still waits for a writer and a writer for its readers;
// readers do not wait for each other.
inline constexpr ShareMode kShareNetworkRead = 3;

inline constexpr uint8_t kShareFlagsExclusive = 1;
inline constexpr uint8_t kShareFlagsMode1 = 0x20;
inline constexpr uint8_t kShareFlagsMode2 = 0x40;
inline constexpr uint8_t kShareFlagsReadOnly = 0x80;  // with 0x20: opened with kShareNetworkRead

// Whether a waiting lock is to give up (storage/locks.h).
using LockWaitStop = bool (*)();

// How a table or memo file opened with `mode` is opened through the file seam.
inline FileSystem::OpenMode FileOpenModeFor(ShareMode mode) {
  return mode == kShareNetworkRead ? FileSystem::OpenMode::ReadOnly
                                   : FileSystem::OpenMode::Existing;
}
// The share flags of a handle opened with `mode`: any mode other than 0, 1 and 3
// counts as the second shared mode.
inline uint8_t ShareFlagsFor(ShareMode mode) {
  if (mode == kShareExclusive) return kShareFlagsExclusive;
  if (mode == kShareNetwork) return kShareFlagsMode1;
  if (mode == kShareNetworkRead) return kShareFlagsMode1 | kShareFlagsReadOnly;
  return kShareFlagsMode2;
}

// The header (see the layout above).
inline constexpr int kDbfHeaderSize = 32;
inline constexpr int kDbfVersionOffset = 0;
inline constexpr int kDbfDateOffset = 1;
inline constexpr int kDbfRecordCountOffset = 4;
inline constexpr int kDbfHeaderLengthOffset = 8;
inline constexpr int kDbfRecordLengthOffset = 10;

// A field descriptor, and the byte that ends the list of them.
inline constexpr int kDbfDescriptorSize = 32;
inline constexpr int kDescriptorTypeOffset = 11;
inline constexpr int kDescriptorLengthOffset = 16;
inline constexpr int kDescriptorDecimalsOffset = 17;
inline constexpr char kDescriptorEnd = 0x0D;

inline constexpr char kRecordActive = ' ';
inline constexpr char kRecordDeleted = '*';

// One open table. DbfOpen creates it and a successful DbfClose releases it.
// Destroying a handle that was never closed closes its file without writing anything.
struct DbfTable {
  ~DbfTable();

  uint16_t OpenMark = 0;  // kOpenMark (505) while open
  std::string Name;
  std::unique_ptr<File> Handle;
  int32_t RecordCount = 0;     // equals the header copy's count between operations
  int32_t LastRecordUsed = 0;  // the last record read within range or written
  uint8_t LockState = 0;       // 2 while this handle holds the table lock
  uint8_t ShareFlags = 0;      // ShareFlagsFor(the open mode)
  FieldTable Fields;
  bool HeaderDirty = false;    // a record was written since the open
  std::array<char, kDbfHeaderSize> Header{};  // as last read, count as maintained
  uint16_t HeaderLength = 0;
  uint16_t RecordLength = 0;

  // The record cache: whole records CacheFirst..CacheLast, CacheLoaded of them.
  std::vector<char> RecordCache;
  int32_t CacheCapacity = 0;
  int32_t CacheFirst = 0;
  int32_t CacheLast = 0;
  int32_t CacheLoaded = 0;
  uint32_t CacheSize = 0;  // bytes: capacity * record length
  uint8_t CacheStrategy = 0;
  bool CacheDirty = false;
};

using DbfTablePtr = std::unique_ptr<DbfTable>;

// Opens an existing table. On success `table` holds the open handle; on failure it is
// null, the file is closed and the status says why: an OS code, 100 for a header or
// first record cut short, 501 for a version byte whose low bits are not 3 or a damaged
// header (a record length of 0 or smaller than its fields, a header length beyond the
// file or below 32, a record count that is negative or larger than the file holds,
// more than 127 fields), 514 when memory is short. Shared modes take the table lock
// around the header read; 548 (kStopped) when that wait was given up (locks.h; `stop`
// is asked instead of the program's stop function when given).
[[nodiscard]] uint16_t DbfOpen(std::string_view name, ShareMode mode, DbfTablePtr& table,
                               LockWaitStop stop = nullptr);

// Writes the header if a record was written and flushes the cache, then closes the
// file and releases the handle. 506 when not open. When the header write or flush
// fails the handle stays open and the caller may try again.
[[nodiscard]] uint16_t DbfClose(DbfTablePtr& table);

// Reads record n into `record` (at least a record length). Out of range: 502 with the
// buffer zero-filled. `deleted` is 0 for a blank flag, 1 for '*', -1 otherwise, taken
// from the buffer whatever the status. A shared table always reads the file.
[[nodiscard]] uint16_t DbfReadRecord(DbfTable* table, int32_t n, std::span<char> record,
                                     int16_t& deleted);

// Reads records first..first + count - 1 straight from the file with one read, into
// `records` (count record lengths); `got` is the number of whole records read, from
// first on. Records past the record count are not read, and a file that ends early
// gives fewer: a caller that needs those reads them one by one with DbfReadRecord,
// which reports why. Neither the record cache nor LastRecordUsed changes. For a scan,
// which would otherwise make a call for every record. 506 when not open, 514 when
// `records` is too small, the read's error otherwise.
[[nodiscard]] uint16_t DbfReadRecords(DbfTable* table, int32_t first, int32_t count,
                                      std::span<char> records, int32_t& got);

// Writes record n (1 to count + 1) from `record`. Never changes the record count.
// A write of a counted record also puts the end mark back after the last record where
// it is missing (an append stopped after its record and before its end marks and
// count), on an exclusive table or while this handle holds the table lock; it looks at
// one byte for that on a sound table.
[[nodiscard]] uint16_t DbfWriteRecord(DbfTable* table, int32_t n, std::span<const char> record);

// Appends (position AppendAtEnd) or inserts at 1..count. Appending writes the record,
// five 0x1A bytes after it and the header. Other positions: 526, nothing touched.
[[nodiscard]] uint16_t DbfAddRecord(DbfTable* table, int32_t position, std::span<const char> record);

// Removes record n, shifting the later records down; the file then ends one 0x1A after
// the last record. Removing the last record only lowers the count. 526 out of range.
[[nodiscard]] uint16_t DbfRemoveRecord(DbfTable* table, int32_t n);

// Sets the deletion flag of record n to '*' or to a blank; nothing else changes, but
// for a missing end mark put back as DbfWriteRecord does.
[[nodiscard]] uint16_t DbfMarkDeleted(DbfTable* table, int32_t n);
[[nodiscard]] uint16_t DbfUnmarkDeleted(DbfTable* table, int32_t n);

// Reads the header again (to learn of records added by others). A header that no
// longer holds together with the open table (501) or cannot be read leaves the copy
// as it was.
[[nodiscard]] uint16_t DbfRereadHeader(DbfTable* table);

// Writes the header copy at offset 0. 506 when not open.
[[nodiscard]] uint16_t DbfWriteHeader(DbfTable* table);

// The record count of the header copy (0 for a handle that is not open).
int32_t DbfRecordCount(const DbfTable* table);

}  // namespace ravlet
