// The reads a scan makes: runs of records with one read of the table, and memos taken
// out of bytes of the memo file read together. Both must give what the one-at-a-time
// reads give.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "storage/dbf_table.h"
#include "storage/dbt_memo.h"
#include "storage/settings.h"
#include "storage/status.h"
#include "tests/storage/storage_fixture.h"

namespace ravlet {
namespace {

using testing::FieldSpec;
using testing::Put32;
using testing::ReadBytes;
using testing::StorageTest;
using testing::TableImage;
using testing::WriteBytes;

using ScanReadsTest = StorageTest;

TEST_F(ScanReadsTest, RunsOfRecordsReadAsOneByOne) {
  const std::vector<FieldSpec> fields = {{"ID", 'C', 3}, {"NAME", 'C', 6}};
  std::vector<std::string> records;
  for (int i = 1; i <= 9; ++i) {
    char id[4];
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
// on. Bytes that stop short of a memo's extent (not at the file's end) are refused.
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

  auto upToMark = [](const std::vector<char>& b) {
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
    // Bytes that stop short of the memo's extent stand in for nothing.
    if (got == window.size()) {
      EXPECT_EQ(DbtMemoFromBytes(std::span<const char>(window.data(), 100), MemoBlockOffset(n),
                                 false, fromWindow, block),
                kReadPastEnd);
    }
  }
  ASSERT_EQ(DbtClose(memo), kOk);
}

}  // namespace
}  // namespace ravlet
