// Tables: opening (good and damaged headers), reads, writes, appends, inserts,
// removals, the deletion flag, the header and the record cache.
#include "storage/dbf_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "tests/support/faulty_file_system.h"
#include "storage/locks.h"
#include "storage/settings.h"
#include "storage/status.h"
#include "tests/storage/storage_fixture.h"

namespace ravlet {
namespace {

using testing::FieldSpec;
using testing::Get32;
using testing::Put16;
using testing::Put32;
using testing::ReadBytes;
using testing::StorageTest;
using testing::TableImage;
using testing::WriteBytes;

const std::vector<FieldSpec> kFields = {{"ID", 'C', 3}, {"NAME", 'C', 6}};
constexpr size_t kHeaderLength = 32 + 2 * 32 + 1;  // 97
constexpr size_t kRecordLength = 10;

std::string Rec(const std::string& id, const std::string& name, char flag = ' ') {
  std::string r(1, flag);
  r += id;
  r.resize(4, ' ');
  r += name;
  r.resize(kRecordLength, ' ');
  return r;
}

class DbfTableTest : public StorageTest {
 protected:
  void TearDown() override {
    if (table_) (void)DbfClose(table_);
    StorageTest::TearDown();
  }
  // Writes a table of n records "001 Rec001"... and opens it.
  void MakeTable(int n, ShareMode mode = kShareExclusive) {
    std::vector<std::string> records;
    for (int i = 1; i <= n; ++i) {
      char id[4];
      std::snprintf(id, sizeof id, "%03d", i);
      records.push_back(Rec(id, std::string("Rec") + id));
    }
    WriteBytes(Path("t.dbf"), TableImage(kFields, records));
    ASSERT_EQ(DbfOpen(Path("t.dbf"), mode, table_), kOk);
  }
  std::string Read(int32_t n, uint16_t expect = kOk) {
    std::string r(kRecordLength, '?');
    int16_t deleted = 7;
    EXPECT_EQ(DbfReadRecord(table_.get(), n, r, deleted), expect) << "record " << n;
    return r;
  }
  std::string File() { return ReadBytes(Path("t.dbf")); }

