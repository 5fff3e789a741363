// dBase III table access: open, record reads and writes through the record cache,
// appends, inserts, removals and the header.
#include "storage/dbf_table.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "storage/coding.h"
#include "storage/locks.h"
#include "storage/settings.h"
#include "storage/status.h"

namespace ravlet {
namespace {

constexpr int kEndMarksAfterAppend = 5;
// The largest cache the engine takes, whatever the settings ask for.
constexpr uint64_t kMaxCacheBytes = 16u << 20;

// The header fields of a header image.
int32_t RecordCountOf(const std::array<char, kDbfHeaderSize>& header) {
  return static_cast<int32_t>(DecodeFixed32(header.data() + kDbfRecordCountOffset));
}

uint16_t HeaderLengthOf(const std::array<char, kDbfHeaderSize>& header) {
  return DecodeFixed16(header.data() + kDbfHeaderLengthOffset);
}

uint16_t RecordLengthOf(const std::array<char, kDbfHeaderSize>& header) {
  return DecodeFixed16(header.data() + kDbfRecordLengthOffset);
}

bool IsOpen(const DbfTable* table) { return table != nullptr && table->OpenMark == kOpenMark; }

int64_t RecordOffset(const DbfTable& t, int32_t n) {
  return t.HeaderLength + static_cast<int64_t>(n - 1) * t.RecordLength;
}

void SetCount(DbfTable& t, int32_t count) {
  t.RecordCount = count;
  EncodeFixed32(t.Header.data() + kDbfRecordCountOffset, static_cast<uint32_t>(count));
}

// Reads exactly out.size() bytes at offset; 100 when the file ends first.
uint16_t ReadExactly(File& file, int64_t offset, std::span<char> out) {
  size_t got = 0;
  uint16_t s = file.ReadAt(offset, out, got);
  if (s == kOk && got < out.size()) s = kReadPastEnd;
  return s;
}

// Checks a header against the file it came from. 0 when it holds together.
uint16_t CheckHeader(const std::array<char, kDbfHeaderSize>& header, int64_t fileSize) {
  if ((static_cast<uint8_t>(header[kDbfVersionOffset]) & 0x07) != 3) return kNotDbaseFile;
  const int32_t count = RecordCountOf(header);
  const uint16_t headerLength = HeaderLengthOf(header);
  const uint16_t recordLength = RecordLengthOf(header);
  if (headerLength < kDbfHeaderSize || headerLength > fileSize) return kNotDbaseFile;
  if (recordLength == 0 || count < 0) return kNotDbaseFile;
  if (headerLength + static_cast<int64_t>(count) * recordLength > fileSize) return kNotDbaseFile;
  return kOk;
}

// Reads the field descriptors between byte 32 and the header length.
uint16_t ReadDescriptors(DbfTable& t, std::vector<FieldDescriptor>& out) {
  std::vector<char> bytes;
  try {
    bytes.resize(t.HeaderLength - kDbfHeaderSize);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  uint16_t s = ReadExactly(*t.Handle, kDbfHeaderSize, bytes);
  if (s != kOk) return s;
  int totalLength = 0;
  for (size_t at = 0; at + kDbfDescriptorSize <= bytes.size(); at += kDbfDescriptorSize) {
    const char* entry = bytes.data() + at;
    if (entry[0] == kDescriptorEnd) break;
    if (out.size() == static_cast<size_t>(kMaxFields)) return kNotDbaseFile;
    FieldDescriptor d;
    d.Name.assign(entry, strnlen(entry, kFieldNameLength));
    d.Type = entry[kDescriptorTypeOffset];
    d.Length = static_cast<uint8_t>(entry[kDescriptorLengthOffset]);
    d.Decimals = d.Type == 'N' ? static_cast<uint8_t>(entry[kDescriptorDecimalsOffset]) : 0;
    totalLength += d.Length;
    out.push_back(std::move(d));
  }
  // Every field must lie inside the record, after the deletion flag.
  if (1 + totalLength > t.RecordLength) return kNotDbaseFile;
  return kOk;
}

// Loads the cache window at record s.
uint16_t LoadWindow(DbfTable& t, int32_t s) {
  int64_t k = static_cast<int64_t>(t.RecordCount) - s + 1;
  int32_t loaded = k >= t.CacheCapacity ? t.CacheCapacity : static_cast<int32_t>(std::max<int64_t>(k, 0));
  t.CacheLoaded = 0;
  uint16_t status = ReadExactly(
      *t.Handle, RecordOffset(t, s),
      std::span<char>(t.RecordCache.data(), static_cast<size_t>(loaded) * t.RecordLength));
  if (status == kOk) t.CacheLoaded = loaded;
  return status;
}

uint16_t FlushCache(DbfTable& t) {
  uint16_t s = t.Handle->WriteAt(
      RecordOffset(t, t.CacheFirst),
      std::span<const char>(t.RecordCache.data(), static_cast<size_t>(t.CacheLoaded) * t.RecordLength));
  if (s == kOk) t.CacheDirty = false;
  return s;
}

// Moves the cache window so that it holds record n (1..RecordCount).
uint16_t Refill(DbfTable& t, int32_t n) {
  uint16_t s = t.CacheDirty ? FlushCache(t) : kOk;
  if (s != kOk) return s;
  int32_t start = n;
  if (t.CacheStrategy == 1) {
    start = std::max(1, n - t.CacheCapacity / 2);
    int64_t end = static_cast<int64_t>(start) + t.CacheCapacity - 1;
    if (end > t.RecordCount) start = std::max(1, t.RecordCount - t.CacheCapacity + 1);
  }
  s = LoadWindow(t, start);
  if (s != kOk) {
    t.CacheFirst = 0;
    return s;
  }
  t.CacheFirst = start;
  t.CacheLast = start + t.CacheLoaded - 1;
  return kOk;
}

// Empties the window past the last record, as a read out of range does.
uint16_t EmptyWindow(DbfTable& t) {
  uint16_t s = t.CacheDirty ? FlushCache(t) : kOk;
  if (s != kOk) return s;
  t.CacheFirst = t.RecordCount + 1;
  t.CacheLoaded = 0;
  t.CacheLast = t.CacheFirst - 1;
  return kOk;
}

int16_t DeletedStateOf(char flag) {
  if (flag == kRecordActive) return 0;
  if (flag == kRecordDeleted) return 1;
  return -1;
}

uint16_t WriteEndMarks(DbfTable& t, int32_t afterRecord, int count) {
  char marks[kEndMarksAfterAppend];
  std::fill_n(marks, count, kTextEndMark);
  return t.Handle->WriteAt(RecordOffset(t, afterRecord + 1), std::span<const char>(marks, count));
}

// Puts the end mark back after the last record where another byte stands there: an
// append stopped between its record and its end marks leaves the uncounted record's
// first byte in its place. A sound table costs one byte read.
//
// Only where no other process can be appending: on an exclusive table, or while this
// handle holds the table lock (another handle's append writes its record before its
// count, so without the lock an uncounted record may be one on its way). A shared
// handle's count can be older than the file's when other nodes appended since it was
// read; a byte that is no end mark is looked at again after the file's own count.
// Nothing is reported: the record asked for was written, and a failure here leaves
// the table as it was.
void RestoreEndMark(DbfTable& t) {
  if (!WriteThrough) return;
  const bool shared = t.ShareFlags != kShareFlagsExclusive;
  if (shared && t.LockState != kTableLockHeld) return;
  const auto endMarkAt = [&t](int32_t count, bool& present) {
    char byte = 0;
    size_t got = 0;
    const uint16_t s = t.Handle->ReadAt(RecordOffset(t, count + 1), std::span<char>(&byte, 1), got);
    present = got == 1 && byte == kTextEndMark;
    return s;
  };
  int32_t count = t.RecordCount;
  bool present = false;
  if (endMarkAt(count, present) != kOk || present) return;
  if (shared) {
    std::array<char, 4> counted{};
    if (ReadExactly(*t.Handle, kDbfRecordCountOffset, counted) != kOk) return;
    const auto fileCount = static_cast<int32_t>(DecodeFixed32(counted.data()));
    if (fileCount < 0) return;
    if (fileCount != count) {
      count = fileCount;
      if (endMarkAt(count, present) != kOk || present) return;
    }
  }
  (void)t.Handle->WriteAt(RecordOffset(t, count + 1), std::span<const char>(&kTextEndMark, 1));
}

// A scratch record for the shifting operations; empty when memory is short.
std::vector<char> TakeRecordMemory(const DbfTable& t) {
  try {
    return std::vector<char>(t.RecordLength);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

uint16_t SetDeletionFlag(DbfTable* table, int32_t n, char flag) {
  if (!IsOpen(table)) return kTableNotOpen;
  std::vector<char> record = TakeRecordMemory(*table);
  if (record.empty()) return kOutOfMemory;
  int16_t deleted = 0;
  uint16_t s = DbfReadRecord(table, n, record, deleted);
  if (s == kOk) {
    record[0] = flag;
    s = DbfWriteRecord(table, n, record);
  }
  return s;
}

}  // namespace

DbfTable::~DbfTable() {
  if (Handle) (void)Handle->Close();
}

uint16_t DbfOpen(std::string_view name, ShareMode mode, DbfTablePtr& table, LockWaitStop stop) {
  table.reset();
  DbfTablePtr t(new (std::nothrow) DbfTable);
  if (!t) return kOutOfMemory;
  t->Name = std::string(name);
  // The network-shareable attribute of DOS has no counterpart here; nothing to set.
  uint16_t s = CurrentFileSystem().Open(t->Name, FileOpenModeFor(mode), t->Handle);
  if (s != kOk) return s;

  bool shared = mode != kShareExclusive;
  if (shared) {
    t->ShareFlags = ShareFlagsFor(mode);
    t->LockState = 0;
    // Another failure to lock (a file system without locks) still reads the header.
    if (DbfLock(t.get(), LockWait, stop) == kStopped) return kStopped;
    s = ReadExactly(*t->Handle, 0, t->Header);
    (void)DbfLock(t.get(), Unlock);
  } else {
    s = ReadExactly(*t->Handle, 0, t->Header);
  }
  if (s != kOk) return s;

  int64_t fileSize = 0;
  s = t->Handle->Size(fileSize);
  if (s == kOk) s = CheckHeader(t->Header, fileSize);
  if (s != kOk) return s;

  t->LastRecordUsed = 0;
  t->RecordCount = RecordCountOf(t->Header);
  t->HeaderLength = HeaderLengthOf(t->Header);
  t->RecordLength = RecordLengthOf(t->Header);
  t->ShareFlags = ShareFlagsFor(mode);
  t->LockState = 0;

  std::vector<FieldDescriptor> descriptors;
  s = ReadDescriptors(*t, descriptors);
  if (s == kOk) s = BuildFieldTable(std::move(descriptors), t->Fields);
  if (s != kOk) return s;
  t->HeaderDirty = false;
  t->CacheDirty = false;

  int32_t capacity = CacheRecords > 0 ? CacheRecords
                                      : std::max<int32_t>(CacheBytes, t->RecordLength) / t->RecordLength;
  uint64_t cacheBytes = static_cast<uint64_t>(capacity) * t->RecordLength;
  if (cacheBytes > kMaxCacheBytes) return kOutOfMemory;
  try {
    t->RecordCache.resize(cacheBytes);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  t->CacheCapacity = capacity;
  t->CacheSize = static_cast<uint32_t>(cacheBytes);
  t->CacheStrategy = RefillStrategy;
  t->CacheFirst = 1;
  s = LoadWindow(*t, 1);
  if (s != kOk) return s;
  t->CacheLast = t->CacheFirst + t->CacheLoaded - 1;

  t->OpenMark = kOpenMark;
  table = std::move(t);
  return kOk;
}

uint16_t DbfClose(DbfTablePtr& table) {
  if (!IsOpen(table.get())) return kTableNotOpen;
  DbfTable& t = *table;
  uint16_t s = kOk;
  if (t.HeaderDirty) s = t.Handle->WriteAt(0, t.Header);
  if (s == kOk && t.CacheDirty) s = FlushCache(t);
  if (s != kOk) return s;
  s = t.Handle->Close();
  t.Handle.reset();
  t.OpenMark = 0;
  table.reset();
  return s;
}

uint16_t DbfReadRecord(DbfTable* table, int32_t n, std::span<char> record, int16_t& deleted) {
  if (!IsOpen(table)) return kTableNotOpen;
  DbfTable& t = *table;
  if (record.size() < t.RecordLength) return kOutOfMemory;
  uint16_t s = kOk;
  if (n < 1 || n > t.RecordCount) {
    s = EmptyWindow(t);
    std::fill_n(record.data(), t.RecordLength, '\0');
    if (s == kOk) s = kRecordOutOfRange;
  } else {
    t.LastRecordUsed = n;
    bool fromFile = WriteThrough && t.ShareFlags != kShareFlagsExclusive;
    bool cached = n >= t.CacheFirst && n < t.CacheFirst + t.CacheLoaded;
    if (fromFile || !cached) s = Refill(t, n);
    if (s == kOk) {
      std::memcpy(record.data(), t.RecordCache.data() + static_cast<size_t>(n - t.CacheFirst) * t.RecordLength,
                  t.RecordLength);
    }
  }
  deleted = DeletedStateOf(record[0]);
  return s;
}

uint16_t DbfReadRecords(DbfTable* table, int32_t first, int32_t count, std::span<char> records,
                        int32_t& got) {
  got = 0;
  if (!IsOpen(table)) return kTableNotOpen;
  DbfTable& t = *table;
  const int64_t last = std::min<int64_t>(int64_t{first} + count - 1, t.RecordCount);
  if (first < 1 || count < 1 || last < first) return kOk;
  const auto wanted = static_cast<size_t>(last - first + 1);
  if (records.size() < wanted * t.RecordLength) return kOutOfMemory;
  size_t bytes = 0;
  const uint16_t s =
      t.Handle->ReadAt(RecordOffset(t, first), records.first(wanted * t.RecordLength), bytes);
  if (s == kOk) got = static_cast<int32_t>(bytes / t.RecordLength);
  return s;
}

namespace {

// DbfWriteRecord without the end mark check: the inserts and removals write records
// past the count on their way, where that check would see no end mark.
uint16_t StoreRecord(DbfTable* table, int32_t n, std::span<const char> record) {
  if (!IsOpen(table)) return kTableNotOpen;
  DbfTable& t = *table;
  if (n < 1 || n > t.RecordCount + static_cast<int64_t>(1)) return kRecordOutOfRange;
  if (record.size() < t.RecordLength) return kOutOfMemory;

  uint16_t s = kOk;
  // The window moves when n lies outside it, or past its loaded records (where the
  // slots before n would hold nothing of the file).
  if (n < t.CacheFirst || n >= t.CacheFirst + static_cast<int64_t>(t.CacheCapacity) ||
      n > t.CacheFirst + static_cast<int64_t>(t.CacheLoaded)) {
    s = n > t.RecordCount ? EmptyWindow(t) : Refill(t, n);
    if (s != kOk) return s;
  }
  int32_t slot = n - t.CacheFirst;
  std::memcpy(t.RecordCache.data() + static_cast<size_t>(slot) * t.RecordLength, record.data(), t.RecordLength);
  // The record just past the last one joins the window; writing it twice does not
  // count it twice.
  t.CacheLoaded = std::max(t.CacheLoaded, slot + 1);
  t.CacheLast = t.CacheFirst + t.CacheLoaded - 1;
  t.CacheDirty = true;

  if (WriteThrough) {
    s = t.Handle->WriteAt(RecordOffset(t, n), record.first(t.RecordLength));
    t.CacheDirty = false;
    if (s != kOk) {
      // The cache never holds bytes that the file does not.
      t.CacheLoaded = 0;
      t.CacheFirst = 0;
    }
  }
  if (s == kOk) {
    t.HeaderDirty = true;
    t.LastRecordUsed = n;
  }
  return s;
}

}  // namespace

uint16_t DbfWriteRecord(DbfTable* table, int32_t n, std::span<const char> record) {
  const uint16_t s = StoreRecord(table, n, record);
  if (s == kOk && n <= table->RecordCount) RestoreEndMark(*table);
  return s;
}

uint16_t DbfAddRecord(DbfTable* table, int32_t position, std::span<const char> record) {
  if (!IsOpen(table)) return kTableNotOpen;
  DbfTable& t = *table;
  if (position == AppendAtEnd) {
    int32_t n = t.RecordCount + 1;
    uint16_t s = StoreRecord(table, n, record);
    if (s == kOk) {
      SetCount(t, n);
      if (WriteThrough) s = WriteEndMarks(t, n, kEndMarksAfterAppend);
      if (s != kOk) {
        // The record went out but its end marks did not (a full disk): the old end
        // mark goes back over the record's first byte, which needs no new space, so
        // the table ends where it did and the record is not counted.
        SetCount(t, n - 1);
        (void)WriteEndMarks(t, n - 1, 1);
        t.CacheLoaded = 0;
        t.CacheFirst = 0;
      }
      if (s == kOk && WriteThrough) s = t.Handle->WriteAt(0, t.Header);
    }
    return s;
  }
  if (position < 1 || position > t.RecordCount) return kPositionOutOfRange;
  if (record.size() < t.RecordLength) return kOutOfMemory;

  std::vector<char> moving = TakeRecordMemory(t);
  if (moving.empty()) return kOutOfMemory;
  uint16_t s = kOk;
  int16_t deleted = 0;
  for (int32_t i = t.RecordCount; s == kOk && i >= position; --i) {
    s = DbfReadRecord(table, i, moving, deleted);
    if (s == kOk) s = StoreRecord(table, i + 1, moving);
    if (s == kOk && i == t.RecordCount) s = WriteEndMarks(t, i + 1, kEndMarksAfterAppend);
  }
  moving.clear();
  if (s == kOk) s = StoreRecord(table, position, record);
  if (s != kOk) return s;
  SetCount(t, t.RecordCount + 1);
  if (WriteThrough) s = t.Handle->WriteAt(0, t.Header);
  return s;
}

uint16_t DbfRemoveRecord(DbfTable* table, int32_t n) {
  if (!IsOpen(table)) return kTableNotOpen;
  DbfTable& t = *table;
  if (n < 1 || n > t.RecordCount) return kPositionOutOfRange;
  std::vector<char> moving = TakeRecordMemory(t);
  if (moving.empty()) return kOutOfMemory;
  uint16_t s = kOk;
  int16_t deleted = 0;
  for (int32_t i = n; s == kOk && i <= t.RecordCount - 1; ++i) {
    s = DbfReadRecord(table, i + 1, moving, deleted);
    if (s == kOk) s = StoreRecord(table, i, moving);
    if (s == kOk && i == t.RecordCount - 1) {
      s = WriteEndMarks(t, i, 1);
      if (s == kOk) s = t.Handle->Truncate(RecordOffset(t, i + 1) + 1);
    }
  }
  if (s == kOk && t.CacheDirty) s = FlushCache(t);
  if (s != kOk) return s;
  // The window may hold the old last record, which is gone now.
  t.CacheFirst = 0;
  t.CacheLoaded = 0;
  t.CacheLast = -1;
  SetCount(t, t.RecordCount - 1);
  return DbfWriteHeader(table);
}

uint16_t DbfMarkDeleted(DbfTable* table, int32_t n) { return SetDeletionFlag(table, n, kRecordDeleted); }

uint16_t DbfUnmarkDeleted(DbfTable* table, int32_t n) { return SetDeletionFlag(table, n, kRecordActive); }

uint16_t DbfRereadHeader(DbfTable* table) {
  if (!IsOpen(table)) return kTableNotOpen;
  DbfTable& t = *table;
  std::array<char, kDbfHeaderSize> header{};
  uint16_t s = ReadExactly(*t.Handle, 0, header);
  int64_t fileSize = 0;
  if (s == kOk) s = t.Handle->Size(fileSize);
  if (s == kOk) s = CheckHeader(header, fileSize);
  // Records are placed by the lengths read at the open; a header that changed them
  // belongs to another table.
  if (s == kOk &&
      (HeaderLengthOf(header) != t.HeaderLength || RecordLengthOf(header) != t.RecordLength)) {
    s = kNotDbaseFile;
  }
  if (s != kOk) return s;
  t.Header = header;
  t.RecordCount = RecordCountOf(header);
  return kOk;
}

uint16_t DbfWriteHeader(DbfTable* table) {
  if (!IsOpen(table)) return kTableNotOpen;
  return table->Handle->WriteAt(0, table->Header);
}

int32_t DbfRecordCount(const DbfTable* table) {
  if (!IsOpen(table)) return 0;
  return RecordCountOf(table->Header);
}

}  // namespace ravlet
