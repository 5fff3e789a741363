// Appends per second on one shared log in NetworkMode: one node alone, and several
// nodes (real processes) appending at once. Every append is the door's whole road:
// refresh, both locks, the text, the record, and the reopen of both files.
//
//   record_bench --benchmark_counters_tabular=true
//
// "appends/s" is the rate of all nodes together; "us/append" is the wall time per
// append, the figure to compare between one and eight nodes.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/log_record.h"
#include "door/log_book.h"
#include "storage/settings.h"
#include "storage/status.h"
#include "tools/mklog/log_writer.h"

namespace ravlet {
namespace {

constexpr int kAppendsPerNode = 200;

void SetText(MemoText& memo, int node, int entry) {
  std::string text = "node " + std::to_string(node) + " entry " + std::to_string(entry) + "\r\n";
  text += std::string((node * 131 + entry * 37) % 1400, 'x');
  memo.fill(0);
  std::copy(text.begin(), text.end(), memo.begin());
  memo[text.size()] = kTextEndMark;
}

// One node, a door of its own on the log in `dir`: open, tell the parent, wait for the
// start, append, close. Exit code 0 on success.
[[noreturn]] void RunNode(const std::string& dir, int node, int readyFd, int startFd) {
  Door door;
  door.Session.NetworkMode = true;
  door.DbfName = dir + "/R7vt.DBF";
  door.DbtName = dir + "/R7vt.DBT";
  LogBook& log = door.Log;
  char byte = 'r';
  if (log.OpenLogFiles(door.DbfName, door.DbtName) != 0 || write(readyFd, &byte, 1) != 1) {
    _exit(1);
  }
  if (read(startFd, &byte, 1) != 0) _exit(2);  // the parent closes the pipe to start
  for (int entry = 0; entry < kAppendsPerNode; ++entry) {
    door.EditBuffer = RecordFields{};
    door.EditBuffer.FN03 = "bench";
    log.LogRecord = door.EditBuffer;
    SetText(door.MemoBuffer, node, entry);
    uint16_t s = log.PutFields();
    if (s == 0) s = log.AppendRecord(door.MemoBuffer, door.EditBuffer, door.CurrentRecord);
    if (s != 0) _exit(3);
  }
  _exit(log.CloseLogFiles() == 0 ? 0 : 4);
}

void BM_AppendNetworked(benchmark::State& state) {
  const int nodes = static_cast<int>(state.range(0));
  const std::string dir = std::filesystem::temp_directory_path() /
                          ("ravlet-bench-" + std::to_string(getpid()));
  MemoMaxLength = static_cast<int32_t>(kLogTextSize);

  double totalSeconds = 0;
  for (auto _ : state) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    if (WriteLog(dir, LogWriterOptions{}) != 0) {
      state.SkipWithError("cannot write the log");
      break;
    }
    int ready[2], start[2];
    if (pipe(ready) != 0 || pipe(start) != 0) {
      state.SkipWithError("pipe");
      break;
    }
    std::vector<pid_t> pids;
    for (int node = 0; node < nodes; ++node) {
      pid_t pid = fork();
      if (pid == 0) {
        close(ready[0]);
        close(start[1]);
        RunNode(dir, node, ready[1], start[0]);
      }
      pids.push_back(pid);
    }
    close(ready[1]);
    close(start[0]);
    bool allReady = true;
    for (int node = 0; node < nodes; ++node) {
      char byte;
      allReady = allReady && read(ready[0], &byte, 1) == 1;
    }
    const auto begin = std::chrono::steady_clock::now();
    close(start[1]);
    bool ok = allReady;
    for (pid_t pid : pids) {
      int status = 0;
      ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
    }
    const auto end = std::chrono::steady_clock::now();
    close(ready[0]);
    if (!ok) {
      state.SkipWithError("a node failed");
      break;
    }
    const double seconds = std::chrono::duration<double>(end - begin).count();
    totalSeconds += seconds;
    state.SetIterationTime(seconds);
  }
  std::filesystem::remove_all(dir);

  const double appends = static_cast<double>(nodes) * kAppendsPerNode;
  state.counters["appends/s"] =
      benchmark::Counter(appends * state.iterations(), benchmark::Counter::kIsRate);
  if (state.iterations() > 0) {
    state.counters["us/append"] = totalSeconds * 1e6 / (appends * state.iterations());
  }
}

BENCHMARK(BM_AppendNetworked)->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ravlet

BENCHMARK_MAIN();
