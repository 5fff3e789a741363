// Search speed on a generated log of 100,000 records with texts, as whole processes side
// by side in one run: the door's scan, pgdbf converting the same two files to SQL, and
// cat reading them.
//
//   search_bench [--records N] [--runs R] [--dir DIR] [--pair]
//
// --dir runs everything on the log in a fresh folder under DIR (a mount of a shared
// disk, say): the log is written in /tmp and copied there whole. --pair runs only the
// text scan in NetworkMode, pgdbf and cat, for a disk where every locked scan is slow,
// and on the local disk (no --dir) the text scan without NetworkMode too.
//
// Each round runs, in turn (every one a process of its own, timed from start to end):
//
//   text, network   the scan of a text search (choice 7) in NetworkMode: RefreshFiles,
//                   then every record fetched under the table lock and its text read
//                   under the memo lock, as the list runs it, for a text found nowhere
//   text, local     the same scan without NetworkMode (no locks, no refresh)
//   field, network  a field search (choice 3) in NetworkMode, for a name found nowhere
//   pgdbf           pgdbf -m R7vt.DBT R7vt.DBF > /dev/null
//   cat             cat R7vt.DBF R7vt.DBT > /dev/null
//   reads, network  the scan's locks and reads as plain system calls and nothing else:
//                   for every record the table lock, a read of the record, the unlock,
//                   the memo lock, an 8192-byte read of the text and the unlock (the
//                   engine reads through a mapping of the files instead, with no
//                   system call and no copy of the bytes after the text's end)
//   reads, local    the two reads alone
//
// The scans run on the door's real terminal backend with the screen going to /dev/null
// and a key input that stays open and quiet, so they poll for keys and show their
// progress as the door does. The figures are the medians of the rounds; the ratios are
// the goals: text, network / pgdbf at most 0.5 on the local disk and at most 2 on a
// shared one (--dir); text, local / pgdbf at most 0.5; text, network / field, network
// at least 2.
//
//   search_bench --scan DIR CHOICE KEY [--network]   one scan (what the rounds run)
//   search_bench --reads DIR [--network]             the system calls alone
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/door/bench_log.h"
#include "bench/door/door_scan.h"
#include "door/log_record.h"
#include "storage/settings.h"
#include "storage/status.h"

extern char** environ;