  DbfTablePtr table_;
};

TEST_F(DbfTableTest, OpenReadsHeaderAndFields) {
  MakeTable(3);
  EXPECT_EQ(DbfRecordCount(table_.get()), 3);
  EXPECT_EQ(table_->HeaderLength, kHeaderLength);
  EXPECT_EQ(table_->RecordLength, kRecordLength);
  EXPECT_EQ(table_->ShareFlags, kShareFlagsExclusive);
  EXPECT_EQ(table_->LastRecordUsed, 0);
  EXPECT_EQ(Read(2), Rec("002", "Rec002"));
  EXPECT_EQ(table_->LastRecordUsed, 2);
}

TEST_F(DbfTableTest, VersionByte) {
  struct Case {
    uint8_t version;
    uint16_t status;
  } cases[] = {{0x03, kOk}, {0x83, kOk}, {0x8B, kOk}, {0x04, kNotDbaseFile}, {0x30, kNotDbaseFile}};
  for (const auto& c : cases) {
    WriteBytes(Path("v.dbf"), TableImage(kFields, {}, c.version));
    DbfTablePtr t;
    EXPECT_EQ(DbfOpen(Path("v.dbf"), kShareExclusive, t), c.status) << int(c.version);
    EXPECT_EQ(t == nullptr, c.status != kOk);
  }
}

TEST_F(DbfTableTest, MissingFileGivesFileNotFound) {
  EXPECT_EQ(DbfOpen(Path("none.dbf"), kShareNetwork, table_), kDosFileNotFound);
  EXPECT_EQ(table_, nullptr);
}

// Damaged headers are refused before anything is read through them, and the file
// stays exactly as it was.
TEST_F(DbfTableTest, DamagedHeadersAreRefusedAndLeftAlone) {
  std::string good = TableImage(kFields, {Rec("001", "A"), Rec("002", "B")});
  auto damaged = [&](auto change) {
    std::string s = good;
    change(s);
    return s;
  };
  std::vector<FieldSpec> many;
  for (int i = 0; i < 128; ++i) many.push_back({"F" + std::to_string(i), 'C', 1});
  std::string wide_fields = TableImage({{"ID", 'C', 200}, {"NAME", 'C', 200}}, {}, 0x03, 300);
  struct Case {
    const char* what;
    std::string bytes;
    uint16_t status;
  } cases[] = {
      {"header shorter than 32 bytes", good.substr(0, 20), kReadPastEnd},
      {"empty file", "", kReadPastEnd},
      {"record length 0", damaged([](std::string& s) { Put16(s, 10, 0); }), kNotDbaseFile},
      {"record length below its fields", damaged([](std::string& s) { Put16(s, 10, 9); }), kNotDbaseFile},
      {"header length beyond the file", damaged([](std::string& s) { Put16(s, 8, 60000); }), kNotDbaseFile},
      {"header length below 32", damaged([](std::string& s) { Put16(s, 8, 10); }), kNotDbaseFile},
      {"field lengths past the record", wide_fields, kNotDbaseFile},
      {"more than 127 fields", TableImage(many), kNotDbaseFile},
      {"negative record count", damaged([](std::string& s) { Put32(s, 4, 0xFFFFFFFF); }), kNotDbaseFile},
      {"count larger than the file holds", damaged([](std::string& s) { Put32(s, 4, 1000000); }), kNotDbaseFile},
  };
  for (const auto& c : cases) {
    WriteBytes(Path("bad.dbf"), c.bytes);
    for (ShareMode mode : {kShareExclusive, kShareNetwork}) {
      DbfTablePtr t;
      EXPECT_EQ(DbfOpen(Path("bad.dbf"), mode, t), c.status) << c.what;
      EXPECT_EQ(t, nullptr) << c.what;
    }
    EXPECT_EQ(ReadBytes(Path("bad.dbf")), c.bytes) << c.what;
  }
}

TEST_F(DbfTableTest, DescriptorListWithoutTerminatorOpensWithTheFieldsRead) {
  // Header length and file end right after the second descriptor: no 0x0D at all.
  std::string image = TableImage(kFields);
  image.resize(32 + 2 * 32);
  Put16(image, 8, static_cast<uint16_t>(image.size()));
  WriteBytes(Path("t.dbf"), image);
  ASSERT_EQ(DbfOpen(Path("t.dbf"), kShareExclusive, table_), kOk);
  EXPECT_EQ(table_->Fields.FieldCount, 2);
}

TEST_F(DbfTableTest, ReadOutOfRangeZeroFillsTheBuffer) {
  MakeTable(0);
  for (int32_t n : {0, 1, -5}) {
    std::string r(kRecordLength, '?');
    int16_t deleted = 7;
    EXPECT_EQ(DbfReadRecord(table_.get(), n, r, deleted), kRecordOutOfRange);
    EXPECT_EQ(r, std::string(kRecordLength, '\0'));
    EXPECT_EQ(deleted, -1);
  }
}

TEST_F(DbfTableTest, DeletedStateFollowsTheFlagByte) {
  WriteBytes(Path("t.dbf"), TableImage(kFields, {Rec("1", "A", ' '), Rec("2", "B", '*'), Rec("3", "C", 'x')}));
  ASSERT_EQ(DbfOpen(Path("t.dbf"), kShareExclusive, table_), kOk);
  const int16_t expected[] = {0, 1, -1};
  for (int n = 1; n <= 3; ++n) {
    std::string r(kRecordLength, '?');
    int16_t deleted = 7;
    ASSERT_EQ(DbfReadRecord(table_.get(), n, r, deleted), kOk);
    EXPECT_EQ(deleted, expected[n - 1]);
  }
}

TEST_F(DbfTableTest, AppendToEmptyTable) {
  MakeTable(0);
  ASSERT_EQ(DbfAddRecord(table_.get(), AppendAtEnd, Rec("001", "First")), kOk);
  EXPECT_EQ(DbfRecordCount(table_.get()), 1);
  std::string f = File();
  EXPECT_EQ(f.size(), kHeaderLength + kRecordLength + 5);
  EXPECT_EQ(f.substr(kHeaderLength, kRecordLength), Rec("001", "First"));
  EXPECT_EQ(f.substr(kHeaderLength + kRecordLength), std::string(5, '\x1A'));
  EXPECT_EQ(Get32(f, 4), 1u);
  ASSERT_EQ(DbfAddRecord(table_.get(), AppendAtEnd, Rec("002", "Second")), kOk);
  f = File();
  EXPECT_EQ(f.size(), kHeaderLength + 2 * kRecordLength + 5);
  EXPECT_EQ(Get32(f, 4), 2u);
  EXPECT_EQ(Read(1), Rec("001", "First"));
  EXPECT_EQ(Read(2), Rec("002", "Second"));
}

TEST_F(DbfTableTest, WriteOneBeyondTheLastStoresButDoesNotCount) {
  MakeTable(2);
  ASSERT_EQ(DbfWriteRecord(table_.get(), 3, Rec("003", "Extra")), kOk);
  EXPECT_EQ(DbfRecordCount(table_.get()), 2);
  EXPECT_EQ(File().substr(kHeaderLength + 2 * kRecordLength, kRecordLength), Rec("003", "Extra"));
  EXPECT_EQ(DbfWriteRecord(table_.get(), 4, Rec("004", "No")), kRecordOutOfRange);
  EXPECT_EQ(DbfWriteRecord(table_.get(), 0, Rec("000", "No")), kRecordOutOfRange);
  // Writing it twice keeps the cache to one record.
  ASSERT_EQ(DbfWriteRecord(table_.get(), 3, Rec("003", "Again")), kOk);
  EXPECT_EQ(table_->CacheLoaded, 1);
  ASSERT_EQ(DbfClose(table_), kOk);
  EXPECT_EQ(Get32(File(), 4), 2u);
}

TEST_F(DbfTableTest, InsertAtOneShiftsEverythingUp) {
  MakeTable(3);
  ASSERT_EQ(DbfAddRecord(table_.get(), 1, Rec("NEW", "Insert")), kOk);
  EXPECT_EQ(DbfRecordCount(table_.get()), 4);
  EXPECT_EQ(Read(1), Rec("NEW", "Insert"));
  EXPECT_EQ(Read(2), Rec("001", "Rec001"));
  EXPECT_EQ(Read(4), Rec("003", "Rec003"));
  std::string f = File();
  EXPECT_EQ(f.size(), kHeaderLength + 4 * kRecordLength + 5);
  EXPECT_EQ(f.substr(kHeaderLength + 4 * kRecordLength), std::string(5, '\x1A'));
  EXPECT_EQ(Get32(f, 4), 4u);
}

TEST_F(DbfTableTest, InsertAndRemovePositionsOutOfRangeTouchNothing) {
  MakeTable(3);
  std::string before = File();
  for (int32_t p : {0, 4, -2}) {
    EXPECT_EQ(DbfAddRecord(table_.get(), p, Rec("X", "X")), kPositionOutOfRange) << p;
    EXPECT_EQ(DbfRemoveRecord(table_.get(), p), kPositionOutOfRange) << p;
  }
  EXPECT_EQ(File(), before);
}

TEST_F(DbfTableTest, RemoveFirstShiftsDownAndTruncates) {
  MakeTable(3);
  ASSERT_EQ(DbfRemoveRecord(table_.get(), 1), kOk);
  EXPECT_EQ(DbfRecordCount(table_.get()), 2);
  std::string f = File();
  ASSERT_EQ(f.size(), kHeaderLength + 2 * kRecordLength + 1);
  EXPECT_EQ(f.back(), '\x1A');
  EXPECT_EQ(Get32(f, 4), 2u);
  EXPECT_EQ(Read(1), Rec("002", "Rec002"));
  EXPECT_EQ(Read(2), Rec("003", "Rec003"));
  Read(3, kRecordOutOfRange);
}

TEST_F(DbfTableTest, RemoveLastOnlyLowersTheCount) {
  MakeTable(3);
  size_t size = File().size();
  ASSERT_EQ(DbfRemoveRecord(table_.get(), 3), kOk);
  EXPECT_EQ(DbfRecordCount(table_.get()), 2);
  EXPECT_EQ(File().size(), size);
  EXPECT_EQ(Get32(File(), 4), 2u);
}

TEST_F(DbfTableTest, MarkAndUnmarkChangeOnlyTheFlag) {
  MakeTable(2);
  std::string before = File();
  ASSERT_EQ(DbfMarkDeleted(table_.get(), 2), kOk);
  std::string after = File();
  EXPECT_EQ(after[kHeaderLength + kRecordLength], '*');
  after[kHeaderLength + kRecordLength] = ' ';
  EXPECT_EQ(after, before);
  ASSERT_EQ(DbfUnmarkDeleted(table_.get(), 2), kOk);
  EXPECT_EQ(File(), before);
  EXPECT_EQ(DbfMarkDeleted(table_.get(), 3), kRecordOutOfRange);
}

// An append stopped after its record, before its end marks and count, leaves that
// record's first byte where the end mark belongs. The next record write, mark or
// unmark puts the end mark back, on an exclusive table and under the table lock of a
// shared one, and changes nothing else.
TEST_F(DbfTableTest, NextWritePutsBackAMissingEndMark) {
  struct Case {
    const char* what;
    std::function<uint16_t(DbfTable*)> op;
    std::string record1;  // record 1 as the operation leaves it
  } cases[] = {
      {"write", [](DbfTable* t) { return DbfWriteRecord(t, 1, Rec("001", "Change")); },
       Rec("001", "Change")},
      {"mark", [](DbfTable* t) { return DbfMarkDeleted(t, 1); }, Rec("001", "A", '*')},
      {"unmark", [](DbfTable* t) { return DbfUnmarkDeleted(t, 1); }, Rec("001", "A")},
  };
  const size_t end = kHeaderLength + 2 * kRecordLength;
  for (ShareMode mode : {kShareExclusive, kShareNetwork}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (mode == kShareExclusive ? " exclusive" : " shared"));
      std::string image = TableImage(kFields, {Rec("001", "A"), Rec("002", "B")});
      image.resize(end);
      image += Rec("003", "Orphan");
      WriteBytes(Path("t.dbf"), image);
      DbfTablePtr t;
      ASSERT_EQ(DbfOpen(Path("t.dbf"), mode, t), kOk);
      const bool shared = mode != kShareExclusive;
      if (shared) {
        ASSERT_EQ(DbfLock(t.get(), LockWait), kOk);
      }
      EXPECT_EQ(c.op(t.get()), kOk);
      if (shared) {
        ASSERT_EQ(DbfLock(t.get(), Unlock), kOk);
      }
      ASSERT_EQ(DbfClose(t), kOk);
      std::string expected = image;
      expected.replace(kHeaderLength, kRecordLength, c.record1);
      expected[end] = 0x1A;
      EXPECT_EQ(File(), expected);
    }
  }
}

