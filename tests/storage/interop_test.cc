// Interoperability with an independent dBase III implementation: a table and memo
// file written by python3-dbf is read correctly, and records with memos that the
// engine adds are read back correctly by python3-dbfread.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "storage/dbf_table.h"
#include "storage/dbt_memo.h"
#include "storage/locks.h"
#include "storage/settings.h"
#include "storage/status.h"
#include "tests/storage/storage_fixture.h"
#include "tests/support/run_program.h"

namespace ravlet {
namespace {

using testing::StorageTest;

// Runs a script of this folder with the system Python; returns its output, or fails.
bool RunPython(const std::string& script, const std::string& argument, std::string* output) {
  testing::ProgramRun run =
      testing::RunProgram({"/usr/bin/python3", RAVLET_STORAGE_TEST_DIR "/" + script, argument},
                          testing::Capture::OutputAndErrors);
  *output = std::move(run.output);
  return run.exitCode == 0;
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

class InteropTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    std::string out;
    ASSERT_TRUE(RunPython("interop_write.py", dir_, &out)) << out;
    ASSERT_EQ(DbfOpen(Path("interop.dbf"), kShareNetwork, table_), kOk);
    ASSERT_EQ(DbtOpen(Path("interop.dbt"), kShareNetwork, memo_), kOk);
  }
  void TearDown() override {
    if (table_) (void)DbfClose(table_);
    if (memo_) (void)DbtClose(memo_);
    StorageTest::TearDown();
  }
  std::string Field(const std::vector<char>& record, const char* name) {
    char type = 0;
    std::string text;
    EXPECT_EQ(DbfGetField(table_.get(), name, type, record, text), kOk) << name;
    return text;
  }
  // The memo text up to its end mark, or the read status as text.
  std::string Memo(const std::string& block) {
    std::vector<char> buffer(8192, '#');
    uint16_t s = DbtReadMemo(memo_.get(), buffer, block);
    if (s != kOk) return "status " + std::to_string(s);
    return std::string(buffer.begin(), std::find(buffer.begin(), buffer.end(), '\x1A'));
  }

  DbfTablePtr table_;
  DbtMemoPtr memo_;
};

TEST_F(InteropTest, ReadsWhatAnotherImplementationWrote) {
  ASSERT_EQ(DbfRecordCount(table_.get()), 4);
  struct Expected {
    int16_t deleted;
    std::string fn01, fn08, memo;
  } expected[] = {
      {0, "00001", "First entry", "Hello memo\r\nsecond line"},
      {0, "00002", "Long text", std::string(700, 'x') + "\r\nend"},
      {0, "00003", "No memo at all", "status 515"},  // a blank memo field
      {1, "00004", "Deleted one", "gone"},
  };
  std::vector<char> record(table_->RecordLength);
  for (int n = 1; n <= 4; ++n) {
    const Expected& e = expected[n - 1];
    int16_t deleted = 9;
    ASSERT_EQ(DbfReadRecord(table_.get(), n, record, deleted), kOk);
    EXPECT_EQ(deleted, e.deleted) << n;
    EXPECT_EQ(Field(record, "FN01"), e.fn01);
    std::string fn08 = Field(record, "fn08");
    EXPECT_EQ(fn08.size(), 55u);
    EXPECT_EQ(fn08.substr(0, e.fn08.size()), e.fn08);
    EXPECT_EQ(fn08.find_first_not_of(' ', e.fn08.size()), std::string::npos);
    EXPECT_EQ(Memo(Field(record, "MEMOFLD")), e.memo) << n;
  }
}

TEST_F(InteropTest, WhatTheEngineAddsIsReadBackByAnotherImplementation) {
  std::vector<std::string> texts = {"Added by the engine\r\nline two", std::string(1500, 'q'), ""};
  std::vector<char> record(table_->RecordLength, ' ');
  char type = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    std::vector<char> buffer(static_cast<size_t>(MemoMaxLength), '\0');
    std::copy(texts[i].begin(), texts[i].end(), buffer.begin());
    std::string block;
    ASSERT_EQ(DbtLock(memo_.get(), LockWait), kOk);
    ASSERT_EQ(DbfLock(table_.get(), LockWait), kOk);
    ASSERT_EQ(DbtAppendMemo(memo_.get(), buffer, block), kOk);
    ASSERT_EQ(DbfRereadHeader(table_.get()), kOk);
    std::string number = "0000" + std::to_string(DbfRecordCount(table_.get()) + 1);
    ASSERT_EQ(DbfPutField(table_.get(), "FN01", type, record, number), kOk);
    ASSERT_EQ(DbfPutField(table_.get(), "FN08", type, record, "Engine " + std::to_string(i)), kOk);
    ASSERT_EQ(DbfPutField(table_.get(), "MEMOFLD", type, record, block), kOk);
    ASSERT_EQ(DbfAddRecord(table_.get(), AppendAtEnd, record), kOk);
    ASSERT_EQ(DbtLock(memo_.get(), Unlock), kOk);
    ASSERT_EQ(DbfLock(table_.get(), Unlock), kOk);
  }
  ASSERT_EQ(DbfMarkDeleted(table_.get(), 6), kOk);
  ASSERT_EQ(DbfClose(table_), kOk);
  ASSERT_EQ(DbtClose(memo_), kOk);

  std::string out;
  ASSERT_TRUE(RunPython("interop_read.py", Path("interop.dbf"), &out)) << out;
  std::istringstream lines(out);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  // Live records first (1, 2, 3, 5, 7), then the deleted ones (4, 6).
  ASSERT_EQ(rows.size(), 7u) << out;
  auto row = [](int deleted, const std::string& fn01, const std::string& fn08, const std::string& fn17,
                const std::string& memo) {
    return std::to_string(deleted) + "\t" + fn01 + "\t\t" + fn08 + "\t" + fn17 + "\t" + Hex(memo);
  };
  EXPECT_EQ(rows[3], row(0, "00005", "Engine 0", "", texts[0]));
  EXPECT_EQ(rows[4], row(0, "00007", "Engine 2", "", texts[2]));
  EXPECT_EQ(rows[6], row(1, "00006", "Engine 1", "", texts[1]));
  EXPECT_EQ(rows[0].substr(0, 8), "0\t00001\t");
}

}  // namespace
}  // namespace ravlet
