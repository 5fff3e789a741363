// How long a writer on another node waits for the log's locks while a door scans the
// log: one process appends entries in a loop as the door files a new entry
// (LogBook::AppendRecord in NetworkMode: refresh, both locks, text and record, reopen
// of both files), timing every lock it waits for, while the door's text search
// (choice 7, for a text found nowhere) runs over a generated log in NetworkMode in
// another process, several times over.
//
//   scan_wait_bench [--records N] [--scans S] [--dir DIR] [--writer-dir DIR]
//
// The log has 100,000 entries unless --records says otherwise; --scans counts the
// scans (default 3). --dir puts the log in a fresh folder under DIR (written in /tmp
// and copied there whole); --writer-dir is a second mount of the same disk, where the
// writer works on that folder under its own name, as a node on another machine would.
// Without them both processes work in /tmp.
//
// The waits are those of the writer's waiting lock calls (the table lock and the memo
// lock, taken in the refresh, the append and the reopen), each timed from the call to
// its answer, so a wait includes the lock's own round trip. A wait counts for a scan
// when it overlaps the time from the scan's refresh to its end; the waits outside the
// scans show what the lock costs when nobody holds it. The writer's appends that ended
// during a scan are counted too: a scan that the writer did not get between is no
// measure of its waits, and the run then fails. After the run the table must hold the
// generated records and every append.
//
// The goal: no wait during a scan longer than 50 ms.
//
//   scan_wait_bench --scan DIR      one scan; writes "began ended hits" to descriptor 3
//   scan_wait_bench --writer DIR    the writer (what the run starts)
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/door/bench_log.h"
#include "bench/door/door_scan.h"
#include "door/door.h"
#include "door/log_record.h"
#include "door/log_book.h"
#include "os/file_io.h"
#include "storage/settings.h"
#include "storage/status.h"

extern char** environ;