// A shared handle's count can be older than the file's. The record another node has
// appended since lies where that handle would look for the end mark; it is a record,
// counted in the file, and a write through the older handle leaves it as it is.
TEST_F(DbfTableTest, EndMarkCheckGoesByTheFilesOwnCount) {
  MakeTable(2, kShareNetwork);
  DbfTablePtr other;
  ASSERT_EQ(DbfOpen(Path("t.dbf"), kShareNetwork, other), kOk);
  ASSERT_EQ(DbfAddRecord(other.get(), AppendAtEnd, Rec("003", "Added")), kOk);
  ASSERT_EQ(DbfClose(other), kOk);
  const std::string before = File();
  ASSERT_EQ(DbfLock(table_.get(), LockWait), kOk);
  EXPECT_EQ(DbfRecordCount(table_.get()), 2);
  EXPECT_EQ(DbfWriteRecord(table_.get(), 1, Rec("001", "Change")), kOk);
  EXPECT_EQ(DbfMarkDeleted(table_.get(), 2), kOk);
  ASSERT_EQ(DbfLock(table_.get(), Unlock), kOk);
  std::string expected = before;
  expected.replace(kHeaderLength, kRecordLength, Rec("001", "Change"));
  expected[kHeaderLength + kRecordLength] = '*';
  EXPECT_EQ(File().substr(0, expected.size()), expected);
}

