// The packer's cost on generated logs of 10,000 and 100,000 records with 30% of them
// marked deleted, against copying the log's two files with cp.
//
// BM_Pack runs the whole pack as the program does (settling, opens, the pass, the
// swap with its fsyncs); BM_PackWithoutSync is the same with the syncs left out, for
// a like-for-like look next to cp, which syncs nothing. Each iteration starts from a
// fresh copy of the log (not timed). The counter ns_per_record must stay flat from
// 10,000 to 100,000 records.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "packer/pack_run.h"
#include "packer/pack_screen.h"
#include "storage/dbf_table.h"
#include "os/file_io.h"
#include "storage/status.h"
#include "tools/mklog/log_writer.h"

extern char** environ;

namespace ravlet {
namespace {

namespace fs = std::filesystem;

class SilentScreen final : public PackScreen {
 public:
  void NotEnoughMemory() override {}
  void Title() override {}
  void Opened() override {}
  void InProgress() override {}
  void RecordRead(int32_t) override {}
  void RecordDone() override {}
  void ShowDbError(uint16_t, std::string_view) override { failed = true; }
  void Success() override {}
  void Finish(bool) override {}
  bool failed = false;
};

// The file system with its syncs left out.
class NoSync final : public ForwardingFileSystem {
 public:
  uint16_t SyncFile(const std::string&) override { return 0; }
  uint16_t SyncDirectory(const std::string&) override { return 0; }
};

const fs::path& BenchRoot() {
  // Never destroyed: the clean-up at exit still needs it.
  static const fs::path* root = [] {
    const char* tmp = std::getenv("TMPDIR");
    fs::path base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    std::string pattern = (base / "ravpack-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(BenchRoot(), ignored);
    });
    return new fs::path(pattern);
  }();
  return *root;
}

// The pristine log of `records` records, 3 of every 10 marked deleted; made once.
fs::path PristineLog(int32_t records) {
  static std::map<int32_t, fs::path> made;
  auto found = made.find(records);
  if (found != made.end()) return found->second;
  fs::path dir = BenchRoot() / ("log-" + std::to_string(records));
  fs::create_directories(dir);
  LogWriterOptions options;
  options.Records = records;
  options.Seed = 11;
  if (WriteLog(dir.string(), options) != kOk) std::abort();
  DbfTablePtr table;
  if (DbfOpen((dir / "R7vt.DBF").string(), kShareExclusive, table) != kOk) std::abort();
  for (int32_t n = 1; n <= records; ++n) {
    if (n % 10 == 2 || n % 10 == 5 || n % 10 == 8) {
      if (DbfMarkDeleted(table.get(), n) != kOk) std::abort();
    }
  }
  if (DbfClose(table) != kOk) std::abort();
  made[records] = dir;
  return dir;
}

void FreshCopy(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const char* name : {"R7vt.DBF", "R7vt.DBT"}) {
    fs::copy_file(from / name, to / name, fs::copy_options::overwrite_existing);
  }
}

void SetCounters(benchmark::State& state, int32_t records, const fs::path& log) {
  state.counters["records"] = records;
  state.counters["ns_per_record"] = benchmark::Counter(
      static_cast<double>(records) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["log_MB"] =
      static_cast<double>(fs::file_size(log / "R7vt.DBF") + fs::file_size(log / "R7vt.DBT")) / 1e6;
}

void RunPack(benchmark::State& state, bool sync) {
  const int32_t records = static_cast<int32_t>(state.range(0));
  const fs::path log = PristineLog(records);
  const fs::path work = BenchRoot() / "work";
  NoSync noSync;
  std::unique_ptr<ScopedFileSystem> use;
  if (!sync) use = std::make_unique<ScopedFileSystem>(noSync);
  for (auto _ : state) {
    state.PauseTiming();
    FreshCopy(log, work);
    state.ResumeTiming();
    SilentScreen screen;
    RunPacker(PackNames::In(work.string()), screen);
    if (screen.failed) state.SkipWithError("the pack failed");
  }
  SetCounters(state, records, log);
}

void BM_Pack(benchmark::State& state) { RunPack(state, true); }
void BM_PackWithoutSync(benchmark::State& state) { RunPack(state, false); }

// cp of both files of the log into another directory.
void BM_CopyWithCp(benchmark::State& state) {
  const int32_t records = static_cast<int32_t>(state.range(0));
  const fs::path log = PristineLog(records);
  const fs::path target = BenchRoot() / "copy";
  fs::create_directories(target);
  std::string table = (log / "R7vt.DBF").string();
  std::string memo = (log / "R7vt.DBT").string();
  std::string to = target.string();
  char cp[] = "cp";
  char* argv[] = {cp, table.data(), memo.data(), to.data(), nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, "cp", nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("cannot start cp");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("cp failed");
  }
  SetCounters(state, records, log);
}

BENCHMARK(BM_Pack)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PackWithoutSync)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CopyWithCp)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace ravlet

BENCHMARK_MAIN();
