// The reads a scan makes: runs of records with one read of the table, memos taken out
// of bytes of the memo file read together, and the batches built of both. All must give
// what the one-at-a-time reads give.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "storage/dbf_table.h"
#include "storage/dbt_memo.h"
#include "storage/memo_batch.h"
#include "storage/scan_batch.h"
#include "storage/settings.h"
#include "storage/status.h"
#include "tests/storage/storage_fixture.h"

namespace ravlet {
namespace {

using testing::FieldSpec;
using testing::kMemoTable;
using testing::Put32;
using testing::ReadBytes;
using testing::StorageTest;
using testing::TableImage;
using testing::WriteBytes;

using ScanReadsTest = StorageTest;

// Clocks for batches, so that what a batch holds does not depend on how busy the
// machine is: one at which no time passes, and one that moves on by a set step each
// time it is read.
std::chrono::steady_clock::time_point StoppedClock() { return {}; }
std::chrono::nanoseconds clockStep{0};
std::chrono::steady_clock::time_point clockNow{};
std::chrono::steady_clock::time_point SteppingClock() { return clockNow += clockStep; }

TEST_F(ScanReadsTest, RunsOfRecordsReadAsOneByOne) {
  const std::vector<FieldSpec> fields = {{"ID", 'C', 3}, {"NAME", 'C', 6}};
  std::vector<std::string> records;
  for (int i = 1; i <= 9; ++i) {
    char id[12];
    std::snprintf(id, sizeof id, "%03d", i);
    records.push_back((i == 4 ? "*" : " ") + std::string(id) + "Rec" + id);
  }
  WriteBytes(Path("t.dbf"), TableImage(fields, records));
  DbfTablePtr table;
  ASSERT_EQ(DbfOpen(Path("t.dbf"), kShareNetwork, table), kOk);

  struct Case {
    int32_t first, count, want;
  } cases[] = {{1, 9, 9}, {3, 4, 4}, {7, 10, 3}, {9, 1, 1}, {10, 5, 0}, {0, 3, 0}};
  for (const Case& c : cases) {
    std::vector<char> run(static_cast<size_t>(c.count) * 10, '?');
    int32_t got = -1;
    EXPECT_EQ(DbfReadRecords(table.get(), c.first, c.count, run, got), kOk) << c.first;
    ASSERT_EQ(got, c.want) << c.first;
    for (int32_t i = 0; i < got; ++i) {
      std::string one(10, '?');
      int16_t deleted = 0;
      ASSERT_EQ(DbfReadRecord(table.get(), c.first + i, one, deleted), kOk);
      EXPECT_EQ(std::string(run.data() + i * 10, 10), one) << c.first + i;
    }
  }
  std::vector<char> small(5);
  int32_t got = 0;
  EXPECT_EQ(DbfReadRecords(table.get(), 1, 2, small, got), kOutOfMemory);
  EXPECT_EQ(got, 0);

  // Another program cuts the file inside record 8 while the table is open: the run holds
  // the whole records before it, and record 8 is left to a read of its own.
  const std::string whole = ReadBytes(Path("t.dbf"));
  ASSERT_EQ(truncate(Path("t.dbf").c_str(), static_cast<off_t>(whole.size() - 16)), 0);
  std::vector<char> run(90);
  EXPECT_EQ(DbfReadRecords(table.get(), 1, 9, run, got), kOk);
  EXPECT_EQ(got, 7);
  ASSERT_EQ(DbfClose(table), kOk);
}

// Every kind of memo a file may hold, read both ways: the text through its end mark and
// the status must agree, from the whole file's bytes and from bytes read from the block
// on, taken out or found in place. Bytes that stop short of a memo's extent (not at the
// file's end) are refused.
TEST_F(ScanReadsTest, MemosTakenFromBytesReadAsMemosReadFromTheFile) {
  MemoMaxLength = 1024;  // small enough for texts to run up to and past it
  std::string file(512, '\0');
  Put32(file, 0, 20);
  auto at = [&](int block, const std::string& bytes) {
    file.resize(std::max(file.size(), static_cast<size_t>(block) * 512 + bytes.size()), '\0');
    file.replace(static_cast<size_t>(block) * 512, bytes.size(), bytes);
  };
  at(1, "hello\r\nworld\x1a");
  at(2, std::string(1023, 'x') + "\x1a");      // fills the largest memo exactly
  at(5, std::string(1500, 'y'));               // no end mark within the largest memo
  at(9, std::string("with\0nul\x1a", 9));      // a NUL before the end mark
  at(10, "\x1a");                              // an empty text
  at(11, std::string(700, 'z'));               // the file ends before any end mark
  WriteBytes(Path("m.dbt"), file);
  DbtMemoPtr memo;
  ASSERT_EQ(DbtOpen(Path("m.dbt"), kShareNetwork, memo), kOk);

  auto upToMark = [](std::span<const char> b) {
    return std::string(b.begin(), std::find(b.begin(), b.end(), '\x1a'));
  };
  const std::vector<std::string> blocks = {"         1", "         2", "         5", "9",
                                           "        10", "        11", "        12",
                                           "        99", "         0", "   x",   "          "};
  for (const std::string& block : blocks) {
    SCOPED_TRACE("block text [" + block + "]");
    std::vector<char> fromFile(1024, '#');
    const uint16_t fileStatus = DbtReadMemo(memo.get(), fromFile, block);

    // The whole file, read with one read.
    std::vector<char> all(file.size() + 4096);
    size_t got = 0;
    ASSERT_EQ(DbtReadBytes(memo.get(), 0, all, got), kOk);
    ASSERT_EQ(got, file.size());
    std::vector<char> fromBytes(1024, '#');
    EXPECT_EQ(DbtMemoFromBytes(std::span<const char>(all.data(), got), 0, true, fromBytes, block),
              fileStatus);
    if (fileStatus == kOk) {
      EXPECT_EQ(upToMark(fromBytes), upToMark(fromFile));
    }
    std::span<const char> inPlace;
    EXPECT_EQ(DbtMemoInBytes(std::span<const char>(all.data(), got), 0, true, 1024, block,
                             inPlace),
              fileStatus);
    EXPECT_EQ(upToMark(inPlace), fileStatus == kOk ? upToMark(fromFile) : "");

    // From the block on, as far as the largest memo reaches.
    int32_t n = 0;
    if (!ParseMemoBlockText(block, n) || n < 1) continue;
    std::vector<char> window(1024);
    ASSERT_EQ(DbtReadBytes(memo.get(), MemoBlockOffset(n), window, got), kOk);
    std::vector<char> fromWindow(1024, '#');
    EXPECT_EQ(DbtMemoFromBytes(std::span<const char>(window.data(), got), MemoBlockOffset(n),
                               got < window.size(), fromWindow, block),
              fileStatus);
    if (fileStatus == kOk) {
      EXPECT_EQ(upToMark(fromWindow), upToMark(fromFile));
    }
    EXPECT_EQ(DbtMemoInBytes(std::span<const char>(window.data(), got), MemoBlockOffset(n),
                             got < window.size(), 1024, block, inPlace),
              fileStatus);
    EXPECT_EQ(upToMark(inPlace), fileStatus == kOk ? upToMark(fromFile) : "");
    // Bytes that stop short of the memo's extent stand in for nothing.
    if (got == window.size()) {
      EXPECT_EQ(DbtMemoFromBytes(std::span<const char>(window.data(), 100), MemoBlockOffset(n),
                                 false, fromWindow, block),
                kReadPastEnd);
    }
  }
  ASSERT_EQ(DbtClose(memo), kOk);
}

// The spans of a batch's texts: close texts share a read, far ones do not, a read stops
// growing at the most asked for, and each span reaches as far as its last text's read.
TEST_F(ScanReadsTest, TextsAreLaidOutInSpansThatHoldEveryReadWhole) {
  struct Case {
    std::vector<int32_t> blocks;
    int64_t limit;
    std::vector<MemoSpan> want;
  } cases[] = {
      {{}, 1024, {}},
      {{1, 2, 3}, 1024, {{512, 2048, 0, 3}}},
      {{1, 4}, 1024, {{512, 2560, 0, 2}}},                       // just within the gap
      {{1, 5}, 1024, {{512, 1024, 0, 1}, {2560, 1024, 1, 2}}},   // just beyond it
      {{1, 2, 3, 4, 5, 6, 7, 8}, 1024, {{512, 4096, 0, 7}, {4096, 1024, 7, 8}}},
      {{1, 2}, 8192, {{512, 8192, 0, 1}, {1024, 8192, 1, 2}}},   // one read beyond the most
  };
  for (const Case& c : cases) {
    const std::vector<MemoSpan> spans = MemoReadSpans(c.blocks, c.limit, 512, 4096);
    ASSERT_EQ(spans.size(), c.want.size()) << c.blocks.size() << " blocks, limit " << c.limit;
    for (size_t i = 0; i < spans.size(); ++i) {
      SCOPED_TRACE("span " + std::to_string(i));
      EXPECT_EQ(spans[i].Offset, c.want[i].Offset);
      EXPECT_EQ(spans[i].Length, c.want[i].Length);
      EXPECT_EQ(spans[i].First, c.want[i].First);
      EXPECT_EQ(spans[i].Past, c.want[i].Past);
    }
  }
}

// A batch serves exactly what a memo read gives for every text it read, in several spans
// of the file, and leaves to the caller's own read what it cannot stand in for: a block
// it was not asked for, one that names no memo, a buffer larger than it read for.
TEST_F(ScanReadsTest, ABatchServesWhatAMemoReadGivesAndNothingElse) {
  MemoMaxLength = 1024;
  std::string file(512, '\0');
  Put32(file, 0, 1000);
  auto at = [&](int block, const std::string& bytes) {
    file.resize(std::max(file.size(), static_cast<size_t>(block) * 512 + bytes.size()), '\0');
    file.replace(static_cast<size_t>(block) * 512, bytes.size(), bytes);
  };
  at(1, "first\x1a");
  at(2, std::string(1023, 'x') + "\x1a");
  at(4, std::string("with\0nul\x1a", 9));
  at(5, "not asked for\x1a");
  at(600, "far away, a read of its own\x1a");  // far past the gap from the others
  at(700, std::string(300, 'z'));              // the file ends before any end mark
  WriteBytes(Path("m.dbt"), file);
  DbtMemoPtr memo;
  ASSERT_EQ(DbtOpen(Path("m.dbt"), kShareNetwork, memo), kOk);

  MemoBatch batch;
  ASSERT_EQ(batch.Read(memo.get(), {700, 1, 600, 2, 4, 2, 0, -3, 800}, 1024), kOk);
  // Block 800 lies past the file's end; the read of its span meets it.
  for (int32_t block : {1, 2, 4, 5, 600, 700, 800, 3}) {
    SCOPED_TRACE("block " + std::to_string(block));
    const std::string blockText = MemoBlockText(block);
    std::vector<char> fromFile(1024, '#');
    const uint16_t fileStatus = DbtReadMemo(memo.get(), fromFile, blockText);
    std::vector<char> fromBatch(1024, '#');
    const bool served = batch.Take(blockText, fromBatch);
    const bool asked = block != 5 && block != 3;
    EXPECT_EQ(served, asked && fileStatus == kOk);
    std::span<const char> inPlace;
    EXPECT_EQ(batch.View(blockText, 1024, inPlace), served);
    if (served) {
      const auto mark = std::find(fromFile.begin(), fromFile.end(), '\x1a');
      ASSERT_NE(mark, fromFile.end());
      const auto through = mark - fromFile.begin() + 1;
      EXPECT_EQ(std::string(fromBatch.begin(), fromBatch.begin() + through),
                std::string(fromFile.begin(), mark + 1));
      // In place: the same text, ending at its mark or at the end of what is given.
      EXPECT_EQ(std::string(inPlace.begin(), std::find(inPlace.begin(), inPlace.end(), '\x1a')),
                std::string(fromFile.begin(), mark));
    } else {
      EXPECT_EQ(std::string(fromBatch.begin(), fromBatch.end()), std::string(1024, '#'));
      EXPECT_TRUE(inPlace.empty());
    }
  }
  // A reader whose buffer reaches further than the batch read is left to its own read
  // (block 4 ends its span; from block 1 the span reaches far enough).
  MemoMaxLength = 2048;
  std::vector<char> larger(2048, '#');
  EXPECT_FALSE(batch.Take(MemoBlockText(4), larger));
  EXPECT_TRUE(batch.Take(MemoBlockText(1), larger));
  EXPECT_FALSE(batch.Take("   x", larger));
  batch.Clear();
  std::vector<char> any(1024, '#');
  EXPECT_FALSE(batch.Take(MemoBlockText(1), any));
  ASSERT_EQ(DbtClose(memo), kOk);
}

// A batch holds no more than its most held: the spans past it, in the order their texts
// were listed, are not read, and their texts are left to the reader's own read; the
// first span is read whatever its size.
TEST_F(ScanReadsTest, ABatchHoldsNoMoreThanItsMost) {
  MemoMaxLength = 1024;
  std::string file(512, '\0');
  Put32(file, 0, 1000);
  for (int block : {1, 300, 600}) {  // each far from the others: a span each
    const std::string text = "text at " + std::to_string(block) + "\x1a";
    file.resize(static_cast<size_t>(block) * 512 + 1024, '\0');
    file.replace(static_cast<size_t>(block) * 512, text.size(), text);
  }
  WriteBytes(Path("m.dbt"), file);
  DbtMemoPtr memo;
  ASSERT_EQ(DbtOpen(Path("m.dbt"), kShareNetwork, memo), kOk);
  struct Case {
    size_t most;
    std::vector<int32_t> held;
  } cases[] = {
      {2048, {600, 300}},
      {2047, {600}},
      {100, {600}},  // the first span alone is larger
      {MemoBatch::kMostHeld, {1, 300, 600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("most held " + std::to_string(c.most));
    MemoBatch batch(c.most);
    ASSERT_EQ(batch.Read(memo.get(), {600, 300, 1}, 1024), kOk);
    EXPECT_LE(batch.BytesHeld(), std::max<size_t>(c.most, 1024));
    for (int32_t block : {1, 300, 600}) {
      std::vector<char> text(1024, '#');
      const bool held = std::find(c.held.begin(), c.held.end(), block) != c.held.end();
      EXPECT_EQ(batch.Take(MemoBlockText(block), text), held) << "block " << block;
      if (held) {
        EXPECT_EQ(std::string(text.begin(), text.begin() + 8), "text at ");
      }
    }
  }
  ASSERT_EQ(DbtClose(memo), kOk);
}

// A batch runs from its first record towards the scan's end, a batch's size of them at
// most, never past the scan's end or the table's.
TEST_F(ScanReadsTest, ABatchTakesTheRecordsFromItsStartTowardsTheScansEnd) {
  struct Case {
    int32_t from, last, count;
    bool any;
    int32_t low, high;
  } cases[] = {
      {500, 1, 1000, true, 373, 500},   // down: the first batch's 128 records
      {100, 1, 1000, true, 1, 100},     // down to record 1
      {1, 1000, 1000, true, 1, 128},    // up
      {950, 2000, 1000, true, 950, 1000},  // up to the table's last record
      {10, 5, 1000, true, 5, 10},       // down to the scan's last
      {7, 7, 1000, true, 7, 7},
      {1001, 1, 1000, false, 0, 0},     // a start past the table
      {0, 5, 1000, false, 0, 0},
      {1, 1, 0, false, 0, 0},           // an empty table
  };
  const ScanBatch batch;
  ASSERT_EQ(batch.Size(), ScanBatch::kFirstRecords);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " towards " << c.last << " of " << c.count);
    int32_t low = 0;
    int32_t high = 0;
    ASSERT_EQ(batch.Plan(c.from, c.last, c.count, low, high), c.any);
    if (c.any) {
      EXPECT_EQ(low, c.low);
      EXPECT_EQ(high, c.high);
    }
  }
}

// A batch holds every record as a read of it gives it, and the texts of the records it
// was asked for as memo reads give them (of deleted records only when asked); a table
// that ends early gives the records before its end, and a scan down that needs the
// missing ones gets nothing.
TEST_F(ScanReadsTest, ABatchHoldsWhatReadsOfEachRecordAndTextGive) {
  const std::vector<FieldSpec> fields = {{"ID", 'C', 3}, {"MEMOFLD", 'M', 10}};
  std::string memoFile(512, '\0');
  std::vector<std::string> records;
  for (int i = 1; i <= 9; ++i) {
    const std::string text =
        "text of " + std::to_string(i) + std::string(i * 100, 'a' + i) + "\x1a";
    memoFile.resize(static_cast<size_t>(i) * 1024, '\0');
    memoFile += text;
    char id[12];
    std::snprintf(id, sizeof id, "%03d", i);
    // Record 3 has no text, record 4 is deleted, record 6 names a block past the file.
    const int block = i == 6 ? 999 : i * 2;
    records.push_back((i == 4 ? "*" : " ") + std::string(id) +
                      (i == 3 ? std::string(10, ' ') : MemoBlockText(block)));
  }
  Put32(memoFile, 0, static_cast<uint32_t>(memoFile.size() / 512 + 1));
  WriteBytes(Path("t.dbf"), TableImage(fields, records, kMemoTable));
  WriteBytes(Path("t.dbt"), memoFile);
  DbfTablePtr table;
  DbtMemoPtr memo;
  ASSERT_EQ(DbfOpen(Path("t.dbf"), kShareNetwork, table), kOk);
  ASSERT_EQ(DbtOpen(Path("t.dbt"), kShareNetwork, memo), kOk);

  for (const bool deletedToo : {false, true}) {
    SCOPED_TRACE(deletedToo ? "deleted records' texts too" : "live records' texts");
    const ScanBatch::Texts texts{.Memo = memo.get(), .Offset = 4, .Width = 10,
                                 .DeletedToo = deletedToo, .Limit = 8192};
    ScanBatch batch(ScanBatch::kReadLimit, &StoppedClock);
    ASSERT_TRUE(batch.Read(table.get(), 2, 9, 9, &texts));
    EXPECT_FALSE(batch.Holds(1));
    for (int32_t n = 2; n <= 9; ++n) {
      SCOPED_TRACE("record " + std::to_string(n));
      ASSERT_TRUE(batch.Holds(n));
      std::string one(14, '?');
      int16_t deleted = 0;
      ASSERT_EQ(DbfReadRecord(table.get(), n, one, deleted), kOk);
      const std::span<const char> image = batch.Image(n);
      ASSERT_EQ(std::string(image.begin(), image.end()), one);

      const std::string blockText = one.substr(4, 10);
      std::vector<char> fromFile(8192, '#');
      const uint16_t fileStatus = DbtReadMemo(memo.get(), fromFile, blockText);
      std::vector<char> fromBatch(8192, '#');
      const bool asked = n != 3 && (n != 4 || deletedToo);
      EXPECT_EQ(batch.TakeText(blockText, fromBatch), asked && fileStatus == kOk);
      if (asked && fileStatus == kOk) {
        const auto through = std::find(fromFile.begin(), fromFile.end(), '\x1a') + 1;
        EXPECT_EQ(std::string(fromBatch.begin(), fromBatch.begin() + (through - fromFile.begin())),
                  std::string(fromFile.begin(), through));
      }
    }
  }

  // Another program cuts the table inside record 8.
  const std::string whole = ReadBytes(Path("t.dbf"));
  ASSERT_EQ(truncate(Path("t.dbf").c_str(), static_cast<off_t>(whole.size() - 20)), 0);
  ScanBatch batch;
  EXPECT_FALSE(batch.Read(table.get(), 2, 9, 9, nullptr));  // a scan down from 9
  EXPECT_FALSE(batch.Holds(2));
  ASSERT_TRUE(batch.Read(table.get(), 2, 9, 2, nullptr));  // a scan up from 2
  EXPECT_TRUE(batch.Holds(7));
  EXPECT_FALSE(batch.Holds(8));
  ASSERT_EQ(DbtClose(memo), kOk);
  ASSERT_EQ(DbfClose(table), kOk);
}

// The next batch takes as many records as take the batch time at the pace of the one
// before, within half and twice its size and the least and the most.
TEST_F(ScanReadsTest, ABatchIsSizedByThePaceOfTheOneBefore) {
  const std::vector<FieldSpec> fields = {{"ID", 'C', 3}};
  std::vector<std::string> records(ScanBatch::kFirstRecords, " 001");
  WriteBytes(Path("t.dbf"), TableImage(fields, records));
  DbfTablePtr table;
  ASSERT_EQ(DbfOpen(Path("t.dbf"), kShareNetwork, table), kOk);
  using std::chrono::milliseconds;
  const struct {
    milliseconds took;
    int32_t next;
  } cases[] = {
      {milliseconds(4), 128},  // the batch time: as large again
      {milliseconds(2), 256},
      {milliseconds(1), 256},  // twice the size at most
      {milliseconds(8), 64},
      {milliseconds(64), 64},  // half the size at least
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.took.count() << " ms");
    // The clock is read as the batch starts and as it ends.
    clockStep = c.took;
    ScanBatch batch(ScanBatch::kReadLimit, &SteppingClock);
    ASSERT_TRUE(batch.Read(table.get(), 1, ScanBatch::kFirstRecords, 1, nullptr));
    EXPECT_EQ(batch.Size(), c.next);
  }
  ASSERT_EQ(DbfClose(table), kOk);
}

// The next batch, read after the file changed, serves what the file holds then and
// nothing of the batch before it: in the same buffer, where a shorter read brings fewer
// bytes than lay there, and in a larger one for a span past the buffer's size.
TEST_F(ScanReadsTest, ABatchReadAgainServesOnlyItsOwnBytes) {
  std::string file(512, '\0');
  Put32(file, 0, 100);
  file += std::string(600, 'a') + "\x1a";
  file.resize(3 * 512, '\0');
  file += std::string(700, 'b') + "\x1a";
  WriteBytes(Path("m.dbt"), file);
  DbtMemoPtr memo;
  ASSERT_EQ(DbtOpen(Path("m.dbt"), kShareNetwork, memo), kOk);
  MemoBatch batch(2048);
  ASSERT_EQ(batch.Read(memo.get(), {1, 3}, 1024), kOk);

  // The file now ends inside block 1's old text, with no end mark: block 3 is gone.
  file.resize(512);
  file += "short";
  WriteBytes(Path("m.dbt"), file);
  for (const size_t limit : {size_t{1024}, size_t{64 << 10}}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    MemoMaxLength = static_cast<int32_t>(limit);
    ASSERT_EQ(batch.Read(memo.get(), {1, 3}, limit), kOk);
    std::vector<char> text(limit, '#');
    ASSERT_TRUE(batch.Take(MemoBlockText(1), text));
    // As a read of the file gives it: the bytes up to the file's end, then an end mark.
    EXPECT_EQ(std::string(text.data(), 6), "short\x1a");
    EXPECT_FALSE(batch.Take(MemoBlockText(3), text));
  }
  ASSERT_EQ(DbtClose(memo), kOk);
}

// Reads stopped after some spans hold the texts of those spans alone, read in the order
// in which their first texts were listed, and leave the others to the caller's own read.
TEST_F(ScanReadsTest, AStoppedReadHoldsTheSpansOfTheTextsListedFirst) {
  std::string file(512, '\0');
  Put32(file, 0, 1000);
  // Four texts: 300 and 301 near each other, each of the others far past the gap from
  // the next: three spans.
  for (const int block : {1, 300, 301, 600}) {
    file.resize(static_cast<size_t>(block) * 512, '\0');
    file += "text at " + std::to_string(block) + "\x1a";
  }
  WriteBytes(Path("m.dbt"), file);
  DbtMemoPtr memo;
  ASSERT_EQ(DbtOpen(Path("m.dbt"), kShareNetwork, memo), kOk);
  const struct {
    std::vector<int32_t> listed;
    int spans;  // read before the stop
    std::vector<int32_t> held;
    bool whole;
  } cases[] = {
      {{1, 300, 301, 600}, 1, {1}, false},
      {{600, 301, 300, 1}, 1, {600}, false},
      {{301, 1, 600, 300}, 1, {300, 301}, false},
      {{301, 1, 600, 300}, 2, {1, 300, 301}, false},
      // Block 300 was not asked for, though its span was read.
      {{600, 0, 1, 600, 301}, 3, {1, 301, 600}, true},
  };
  MemoBatch batch;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.listed) + ", " + std::to_string(c.spans) + " spans");
    int asked = 0;
    ASSERT_EQ(batch.Read(memo.get(), c.listed, 8192, [&] { return ++asked == c.spans; }), kOk);
    EXPECT_EQ(batch.ReadWhole(), c.whole);
    for (const int32_t block : {1, 300, 301, 600}) {
      const bool held = std::find(c.held.begin(), c.held.end(), block) != c.held.end();
      std::vector<char> text(8192, '#');
      EXPECT_EQ(batch.Holds(block), held) << block;
      ASSERT_EQ(batch.Take(MemoBlockText(block), text), held) << block;
      const std::string want = held ? "text at " + std::to_string(block) + "\x1a" : "########";
      EXPECT_EQ(std::string(text.data(), want.size()), want);
    }
  }
  ASSERT_EQ(DbtClose(memo), kOk);
}

