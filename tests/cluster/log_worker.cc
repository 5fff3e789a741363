// log_worker: one machine's share of work on a shared log, through the storage engine
// and under the locks the door takes, for the tests that run one worker per mount.
//
//   log_worker increment DIR N   N times: the table lock, record 1 read, its FN01 raised
//                                by one and written back, the unlock
//   log_worker add DIR N TAG     N entries added as the door adds one: the memo lock,
//                                then the table lock, the header read again, the text
//                                appended, the record appended with FN01 its number;
//                                both unlocked, the memo lock first. Entry i (0 to
//                                N - 1) holds TAG in FN03, i in FN04 and WorkerText(TAG, i)
//
// A read made under a lock must see every write made before the other machine released
// it, or an increment or an entry is lost. Exit status 0 when every step succeeded,
// otherwise 1 with the step and its status on standard error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "storage/dbf_table.h"
#include "storage/dbt_memo.h"
#include "storage/field_table.h"
#include "storage/locks.h"
#include "storage/settings.h"
#include "storage/status.h"
#include "tests/cluster/log_worker.h"

namespace ravlet {
namespace {

int Failed(const char* step, uint16_t status) {
  std::fprintf(stderr, "log_worker: %s: status %u\n", step, static_cast<unsigned>(status));
  return 1;
}

std::string FiveDigits(int32_t n) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%05d", static_cast<int>(n));
  return digits;
}

int Increment(const std::string& dir, int count) {
  DbfTablePtr table;
  uint16_t s = DbfOpen(dir + "/R7vt.DBF", kShareNetwork, table);
  if (s != kOk) return Failed("open", s);
  std::vector<char> record(table->RecordLength);
  for (int i = 0; i < count; ++i) {
    int16_t deleted = 0;
    char type = ' ';
    std::string value;
    s = DbfLock(table.get(), LockWait);
    if (s == kOk) s = DbfReadRecord(table.get(), 1, record, deleted);
    if (s == kOk) s = DbfGetField(table.get(), "FN01", type, record, value);
    if (s == kOk) s = DbfPutField(table.get(), "FN01", type, record, FiveDigits(std::atoi(value.c_str()) + 1));
    if (s == kOk) s = DbfWriteRecord(table.get(), 1, record);
    const uint16_t unlocked = DbfLock(table.get(), Unlock);
    if (s != kOk) return Failed("increment", s);
    if (unlocked != kOk) return Failed("unlock", unlocked);
  }
  s = DbfClose(table);
  return s == kOk ? 0 : Failed("close", s);
}

int Add(const std::string& dir, int count, const std::string& tag) {
  DbfTablePtr table;
  DbtMemoPtr memo;
  uint16_t s = DbfOpen(dir + "/R7vt.DBF", kShareNetwork, table);
  if (s == kOk) s = DbtOpen(dir + "/R7vt.DBT", kShareNetwork, memo);
  if (s != kOk) return Failed("open", s);
  std::vector<char> record(table->RecordLength);
  std::vector<char> text(static_cast<std::size_t>(MemoMaxLength));
  for (int i = 0; i < count; ++i) {
    const std::string body = testing::WorkerText(tag, i);
    std::fill(text.begin(), text.end(), '\0');
    std::memcpy(text.data(), body.data(), body.size());
    std::fill(record.begin(), record.end(), ' ');
    char type = ' ';
    std::string blockText;
    s = DbtLock(memo.get(), LockWait);
    const bool memoLocked = s == kOk;
    if (s == kOk) s = DbfLock(table.get(), LockWait);
    const bool tableLocked = memoLocked && s == kOk;
    if (s == kOk) s = DbfRereadHeader(table.get());
    if (s == kOk) s = DbtAppendMemo(memo.get(), text, blockText);
    if (s == kOk) s = DbfPutField(table.get(), "MEMOFLD", type, record, blockText);
    if (s == kOk) s = DbfPutField(table.get(), "FN01", type, record, FiveDigits(DbfRecordCount(table.get()) + 1));
    if (s == kOk) s = DbfPutField(table.get(), "FN03", type, record, tag);
    if (s == kOk) s = DbfPutField(table.get(), "FN04", type, record, std::to_string(i));
    if (s == kOk) s = DbfAddRecord(table.get(), AppendAtEnd, record);
    const uint16_t memoUnlocked = memoLocked ? DbtLock(memo.get(), Unlock) : kOk;
    const uint16_t tableUnlocked = tableLocked ? DbfLock(table.get(), Unlock) : kOk;
    if (s != kOk) return Failed("add", s);
    if (memoUnlocked != kOk) return Failed("memo unlock", memoUnlocked);
    if (tableUnlocked != kOk) return Failed("table unlock", tableUnlocked);
  }
  s = DbtClose(memo);
  if (s == kOk) s = DbfClose(table);
  return s == kOk ? 0 : Failed("close", s);
}

}  // namespace
}  // namespace ravlet

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "increment") == 0) {
    return ravlet::Increment(argv[2], std::atoi(argv[3]));
  }
  if (argc == 5 && std::strcmp(argv[1], "add") == 0) {
    return ravlet::Add(argv[2], std::atoi(argv[3]), argv[4]);
  }
  std::fprintf(stderr, "usage: log_worker increment DIR N | add DIR N TAG\n");
  return 2;
}