TEST_F(DbfTableTest, ReadOnlyUseWritesNothing) {
  MakeTable(3, kShareNetwork);
  FaultyFileSystem fs;
  ScopedFileSystem scope(fs);
  DbfTablePtr t;
  ASSERT_EQ(DbfOpen(Path("t.dbf"), kShareNetwork, t), kOk);
  for (int n = 1; n <= 4; ++n) {
    std::string r(kRecordLength, ' ');
    int16_t d;
    (void)DbfReadRecord(t.get(), n, r, d);
  }
  ASSERT_EQ(DbfRereadHeader(t.get()), kOk);
  ASSERT_EQ(DbfClose(t), kOk);
  EXPECT_EQ(fs.writes(), 0);
}

TEST_F(DbfTableTest, ExclusiveReadsComeFromTheCacheSharedReadsFromTheFile) {
  WriteBytes(Path("t.dbf"), TableImage(kFields, {Rec("1", "A"), Rec("2", "B")}));
  FaultyFileSystem fs;
  ScopedFileSystem scope(fs);
  for (ShareMode mode : {kShareExclusive, kShareNetwork}) {
    DbfTablePtr t;
    ASSERT_EQ(DbfOpen(Path("t.dbf"), mode, t), kOk);
    std::string r(kRecordLength, ' ');
    int16_t d;
    ASSERT_EQ(DbfReadRecord(t.get(), 2, r, d), kOk);
    fs.ResetCounts();
    ASSERT_EQ(DbfReadRecord(t.get(), 2, r, d), kOk);
    EXPECT_EQ(fs.reads(), mode == kShareExclusive ? 0 : 1) << int(mode);
    ASSERT_EQ(DbfClose(t), kOk);
  }
}