namespace ravlet {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTextKey = "zebra crossing";  // in no generated text
constexpr const char* kFieldKey = "zebra";          // in no generated name

// One scan as the door's list runs it. Exit code 0 when it ran through.
int RunScan(const std::string& dir, int choice, const std::string& key, bool network) {
  DoorScanTimes times;
  const int code = RunDoorScan(dir, choice, key, network, times);
  std::fprintf(stderr, "%d hits\n", times.Hits);
  return code;
}

// A write lock (or an unlock) of a region, waiting, as the storage engine takes them.
bool SetLock(int fd, short type, off_t start, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return fcntl(fd, type == F_UNLCK ? F_OFD_SETLK : F_OFD_SETLKW, &lock) == 0;
}

// The scan's locks and reads with nothing around them. Exit code 0 when every call
// succeeded.
int RunReads(const std::string& dir, bool network) {
  const int table = open((dir + "/R7vt.DBF").c_str(), O_RDWR);
  const int memo = open((dir + "/R7vt.DBT").c_str(), O_RDWR);
  unsigned char header[32];
  if (table < 0 || memo < 0 || pread(table, header, sizeof header, 0) != sizeof header) return 2;
  const int32_t count = header[4] | header[5] << 8 | header[6] << 16 | header[7] << 24;
  const off_t header_length = header[8] | header[9] << 8;
  const off_t record_length = header[10] | header[11] << 8;
  // MEMOFLD is the last field of the generated log.
  const std::size_t memo_field = static_cast<std::size_t>(record_length) - 10;
  std::vector<char> record(static_cast<std::size_t>(record_length));
  std::vector<char> text(kLogTextSize);
  bool ok = record_length > 10;
  for (int32_t n = count; n >= 1 && ok; --n) {
    if (network) ok = SetLock(table, F_WRLCK, 4, 4);
    ok = ok && pread(table, record.data(), record.size(),
                     header_length + (n - 1) * record_length) == record_length;
    if (network) ok = SetLock(table, F_UNLCK, 4, 4) && ok;
    const long block =
        std::strtol(std::string(record.data() + memo_field, 10).c_str(), nullptr, 10);
    if (network) ok = ok && SetLock(memo, F_WRLCK, 0, 2147483647);
    ok = ok && pread(memo, text.data(), text.size(), block * 512) > 0;
    if (network) ok = SetLock(memo, F_UNLCK, 0, 2147483647) && ok;
  }
  close(table);
  close(memo);
  return ok ? 0 : 3;
}

struct Figure {
  double wall_ms = 0;
  double cpu_ms = 0;  // user and system time
};

// Runs `argv` with stdin a pipe that stays open and quiet and stdout to /dev/null.
bool RunTimed(const std::vector<std::string>& args, const std::string& cwd, Figure& figure) {
  int input[2];
  if (pipe(input) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_addclose(&actions, input[1]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const auto begin = std::chrono::steady_clock::now();
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  if (spawned != 0) {
    close(input[1]);
    return false;
  }
  int status = 0;
  struct rusage usage {};
  const bool waited = wait4(pid, &status, 0, &usage) == pid;
  const auto end = std::chrono::steady_clock::now();
  close(input[1]);
  figure.wall_ms = std::chrono::duration<double, std::milli>(end - begin).count();
  figure.cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                  (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  return waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A fresh folder from `pattern` (ending in XXXXXX), or "" when none can be made.
// One command of the rounds and its figures.
struct Command {
  const char* name;
  std::vector<std::string> args;
  std::vector<double> wall, cpu;
};

// The median wall time of the command named `name`, 0 when it did not run.
double MedianWall(const std::vector<Command>& commands, std::string_view name) {
  for (const Command& c : commands) {
    if (name == c.name) return Median(c.wall);
  }
  return 0;
}

int RunRounds(int32_t records, int runs, const std::string& where, bool pairOnly) {
  const std::string dir = WriteBenchLog(records, where, "ravlet-search-bench");
  if (dir.empty()) return 1;
  std::error_code ignored;

  const std::string self = fs::canonical("/proc/self/exe").string();
  std::vector<Command> commands = {
      {"text, network", {self, "--scan", dir, "7", kTextKey, "--network"}, {}, {}},
      {"text, local", {self, "--scan", dir, "7", kTextKey}, {}, {}},
      {"field, network", {self, "--scan", dir, "3", kFieldKey, "--network"}, {}, {}},
      {"pgdbf", {"pgdbf", "-m", "R7vt.DBT", "R7vt.DBF"}, {}, {}},
      {"cat", {"cat", "R7vt.DBF", "R7vt.DBT"}, {}, {}},
      {"reads, network", {self, "--reads", dir, "--network"}, {}, {}},
      {"reads, local", {self, "--reads", dir}, {}, {}},
  };
  if (pairOnly) {
    std::erase_if(commands, [&where](const Command& c) {
      const std::string_view name = c.name;
      return name != "text, network" && name != "pgdbf" && name != "cat" &&
             (name != "text, local" || !where.empty());
    });
  }
  bool ok = true;
  for (int round = 0; round <= runs && ok; ++round) {  // round 0 warms the page cache
    for (Command& c : commands) {
      Figure f;
      if (!RunTimed(c.args, dir, f)) {
        std::fprintf(stderr, "%s failed (is pgdbf installed?)\n", c.name);
        ok = false;
        break;
      }
      if (round > 0) {
        c.wall.push_back(f.wall_ms);
        c.cpu.push_back(f.cpu_ms);
      }
    }
  }
  fs::remove_all(dir, ignored);
  if (!ok) return 1;

  std::printf("%d records in %s, median of %d runs\n\n", records,
              where.empty() ? "/tmp" : where.c_str(), runs);
  std::printf("%-16s %10s %10s %12s %10s\n", "", "wall ms", "cpu ms", "/ pgdbf", "/ cat");
  const double pgdbf = MedianWall(commands, "pgdbf");
  const double cat = MedianWall(commands, "cat");
  for (const Command& c : commands) {
    const double wall = Median(c.wall);
    std::printf("%-16s %10.1f %10.1f %12.2f %10.1f\n", c.name, wall, Median(c.cpu), wall / pgdbf,
                wall / cat);
  }
  const double text_network = MedianWall(commands, "text, network");
  std::printf("\ngoals: text, network / pgdbf %.2f (at most %s)", text_network / pgdbf,
              where.empty() ? "0.5" : "2 on a shared disk");
  if (where.empty()) {
    std::printf("; text, local / pgdbf %.2f (at most 0.5)",
                MedianWall(commands, "text, local") / pgdbf);
  }
  if (!pairOnly) {
    std::printf("; text / field %.2f (at least 2)",
                text_network / MedianWall(commands, "field, network"));
  }
  std::printf("\n");
  return 0;
}

}  // namespace
}  // namespace ravlet

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--reads") == 0) {
    return ravlet::RunReads(argv[2], argc >= 4 && std::strcmp(argv[3], "--network") == 0);
  }
  if (argc >= 5 && std::strcmp(argv[1], "--scan") == 0) {
    const bool network = argc >= 6 && std::strcmp(argv[5], "--network") == 0;
    return ravlet::RunScan(argv[2], std::atoi(argv[3]), argv[4], network);
  }
  int32_t records = 100000;
  int runs = 7;
  std::string where;
  bool pairOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pair") == 0) {
      pairOnly = true;
    } else if (i + 1 < argc && std::strcmp(argv[i], "--records") == 0) {
      records = std::atoi(argv[++i]);
    } else if (i + 1 < argc && std::strcmp(argv[i], "--runs") == 0) {
      runs = std::atoi(argv[++i]);
    } else if (i + 1 < argc && std::strcmp(argv[i], "--dir") == 0) {
      where = argv[++i];
    }
  }
  return ravlet::RunRounds(records, std::max(runs, 1), where, pairOnly);
}
