// Fuzzes the table open and read paths: the input is a whole table file. Whatever it
// holds, the open either refuses it with a status or yields a table whose records,
// fields, appends and removals stay inside the file and the buffers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/memory_file_system.h"
#include "storage/dbf_table.h"
#include "storage/locks.h"
#include "storage/settings.h"
#include "storage/status.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ravlet;
  MemoryFileSystem fs;
  fs.files["T.DBF"] = std::string(reinterpret_cast<const char*>(data), size);
  ScopedFileSystem scope(fs);
  for (ShareMode mode : {kShareExclusive, kShareNetwork}) {
    DbfTablePtr table;
    if (DbfOpen("T.DBF", mode, table) != kOk) {
      if (table) __builtin_trap();
      continue;
    }
    std::vector<char> record(table->RecordLength);
    int32_t count = DbfRecordCount(table.get());
    int16_t deleted = 0;
    for (int32_t n = 0; n <= count + 1 && n <= 64; ++n) (void)DbfReadRecord(table.get(), n, record, deleted);
    char type = 0;
    std::string text;
    for (const auto& d : table->Fields.Descriptors) {
      // Names may repeat; a lookup gives the field it finds, whole.
      int field = LookUpField(table->Fields, d.Name);
      uint16_t s = DbfGetField(table.get(), d.Name, type, record, text);
      if ((s == kOk) != (field != 0)) __builtin_trap();
      if (field != 0 && text.size() != table->Fields.Descriptors[field - 1].Length) __builtin_trap();
      (void)DbfPutField(table.get(), d.Name, type, record, "fuzz");
    }
    if (mode == kShareNetwork) {
      (void)DbfLock(table.get(), LockWait);
      (void)DbfRereadHeader(table.get());
      (void)DbfAddRecord(table.get(), AppendAtEnd, record);
      if (count > 0) (void)DbfMarkDeleted(table.get(), 1);
      if (count > 1 && count < 64) (void)DbfRemoveRecord(table.get(), 1);
      (void)DbfLock(table.get(), Unlock);
    }
    if (DbfClose(table) != kOk) table.reset();
  }
  return 0;
}