TEST_F(DbfTableTest, SharedHandleSeesAnotherHandlesChanges) {
  MakeTable(2, kShareNetwork);
  DbfTablePtr other;
  ASSERT_EQ(DbfOpen(Path("t.dbf"), kShareNetwork, other), kOk);
  EXPECT_EQ(Read(2), Rec("002", "Rec002"));
  ASSERT_EQ(DbfWriteRecord(other.get(), 2, Rec("002", "Change")), kOk);
  EXPECT_EQ(Read(2), Rec("002", "Change"));
  // A record added by the other handle is seen after the header is read again.
  ASSERT_EQ(DbfAddRecord(other.get(), AppendAtEnd, Rec("003", "Added")), kOk);
  Read(3, kRecordOutOfRange);
  ASSERT_EQ(DbfRereadHeader(table_.get()), kOk);
  EXPECT_EQ(DbfRecordCount(table_.get()), 3);
  EXPECT_EQ(Read(3), Rec("003", "Added"));
  ASSERT_EQ(DbfClose(other), kOk);
}

TEST_F(DbfTableTest, RereadOfADamagedHeaderKeepsTheCopy) {
  MakeTable(2, kShareNetwork);
  std::string f = File();
  Put32(f, 4, 999);  // more records than the file holds
  WriteBytes(Path("t.dbf"), f);
  EXPECT_EQ(DbfRereadHeader(table_.get()), kNotDbaseFile);
  EXPECT_EQ(DbfRecordCount(table_.get()), 2);
  Put32(f, 4, 2);
  Put16(f, 10, 5);  // another record length
  WriteBytes(Path("t.dbf"), f);
  EXPECT_EQ(DbfRereadHeader(table_.get()), kNotDbaseFile);
  EXPECT_EQ(table_->RecordLength, kRecordLength);
}

TEST_F(DbfTableTest, CloseWritesTheHeaderOnlyAfterAWrite) {
  MakeTable(2);
  ASSERT_EQ(DbfWriteRecord(table_.get(), 1, Rec("001", "Edit")), kOk);
  // Another program changes the header's count; the close puts the handle's copy back.
  std::string f = File();
  Put32(f, 4, 1);
  WriteBytes(Path("t.dbf"), f);
  ASSERT_EQ(DbfClose(table_), kOk);
  EXPECT_EQ(table_, nullptr);
  EXPECT_EQ(Get32(File(), 4), 2u);
}

TEST_F(DbfTableTest, NotOpenHandle) {
  DbfTablePtr none;
  std::string r(kRecordLength, ' ');
  int16_t d = 5;
  EXPECT_EQ(DbfClose(none), kTableNotOpen);
  EXPECT_EQ(DbfReadRecord(nullptr, 1, r, d), kTableNotOpen);
  EXPECT_EQ(DbfWriteRecord(nullptr, 1, r), kTableNotOpen);
  EXPECT_EQ(DbfWriteHeader(nullptr), kTableNotOpen);
  EXPECT_EQ(DbfRecordCount(nullptr), 0);
}

TEST_F(DbfTableTest, ShortCallerBufferIsRefused) {
  MakeTable(1);
  std::string small(kRecordLength - 1, ' ');
  int16_t d;
  EXPECT_EQ(DbfReadRecord(table_.get(), 1, small, d), kOutOfMemory);
  EXPECT_EQ(DbfWriteRecord(table_.get(), 1, small), kOutOfMemory);
  EXPECT_EQ(DbfAddRecord(table_.get(), AppendAtEnd, small), kOutOfMemory);
  EXPECT_EQ(DbfRecordCount(table_.get()), 1);
}

