// Storage engine speed on a generated 100,000-record log, used as the door uses it
// in network mode: every record read bracketed by the table lock, every memo read by
// the memo lock, and appends of records with memos under both locks.
//
//   build/bench/storage/storage_bench [--records=N]   (default 100000)
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/dbf_table.h"
#include "storage/dbt_memo.h"
#include "storage/locks.h"
#include "storage/settings.h"
#include "storage/status.h"
#include "tools/mklog/log_writer.h"

namespace ravlet {
namespace {

int32_t g_records = 100000;

// The generated log, made once per run in a scratch directory.
struct Log {
  std::string dir;
  std::string table;
  std::string memo;
  std::vector<std::string> blocks;  // each record's memo block text
};

const Log& SharedLog() {
  static Log log = [] {
    Log l;
    char pattern[] = "/tmp/ravlet-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    l.dir = pattern;
    if (WriteLog(l.dir, {.Records = g_records, .DeletedEvery = 17, .Seed = 7}) != kOk) std::abort();
    l.table = l.dir + "/" + std::string(kLogTableName);
    l.memo = l.dir + "/" + std::string(kLogMemoName);
    DbfTablePtr t;
    if (DbfOpen(l.table, kShareExclusive, t) != kOk) std::abort();
    std::vector<char> record(t->RecordLength);
    for (int32_t n = 1; n <= DbfRecordCount(t.get()); ++n) {
      int16_t deleted;
      char type;
      std::string block;
      if (DbfReadRecord(t.get(), n, record, deleted) != kOk ||
          DbfGetField(t.get(), "MEMOFLD", type, record, block) != kOk) {
        std::abort();
      }
      l.blocks.push_back(block);
    }
    if (DbfClose(t) != kOk) std::abort();
    return l;
  }();
  return log;
}

void BM_LockedRecordReads(benchmark::State& state) {
  const Log& log = SharedLog();
  DbfTablePtr table;
  if (DbfOpen(log.table, kShareNetwork, table) != kOk) {
    state.SkipWithError("open failed");
    return;
  }
  std::vector<char> record(table->RecordLength);
  int32_t count = DbfRecordCount(table.get());
  int64_t reads = 0;
  for (auto _ : state) {
    for (int32_t n = 1; n <= count; ++n) {
      int16_t deleted;
      if (DbfLock(table.get(), LockWait) != kOk || DbfReadRecord(table.get(), n, record, deleted) != kOk ||
          DbfLock(table.get(), Unlock) != kOk) {
        state.SkipWithError("read failed");
        return;
      }
      benchmark::DoNotOptimize(record.data());
    }
    reads += count;
  }
  state.SetItemsProcessed(reads);
  (void)DbfClose(table);
}
BENCHMARK(BM_LockedRecordReads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LockedMemoReads(benchmark::State& state) {
  const Log& log = SharedLog();
  DbtMemoPtr memo;
  if (DbtOpen(log.memo, kShareNetwork, memo) != kOk) {
    state.SkipWithError("open failed");
    return;
  }
  std::vector<char> buffer(static_cast<size_t>(MemoMaxLength));
  int64_t reads = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& block : log.blocks) {
      if (DbtLock(memo.get(), LockWait) != kOk || DbtReadMemo(memo.get(), buffer, block) != kOk ||
          DbtLock(memo.get(), Unlock) != kOk) {
        state.SkipWithError("read failed");
        return;
      }
      bytes += static_cast<int64_t>(std::strlen(buffer.data()));
    }
    reads += static_cast<int64_t>(log.blocks.size());
  }
  state.SetItemsProcessed(reads);
  benchmark::DoNotOptimize(bytes);
  (void)DbtClose(memo);
}
BENCHMARK(BM_LockedMemoReads)->Unit(benchmark::kMillisecond)->UseRealTime();

// Appends as the door does in network mode: memo lock, table lock, header reread,
// memo append, record append, unlock both.
void BM_AppendRecordsWithMemos(benchmark::State& state) {
  const Log& log = SharedLog();
  std::string dir = log.dir + "/append";
  std::filesystem::create_directories(dir);
  std::string table_name = dir + "/" + std::string(kLogTableName);
  std::string memo_name = dir + "/" + std::string(kLogMemoName);
  std::filesystem::copy_file(log.table, table_name, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(log.memo, memo_name, std::filesystem::copy_options::overwrite_existing);
  DbfTablePtr table;
  DbtMemoPtr memo;
  if (DbfOpen(table_name, kShareNetwork, table) != kOk || DbtOpen(memo_name, kShareNetwork, memo) != kOk) {
    state.SkipWithError("open failed");
    return;
  }
  std::vector<char> record(table->RecordLength, ' ');
  std::vector<char> text(static_cast<size_t>(MemoMaxLength));
  int64_t appends = 0;
  for (auto _ : state) {
    std::string body = GeneratedLogText(11, static_cast<int32_t>(appends));
    std::fill(text.begin(), text.end(), '\0');
    std::copy(body.begin(), body.end(), text.begin());
    std::string block;
    char type;
    uint16_t s = DbtLock(memo.get(), LockWait);
    if (s == kOk) s = DbfLock(table.get(), LockWait);
    if (s == kOk) s = DbfRereadHeader(table.get());
    if (s == kOk) s = DbtAppendMemo(memo.get(), text, block);
    if (s == kOk) s = DbfPutField(table.get(), "MEMOFLD", type, record, block);
    if (s == kOk) s = DbfAddRecord(table.get(), AppendAtEnd, record);
    if (s == kOk) s = DbtLock(memo.get(), Unlock);
    if (s == kOk) s = DbfLock(table.get(), Unlock);
    if (s != kOk) {
      state.SkipWithError("append failed");
      return;
    }
    ++appends;
  }
  state.SetItemsProcessed(appends);
  (void)DbfClose(table);
  (void)DbtClose(memo);
}
BENCHMARK(BM_AppendRecordsWithMemos)->UseRealTime();

}  // namespace
}  // namespace ravlet

int main(int argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--records=", 10) == 0) {
      ravlet::g_records = std::atoi(argv[i] + 10);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  if (!ravlet::SharedLog().dir.empty()) std::filesystem::remove_all(ravlet::SharedLog().dir, ec);
  return 0;
}