namespace ravlet {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kTextKey = "zebra crossing";  // in no generated text
constexpr double kGoalMs = 50;

int64_t Nanoseconds(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// One waiting lock call of the writer: when it was made and how long it took.
struct LockWait {
  bool Memo = false;  // the memo lock, else the table lock
  int64_t StartNs = 0;
  int64_t WaitNs = 0;
};

// The writer's files, timing every lock call that may wait.
class TimedLockFile : public ForwardingFile {
 public:
  TimedLockFile(std::unique_ptr<File> base, bool memo, std::vector<LockWait>& waits)
      : ForwardingFile(std::move(base)), memo_(memo), waits_(waits) {}

  uint16_t Lock(int64_t offset, int64_t length, bool wait) override {
    if (!wait) return Base().Lock(offset, length, wait);
    const Clock::time_point start = Clock::now();
    const uint16_t s = Base().Lock(offset, length, wait);
    waits_.push_back({memo_, Nanoseconds(start), Nanoseconds(Clock::now()) - Nanoseconds(start)});
    return s;
  }
  // Read as the files themselves read, not through ReadAt.
  uint16_t ReadUpTo(int64_t offset, std::span<char> out, char stop, size_t& got) override {
    return Base().ReadUpTo(offset, out, stop, got);
  }

 private:
  bool memo_;
  std::vector<LockWait>& waits_;
};

class TimedLockFileSystem : public ForwardingFileSystem {
 public:
  explicit TimedLockFileSystem(std::vector<LockWait>& waits) : waits_(waits) {}

  uint16_t Open(const std::string& name, OpenMode mode, std::unique_ptr<File>& file) override {
    const uint16_t s = ForwardingFileSystem::Open(name, mode, file);
    if (s == kOk && file) {
      const bool memo = name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".DBT") == 0;
      file = std::make_unique<TimedLockFile>(std::move(file), memo, waits_);
    }
    return s;
  }

 private:
  std::vector<LockWait>& waits_;
};

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The writer: appends until its standard input has something to say (or ends), then
// writes "ready" after its first append and, at the end, one line per lock wait
// ("lock M|T start wait") and per append ("append end") to standard output.
int RunWriter(const std::string& dir) {
  MemoMaxLength = static_cast<int32_t>(kLogTextSize);
  std::vector<LockWait> waits;
  std::vector<int64_t> appendEnds;
  waits.reserve(1 << 20);
  appendEnds.reserve(1 << 18);
  TimedLockFileSystem timed(waits);
  ScopedFileSystem inPlace(timed);
  Door door;
  door.Session.NetworkMode = true;
  door.DbfName = dir + "/R7vt.DBF";
  door.DbtName = dir + "/R7vt.DBT";
  LogBook& log = door.Log;
  if (log.OpenLogFiles(door.DbfName, door.DbtName) != kOk) return 3;
  bool stop = false;
  for (int entry = 0; !stop; ++entry) {
    door.EditBuffer = RecordFields{};
    door.EditBuffer.FN03 = "writer";
    door.EditBuffer.FN04 = "entry " + std::to_string(entry);
    log.LogRecord = door.EditBuffer;
    std::string text = "appended while a scan runs, entry " + std::to_string(entry) + "\r\n";
    text += std::string(static_cast<size_t>(entry * 37 % 1400), 'x');
    door.MemoBuffer.fill(0);
    std::copy(text.begin(), text.end(), door.MemoBuffer.begin());
    door.MemoBuffer[text.size()] = kTextEndMark;
    uint16_t s = log.PutFields();
    if (s == kOk) s = log.AppendRecord(door.MemoBuffer, door.EditBuffer, door.CurrentRecord);
    if (s != kOk) return 4;
    appendEnds.push_back(Nanoseconds(Clock::now()));
    if (entry == 0 && !WriteAll(1, "ready\n")) return 5;
    pollfd control{.fd = 0, .events = POLLIN, .revents = 0};
    stop = poll(&control, 1, 0) != 0;
  }
  if (log.CloseLogFiles() != kOk) return 6;
  std::string out;
  for (const LockWait& w : waits) {
    out += "lock " + std::string(w.Memo ? "M " : "T ") + std::to_string(w.StartNs) + " " +
           std::to_string(w.WaitNs) + "\n";
  }
  for (int64_t end : appendEnds) out += "append " + std::to_string(end) + "\n";
  return WriteAll(1, out) ? 0 : 5;
}

// One scan (what the rounds run); its times go to descriptor 3.
int RunScan(const std::string& dir) {
  DoorScanTimes times;
  const int code = RunDoorScan(dir, 7, kTextKey, /*network=*/true, times);
  const std::string line = std::to_string(Nanoseconds(times.Began)) + " " +
                           std::to_string(Nanoseconds(times.Ended)) + " " +
                           std::to_string(times.Hits) + "\n";
  return WriteAll(3, line) ? code : 5;
}

// Starts `args` with the descriptors given as its standard input and output (and
// descriptor 3 when `fd3` is not -1); every other descriptor of ours stays shut to it.
pid_t Spawn(const std::vector<std::string>& args, int in, int out, int fd3,
            const std::vector<int>& closeInChild) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
  for (int fd : closeInChild) posix_spawn_file_actions_addclose(&actions, fd);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

bool Exited0(pid_t pid) {
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

std::string ReadAll(int fd) {
  std::string all;
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    all.append(chunk, static_cast<size_t>(n));
  }
  return all;
}

// Reads one line from `fd`, a byte at a time, so nothing after it is taken.
bool ReadLine(int fd, std::string& line) {
  line.clear();
  char c = 0;
  while (read(fd, &c, 1) == 1) {
    if (c == '\n') return true;
    line += c;
  }
  return false;
}

struct ScanFigure {
  int64_t BeganNs = 0;
  int64_t EndedNs = 0;
  int Hits = 0;
};

// Runs one scan of the log in `dir`.
bool RunOneScan(const std::string& self, const std::string& dir, ScanFigure& figure) {
  int input[2], times[2];
  if (pipe(input) != 0) return false;
  if (pipe(times) != 0) {
    close(input[0]);
    close(input[1]);
    return false;
  }
  const int devNull = open("/dev/null", O_WRONLY);
  const pid_t pid = Spawn({self, "--scan", dir}, input[0], devNull, times[1],
                          {input[1], times[0]});
  close(input[0]);
  close(times[1]);
  close(devNull);
  const std::string line = pid > 0 ? ReadAll(times[0]) : std::string();
  close(times[0]);
  const bool ran = Exited0(pid);
  close(input[1]);  // the key input stays open, and quiet, for the length of the scan
  std::istringstream fields(line);
  return ran && (fields >> figure.BeganNs >> figure.EndedNs >> figure.Hits);
}

// The table's record count, read from its header.
bool RecordCountOf(const std::string& dbf, int64_t& count) {
  const int fd = open(dbf.c_str(), O_RDONLY);
  unsigned char header[8];
  const bool read = fd >= 0 && pread(fd, header, sizeof header, 0) == sizeof header;
  if (fd >= 0) close(fd);
  if (read) count = header[4] | header[5] << 8 | header[6] << 16 | int64_t{header[7]} << 24;
  return read;
}

double Ms(int64_t ns) { return static_cast<double>(ns) / 1e6; }

// The value at or below which `share` of `sorted` lie (the nearest rank).
int64_t Percentile(const std::vector<int64_t>& sorted, double share) {
  if (sorted.empty()) return 0;
  const auto rank = static_cast<size_t>(std::ceil(share * static_cast<double>(sorted.size())));
  return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

std::vector<int64_t> Sorted(std::vector<int64_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

void PrintWaits(const char* what, const std::vector<int64_t>& waits) {
  const std::vector<int64_t> sorted = Sorted(waits);
  std::printf("%-28s %7zu %10.3f %10.3f %10.3f\n", what, sorted.size(),
              Ms(Percentile(sorted, 0.5)), Ms(Percentile(sorted, 0.99)),
              sorted.empty() ? 0.0 : Ms(sorted.back()));
}

int RunRounds(int32_t records, int scans, const std::string& where, const std::string& writerWhere) {
  const std::string dir = WriteBenchLog(records, where, "ravlet-wait-bench");
  if (dir.empty()) return 1;
  std::error_code ignored;
  const std::string writerDir =
      writerWhere.empty() ? dir : (fs::path(writerWhere) / fs::path(dir).filename()).string();
  if (!fs::exists(fs::path(writerDir) / "R7vt.DBF", ignored)) {
    std::fprintf(stderr, "the writer does not find the log in %s\n", writerDir.c_str());
    fs::remove_all(dir, ignored);
    return 1;
  }

  const std::string self = fs::canonical("/proc/self/exe").string();
  int control[2], report[2];
  if (pipe(control) != 0 || pipe(report) != 0) return 1;
  const pid_t writer =
      Spawn({self, "--writer", writerDir}, control[0], report[1], -1, {control[1], report[0]});
  close(control[0]);
  close(report[1]);
  std::string line;
  bool ok = writer > 0 && ReadLine(report[0], line) && line == "ready";
  std::vector<ScanFigure> figures;
  for (int i = 0; i < scans && ok; ++i) {
    // A pause before each scan, in which the writer's waits show the lock's own cost.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ScanFigure figure;
    ok = RunOneScan(self, dir, figure);
    if (ok) figures.push_back(figure);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  close(control[1]);  // the writer stops
  const std::string writerReport = ReadAll(report[0]);
  close(report[0]);
  ok = Exited0(writer) && ok;
  int64_t count = 0;
  const bool counted = RecordCountOf(dir + "/R7vt.DBF", count);
  fs::remove_all(dir, ignored);
  if (!ok) {
    std::fprintf(stderr, "the writer or a scan failed\n");
    return 1;
  }

  std::vector<LockWait> waits;
  std::vector<int64_t> appendEnds;
  std::istringstream lines(writerReport);
  for (std::string kind; lines >> kind;) {
    if (kind == "lock") {
      std::string lock;
      LockWait w;
      lines >> lock >> w.StartNs >> w.WaitNs;
      w.Memo = lock == "M";
      waits.push_back(w);
    } else if (kind == "append") {
      int64_t end = 0;
      lines >> end;
      appendEnds.push_back(end);
    }
  }
  if (!counted || count != records + static_cast<int64_t>(appendEnds.size())) {
    std::fprintf(stderr, "the table counts %lld records, not %d and the writer's %zu appends\n",
                 static_cast<long long>(count), records, appendEnds.size());
    return 1;
  }

  std::printf("%d records in %s, the writer in %s, %d scans; %zu appends in all\n\n", records,
              where.empty() ? "/tmp" : where.c_str(),
              writerWhere.empty() ? "the same folder" : writerWhere.c_str(), scans,
              appendEnds.size());
  std::printf("%-6s %10s %6s %10s %10s %10s %10s\n", "scan", "scan ms", "hits", "appends",
              "waits", "p99 ms", "longest ms");
  std::vector<int64_t> during, outside, duringTable, duringMemo;
  std::vector<bool> inScan(waits.size(), false);
  bool everyScanShared = true;
  for (size_t i = 0; i < figures.size(); ++i) {
    const ScanFigure& f = figures[i];
    std::vector<int64_t> these;
    for (size_t j = 0; j < waits.size(); ++j) {
      const LockWait& w = waits[j];
      if (w.StartNs < f.EndedNs && w.StartNs + w.WaitNs > f.BeganNs) {
        these.push_back(w.WaitNs);
        (w.Memo ? duringMemo : duringTable).push_back(w.WaitNs);
        inScan[j] = true;
      }
    }
    const auto appends = std::count_if(appendEnds.begin(), appendEnds.end(), [&](int64_t end) {
      return end >= f.BeganNs && end <= f.EndedNs;
    });
    everyScanShared = everyScanShared && appends > 0;
    const std::vector<int64_t> sorted = Sorted(these);
    std::printf("%-6zu %10.1f %6d %10ld %10zu %10.3f %10.3f\n", i + 1, Ms(f.EndedNs - f.BeganNs),
                f.Hits, static_cast<long>(appends), sorted.size(), Ms(Percentile(sorted, 0.99)),
                sorted.empty() ? 0.0 : Ms(sorted.back()));
    during.insert(during.end(), these.begin(), these.end());
  }
  for (size_t j = 0; j < waits.size(); ++j) {
    if (!inScan[j]) outside.push_back(waits[j].WaitNs);
  }
  std::printf("\n%-28s %7s %10s %10s %10s\n", "lock waits", "count", "median ms", "p99 ms",
              "longest ms");
  PrintWaits("during the scans", during);
  PrintWaits("  the table lock", duringTable);
  PrintWaits("  the memo lock", duringMemo);
  PrintWaits("while no scan runs", outside);
  const double longest = during.empty() ? 0.0 : Ms(Sorted(during).back());
  std::printf("\ngoal: the longest wait during a scan %.2f ms (at most %.0f)\n", longest, kGoalMs);
  if (!everyScanShared) {
    std::fprintf(stderr, "the writer appended nothing during some scan: no measure of its waits\n");
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace ravlet

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--scan") == 0) return ravlet::RunScan(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "--writer") == 0) return ravlet::RunWriter(argv[2]);
  int32_t records = 100000;
  int scans = 3;
  std::string where, writerWhere;
  for (int i = 1; i < argc; ++i) {
    if (i + 1 < argc && std::strcmp(argv[i], "--records") == 0) {
      records = std::atoi(argv[++i]);
    } else if (i + 1 < argc && std::strcmp(argv[i], "--scans") == 0) {
      scans = std::atoi(argv[++i]);
    } else if (i + 1 < argc && std::strcmp(argv[i], "--dir") == 0) {
      where = argv[++i];
    } else if (i + 1 < argc && std::strcmp(argv[i], "--writer-dir") == 0) {
      writerWhere = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: scan_wait_bench [--records N] [--scans S] [--dir DIR] "
                   "[--writer-dir DIR]\n");
      return 2;
    }
  }
  return ravlet::RunRounds(records, std::max(scans, 1), where, writerWhere);
}