// A batch whose reads of texts stop (here after the first, at a read limit of 0) ends
// at the last record, in the scan's order, before the first whose text it did not
// read; records without a text asked for do not end it, and the first record stays
// even when its own text was not read. Texts of one span: records 9, 8 and 6 (7 has
// none); record 5's, 4's (deleted) and 3's lie far from those, 2's further still.
TEST_F(ScanReadsTest, ABatchThatStopsReadingTextsEndsAtItsLastText) {
  const std::vector<FieldSpec> fields = {{"ID", 'C', 3}, {"MEMOFLD", 'M', 10}};
  const std::map<int, int> blockOf = {{2, 100}, {3, 504}, {4, 502}, {5, 500},
                                      {6, 1004}, {8, 1002}, {9, 1000}, {1, 1006}};
  std::string memoFile(1100 * 512, '\0');
  std::vector<std::string> records;
  for (int i = 1; i <= 9; ++i) {
    char id[12];
    std::snprintf(id, sizeof id, "%03d", i);
    const auto block = blockOf.find(i);
    if (block != blockOf.end()) {
      const std::string text = "text of " + std::to_string(i) + "\x1a";
      memoFile.replace(static_cast<size_t>(block->second) * 512, text.size(), text);
    }
    records.push_back((i == 4 ? "*" : " ") + std::string(id) +
                      (block == blockOf.end() ? std::string(10, ' ') : MemoBlockText(block->second)));
  }
  Put32(memoFile, 0, 1100);
  WriteBytes(Path("t.dbf"), TableImage(fields, records, kMemoTable));
  WriteBytes(Path("t.dbt"), memoFile);
  DbfTablePtr table;
  DbtMemoPtr memo;
  ASSERT_EQ(DbfOpen(Path("t.dbf"), kShareNetwork, table), kOk);
  ASSERT_EQ(DbtOpen(Path("t.dbt"), kShareNetwork, memo), kOk);
  const struct {
    int32_t low, high, from;
    bool deletedToo;
    int32_t heldLow, heldHigh;
  } cases[] = {
      {2, 9, 9, false, 6, 9},  // down: the span of 9, 8 and 6 first
      {2, 5, 5, false, 3, 5},  // down: 5 and 3 share a span, 4 is not asked for
      {2, 5, 5, true, 3, 5},   // 4's text shares that span too
      {1, 9, 1, false, 1, 1},  // up: 1's span holds no other asked-for text before 2's
      {3, 9, 3, false, 3, 5},  // up: 3's span holds 4's and 5's, not 6's
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.low << ".." << c.high << " from " << c.from
                                      << (c.deletedToo ? ", deleted too" : ""));
    const ScanBatch::Texts texts{.Memo = memo.get(), .Offset = 4, .Width = 10,
                                 .DeletedToo = c.deletedToo, .Limit = 1024};
    ScanBatch batch(std::chrono::nanoseconds(0), &StoppedClock);
    ASSERT_TRUE(batch.Read(table.get(), c.low, c.high, c.from, &texts));
    for (int32_t n = c.low; n <= c.high; ++n) {
      const bool held = n >= c.heldLow && n <= c.heldHigh;
      ASSERT_EQ(batch.Holds(n), held) << "record " << n;
      if (!held) continue;
      std::string one(14, '?');
      int16_t deleted = 0;
      ASSERT_EQ(DbfReadRecord(table.get(), n, one, deleted), kOk);
      const std::span<const char> image = batch.Image(n);
      EXPECT_EQ(std::string(image.begin(), image.end()), one) << "record " << n;
      const auto block = blockOf.find(n);
      if (block != blockOf.end() && (n != 4 || c.deletedToo)) {
        std::vector<char> text(1024, '#');
        EXPECT_TRUE(batch.TakeText(MemoBlockText(block->second), text)) << "record " << n;
        const std::string want = "text of " + std::to_string(n) + "\x1a";
        EXPECT_EQ(std::string(text.data(), want.size()), want);
      }
    }
  }
  ASSERT_EQ(DbtClose(memo), kOk);
  ASSERT_EQ(DbfClose(table), kOk);
}

}  // namespace
}  // namespace ravlet
