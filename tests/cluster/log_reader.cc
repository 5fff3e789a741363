// A log read back through the engine (see log_reader.h).
#include "tests/cluster/log_reader.h"

#include <gtest/gtest.h>

#include "storage/field_table.h"
#include "storage/settings.h"
#include "storage/status.h"

namespace ravlet::testing {

ReadBackLog::ReadBackLog(const std::string& dir) {
  EXPECT_EQ(DbfOpen(dir + "R7vt.DBF", kShareNetwork, table_), kOk);
  EXPECT_EQ(DbtOpen(dir + "R7vt.DBT", kShareNetwork, memo_), kOk);
  if (table_) record_.resize(table_->RecordLength);
}

ReadBackLog::~ReadBackLog() {
  if (memo_) {
    EXPECT_EQ(DbtClose(memo_), kOk);
  }
  if (table_) {
    EXPECT_EQ(DbfClose(table_), kOk);
  }
}

bool ReadBackLog::Read(int32_t n) {
  int16_t deleted = 0;
  EXPECT_EQ(DbfReadRecord(table_.get(), n, record_, deleted), kOk) << "record " << n;
  return deleted == 1;
}

std::string ReadBackLog::Field(std::string_view name) const {
  char type = ' ';
  std::string value;
  EXPECT_EQ(DbfGetField(table_.get(), name, type, record_, value), kOk) << name;
  return value.erase(value.find_last_not_of(' ') + 1);
}

std::string ReadBackLog::Text() {
  const std::string block = Field("MEMOFLD");
  if (block.empty()) return {};
  std::vector<char> buffer(static_cast<std::size_t>(MemoMaxLength));
  EXPECT_EQ(DbtReadMemo(memo_.get(), buffer, block), kOk) << "block " << block;
  return std::string(buffer.data(), MemoTextLength(buffer, buffer.size()));
}

}  // namespace ravlet::testing
