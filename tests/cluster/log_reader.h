// A log read back record by record through the storage engine, for the checks after
// a test: opened in network mode, so every read goes to the file.
//
//   ReadBackLog log(dir.OnB());        // a directory path ending with a slash
//   log.Read(n);  log.Field("FN03");  log.Text();
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/dbf_table.h"
#include "storage/dbt_memo.h"

namespace ravlet::testing {

class ReadBackLog {
 public:
  // A log that cannot be opened fails the test; Ok() is then false.
  explicit ReadBackLog(const std::string& dir);
  ~ReadBackLog();
  ReadBackLog(const ReadBackLog&) = delete;
  ReadBackLog& operator=(const ReadBackLog&) = delete;

  bool Ok() const { return table_ && memo_; }
  int32_t Count() const { return DbfRecordCount(table_.get()); }

  // Reads record `n`; whether it is marked deleted comes back. A failed read fails
  // the test.
  bool Read(int32_t n);
  // Field `name` of the record read, blanks cut off its end.
  std::string Field(std::string_view name) const;
  // The text of the record read, without its end mark.
  std::string Text();

 private:
  DbfTablePtr table_;
  DbtMemoPtr memo_;
  std::vector<char> record_;
};

}  // namespace ravlet::testing