// A failed write anywhere in an append, insert or remove is reported and leaves the
// header's count as it was; the next attempt works.
TEST_F(DbfTableTest, FailedWritesAreReportedAndTheHeaderCountKept) {
  struct Case {
    const char* what;
    std::function<uint16_t(DbfTable*)> op;
    int writes;  // how many writes the operation makes when nothing fails
  } cases[] = {
      {"append", [](DbfTable* t) { return DbfAddRecord(t, AppendAtEnd, Rec("NEW", "New")); }, 3},
      {"insert", [](DbfTable* t) { return DbfAddRecord(t, 2, Rec("NEW", "New")); }, 5},
      {"remove", [](DbfTable* t) { return DbfRemoveRecord(t, 2); }, 4},
  };
  for (const auto& c : cases) {
    for (int nth = 1; nth <= c.writes; ++nth) {
      WriteBytes(Path("t.dbf"), TableImage(kFields, {Rec("001", "A"), Rec("002", "B"), Rec("003", "C")}));
      FaultyFileSystem fs;
      ScopedFileSystem scope(fs);
      DbfTablePtr t;
      ASSERT_EQ(DbfOpen(Path("t.dbf"), kShareNetwork, t), kOk);
      fs.FailWrite(nth, kWriteFault, /*sticky=*/true);
      EXPECT_EQ(c.op(t.get()), kWriteFault) << c.what << " write " << nth;
      EXPECT_EQ(Get32(File(), 4), 3u) << c.what << " write " << nth;
      // Once a record was written, the close owes the header; it cannot write it
      // either and keeps the handle open for another try.
      if (t->HeaderDirty) {
        EXPECT_EQ(DbfClose(t), kWriteFault) << c.what << " write " << nth;
        ASSERT_NE(t, nullptr);
        fs.FailWrite(0);
      }
      EXPECT_EQ(DbfClose(t), kOk);
    }
  }
}

// With larger caches and either refill strategy, every record reads back as
// written, and out-of-range reads leave the window consistent.
TEST_F(DbfTableTest, LargerCachesReadAndWriteTheSameRecords) {
  for (uint16_t capacity : {1, 3, 7}) {
    for (uint8_t strategy : {0, 1}) {
      for (bool write_through : {true, false}) {
        CacheRecords = capacity;
        RefillStrategy = strategy;
        WriteThrough = write_through;
        std::string ctx = "capacity " + std::to_string(capacity) + " strategy " + std::to_string(strategy) +
                          (write_through ? " write-through" : " cached writes");
        MakeTable(10);
        for (int n : {5, 1, 10, 6, 2}) {
          ASSERT_EQ(DbfWriteRecord(table_.get(), n, Rec("W", std::to_string(n))), kOk) << ctx;
        }
        ASSERT_EQ(DbfAddRecord(table_.get(), AppendAtEnd, Rec("011", "Rec011")), kOk) << ctx;
        ASSERT_EQ(DbfWriteRecord(table_.get(), 11, Rec("W", "11")), kOk) << ctx;
        Read(12, kRecordOutOfRange);
        for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 3, 10}) {
          bool written = n == 1 || n == 2 || n == 5 || n == 6 || n == 10 || n == 11;
          char id[4];
          std::snprintf(id, sizeof id, "%03d", n);
          EXPECT_EQ(Read(n), written ? Rec("W", std::to_string(n)) : Rec(id, std::string("Rec") + id)) << ctx;
        }
        ASSERT_EQ(DbfClose(table_), kOk) << ctx;
        ASSERT_EQ(DbfOpen(Path("t.dbf"), kShareExclusive, table_), kOk) << ctx;
        EXPECT_EQ(DbfRecordCount(table_.get()), 11) << ctx;  // the close writes the header
        EXPECT_EQ(Read(6), Rec("W", "6")) << ctx;
        EXPECT_EQ(Read(10), Rec("W", "10")) << ctx;
        ASSERT_EQ(DbfClose(table_), kOk) << ctx;
      }
    }
  }
}

TEST_F(DbfTableTest, ShareFlagsFollowTheMode) {
  WriteBytes(Path("t.dbf"), TableImage(kFields));
  struct Case {
    ShareMode mode;
    uint8_t flags;
  } cases[] = {{0, 1}, {1, 0x20}, {2, 0x40}, {9, 0x40}};
  for (const auto& c : cases) {
    DbfTablePtr t;
    ASSERT_EQ(DbfOpen(Path("t.dbf"), c.mode, t), kOk);
    EXPECT_EQ(t->ShareFlags, c.flags) << int(c.mode);
    EXPECT_EQ(DbfLock(t.get(), LockTry), c.flags == 1 ? kNoLocking : kOk) << int(c.mode);
    ASSERT_EQ(DbfClose(t), kOk);
  }
}

TEST_F(DbfTableTest, ExclusiveHandleHasNoLocks) {
  MakeTable(1);
  for (LockRequest r : {LockWait, LockTry, Unlock, LockTest}) EXPECT_EQ(DbfLock(table_.get(), r), kNoLocking);
}

}  // namespace
}  // namespace ravlet
