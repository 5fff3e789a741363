// The backup of a 100,000-entry log while a writer on another node (a child process)
// appends entries and re-writes texts as the door does, side by side with cp of the
// same two files, in one run:
//
//   build/bench/backup/backup_bench [records] [rounds]
//
// Each round times `cp R7vt.DBF R7vt.DBT` into a new directory and a backup into
// another, in turn (which goes first alternates), with the log's pages in memory for
// both. cp writes nothing through to the disk, the backup syncs its files before it
// renames them: the time of cp with an fsync of its two files is shown beside.
// The writer times every wait for the locks and reports the longest and how many
// changes it made. The goal: no writer waits more than 50 ms, and the backup's median
// time is at most 1.5 times cp's. The last copy is checked with the log checker.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/log_backup.h"
#include "logcheck/log_check.h"
#include "storage/log_format.h"
#include "storage/settings.h"
#include "tools/mklog/log_writer.h"

extern char** environ;

namespace ravlet {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct WriterReport {
  double LongestWaitMs = 0;
  long Changes = 0;
  long Failures = 0;
};

// The writer node: until a byte arrives on `stopFd`, appends an entry, and every
// third time re-writes the text of an older one, each under both locks taken as the
// door takes them, and times each wait for them. A pause of 1 ms between changes.
WriterReport RunWriter(const LogFiles& files, int stopFd) {
  WriterReport report;
  LogSession session(LogSession::Options{});
  LogSession::Refusal refusal;
  if (session.Open(files, refusal) != 0) {
    report.Failures = 1;
    return report;
  }
  std::vector<char> image(kLogRecordLength);
  std::vector<char> text(kLogTextSize + 1);
  for (long n = 0;; ++n) {
    pollfd stop{stopFd, POLLIN, 0};
    if (::poll(&stop, 1, 0) > 0) break;
    const bool rewrite = n % 3 == 2;
    const Clock::time_point asked = Clock::now();
    LogSession::LockHold hold(session, LogSession::Locks::Both);
    report.LongestWaitMs = std::max(report.LongestWaitMs, MsSince(asked));
    uint16_t s = hold.Status();
    DbfTable* table = session.Table();
    if (s == 0) s = DbfRereadHeader(table);
    const int32_t count = DbfRecordCount(table);
    const int32_t record = rewrite ? 1 + static_cast<int32_t>((n * 7919) % count) : count;
    int16_t deleted = 0;
    if (s == 0) s = DbfReadRecord(table, record, image, deleted);
    std::string block;
    if (s == 0) {
      const std::string body = "A text written while the backup runs, number " +
                               std::to_string(n) + std::string(static_cast<size_t>(n % 1500), '.');
      std::fill(text.begin(), text.end(), '\0');
      std::copy(body.begin(), body.end(), text.begin());
      s = DbtAppendMemo(session.Memo(), text, block);
    }
    if (s == 0) {
      std::copy(block.begin(), block.end(),
                image.begin() + session.Places()[kMemoFieldIndex].Offset);
      if (rewrite) {
        s = DbfWriteRecord(table, record, image);
      } else {
        // Numbered past the highest, as the door numbers a new entry (the log was
        // never packed, so that is the record count plus one).
        const std::string number = RecordNumberText(count + 1);
        std::copy(number.begin(), number.end(), image.begin() + session.Places()[0].Offset);
        s = DbfAddRecord(table, AppendAtEnd, image);
      }
    }
    if (hold.Release() != 0 || s != 0 || session.ReopenFiles() != 0) {
      ++report.Failures;
      break;
    }
    ++report.Changes;
    ::usleep(1000);
  }
  (void)session.Close();
  return report;
}

double TimeCp(const fs::path& log, const fs::path& dest) {
  const std::string table = (log / "R7vt.DBF").string();
  const std::string memo = (log / "R7vt.DBT").string();
  const std::string to = dest.string() + "/";
  std::vector<char*> argv = {const_cast<char*>("cp"), const_cast<char*>(table.c_str()),
                             const_cast<char*>(memo.c_str()), const_cast<char*>(to.c_str()),
                             nullptr};
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "cp", nullptr, nullptr, argv.data(), environ) != 0) std::abort();
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double ms = MsSince(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  return ms;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int Main(int argc, char** argv) {
  const int32_t records = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                        "/ravbackup-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path root = pattern;
  const fs::path log = root / "log";
  const fs::path cpDest = root / "cp";
  const fs::path backupDest = root / "backup";
  for (const fs::path& dir : {log, cpDest, backupDest}) fs::create_directories(dir);
  LogWriterOptions options;
  options.Records = records;
  options.DeletedEvery = 10;
  options.Seed = 5;
  if (WriteLog(log.string(), options) != 0) return 1;
  const LogFiles files = LogFilesIn(log.string() + "/");
  std::printf("log: %d records, R7vt.DBF %jd bytes, R7vt.DBT %jd bytes\n", records,
              static_cast<intmax_t>(fs::file_size(files.Table)),
              static_cast<intmax_t>(fs::file_size(files.Memo)));

  int stopPipe[2];
  int reportPipe[2];
  if (::pipe(stopPipe) != 0 || ::pipe(reportPipe) != 0) return 1;
  const pid_t writer = ::fork();
  if (writer == 0) {
    const WriterReport report = RunWriter(files, stopPipe[0]);
    (void)!::write(reportPipe[1], &report, sizeof report);
    ::_exit(0);
  }

  // Every copy goes to a new directory, as a nightly copy into a dated one does, and
  // starts with nothing of an earlier one left to write back (syncfs, not timed): a cp
  // over the files of the round before would only drop their unwritten pages.
  std::vector<double> cpMs;
  std::vector<double> cpSyncMs;
  std::vector<double> backupMs;
  int64_t longestHoldUs = 0;
  const int fsFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  const auto settle = [&] {
    for (const fs::path& dir : {cpDest, backupDest}) {
      fs::remove_all(dir);
      fs::create_directories(dir);
    }
    ::syncfs(fsFd);
  };
  settle();
  (void)TimeCp(log, cpDest);  // the page cache warm for both
  for (int round = 0; round < rounds; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      settle();
      if ((round + turn) % 2 == 0) {
        const Clock::time_point start = Clock::now();
        cpMs.push_back(TimeCp(log, cpDest));
        for (const char* name : {"R7vt.DBF", "R7vt.DBT"}) {
          const int fd = ::open((cpDest / name).c_str(), O_RDONLY);
          if (fd < 0 || ::fsync(fd) != 0) std::abort();
          ::close(fd);
        }
        cpSyncMs.push_back(MsSince(start));
      } else {
        const Clock::time_point start = Clock::now();
        const BackupOutcome outcome = BackupLog(files, backupDest.string());
        backupMs.push_back(MsSince(start));
        if (outcome.Result != BackupResult::Done) {
          std::fprintf(stderr, "backup failed: %s\n", outcome.Why.c_str());
          return 1;
        }
        longestHoldUs = std::max(longestHoldUs, outcome.LockHeldMicroseconds);
      }
    }
  }

  (void)!::write(stopPipe[1], "x", 1);
  WriterReport report;
  if (::read(reportPipe[0], &report, sizeof report) != sizeof report) return 1;
  ::waitpid(writer, nullptr, 0);

  LogCheckResult check;
  LogCheckFailure failure;
  const bool checked = CheckLogFiles((backupDest / "R7vt.DBF").string(),
                                     (backupDest / "R7vt.DBT").string(), LogCheckOptions{},
                                     [](const std::string& line) {
                                       std::printf("copy fault: %s\n", line.c_str());
                                     },
                                     check, failure);
  const double cp = Median(cpMs);
  const double backup = Median(backupMs);
  std::printf("cp of both files:  median %.1f ms (%d runs)\n", cp, rounds);
  std::printf("cp, then fsync:    median %.1f ms\n", Median(cpSyncMs));
  std::printf("ravbackup:         median %.1f ms (%d runs), %.2f x cp (goal <= 1.5)\n", backup,
              rounds, backup / cp);
  std::printf("locks held by the backup: at most %.1f ms\n", longestHoldUs / 1000.0);
  std::printf("writer: %ld changes, longest wait for the locks %.1f ms (goal <= 50), "
              "%ld failures\n",
              report.Changes, report.LongestWaitMs, report.Failures);
  std::printf("last copy: %s, %lld records\n",
              checked && check.Sound() ? "sound" : "NOT SOUND",
              static_cast<long long>(check.Records));
  std::error_code ignored;
  fs::remove_all(root, ignored);
  const bool met = checked && check.Sound() && report.Failures == 0 &&
                   report.LongestWaitMs <= 50 && backup <= 1.5 * cp;
  std::printf("goal %s\n", met ? "met" : "NOT met");
  return met ? 0 : 1;
}

}  // namespace
}  // namespace ravlet

int main(int argc, char** argv) { return ravlet::Main(argc, argv); }
