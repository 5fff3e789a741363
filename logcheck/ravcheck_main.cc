// ravcheck: checks a log pair and lists every broken invariant, one line per fault.
//
//   ravcheck [-v] [--no-numbers] [DIR | TABLE MEMO]
//
// Quiet on a sound log (a line of counts with -v), so that a job run from cron mails
// only faults and failures. Exit status: 0 the log is sound, 1 faults were found (a pack
// left unfinished is one), 2 the log could not be checked (bad arguments, a file that
// cannot be read or is no regular file, a scratch file that cannot be written) or the
// report could not be written; a line on standard error then says why.
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/version.h"
#include "os/file_io.h"
#include "storage/log_format.h"
#include "logcheck/log_check.h"

namespace {

constexpr int kSound = 0;
constexpr int kFaultsFound = 1;
constexpr int kNotChecked = 2;

constexpr std::string_view kUsage =
    "Usage: ravcheck [-v] [--no-numbers] [DIR | TABLE MEMO]\n"
    "       ravcheck --help | --version\n"
    "Checks the log R7vt.DBF with its memo file R7vt.DBT in DIR (the current\n"
    "directory when none is given), or the table and memo file named, and lists\n"
    "every fault found, one per line. The files are only read.\n"
    "  -v, --verbose  on a sound log, say so with its counts\n"
    "  --no-numbers   do not check the entry numbers (FN01) of a log written\n"
    "                 by a version that could repeat them after a pack\n"
    "Exit status: 0 sound, 1 faults found, 2 not checked.\n";

// Standard output, remembering the first failure to write it.
class Report {
 public:
  // Writes the text; false (from then on) when standard output cannot take it.
  bool Write(std::string_view text) {
    if (error_ == 0 && std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
      error_ = errno != 0 ? errno : EIO;
    }
    return error_ == 0;
  }

  // Flushes the report and returns `status`; when any of the report could not be
  // written, says so on standard error and returns kNotChecked instead.
  int Finish(int status) {
    if (error_ == 0 && std::fflush(stdout) != 0) error_ = errno != 0 ? errno : EIO;
    if (error_ == 0) return status;
    std::fprintf(stderr, "ravcheck: cannot write the report: %s\n", std::strerror(error_));
    return kNotChecked;
  }

 private:
  int error_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Report out;
  ravlet::LogCheckOptions options;
  bool verbose = false;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      out.Write(kUsage);
      return out.Finish(kSound);
    } else if (arg == "--version") {
      out.Write("ravcheck " + std::string(ravlet::kProgramVersion) + "\n");
      return out.Finish(kSound);
    } else if (arg == "-v" || arg == "--verbose") {
      verbose = true;
    } else if (arg == "--no-numbers") {
      options.CheckNumbers = false;
    } else if (arg == "--") {
      for (++i; i < argc; ++i) names.emplace_back(argv[i]);
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "ravcheck: unknown option %s\n%s", argv[i], kUsage.data());
      return kNotChecked;
    } else {
      names.emplace_back(arg);
    }
  }
  if (names.size() > 2) {
    std::fprintf(stderr, "ravcheck: too many arguments\n%s", kUsage.data());
    return kNotChecked;
  }

  // The names as the programs form them; a file carried over from DOS in another case
  // counts as the same file.
  std::string table, memo;
  if (names.size() == 2) {
    table = ravlet::CurrentFileSystem().ResolveFileName(names[0]);
    memo = ravlet::CurrentFileSystem().ResolveFileName(names[1]);
  } else {
    std::string dir = names.empty() || names[0].empty() ? "." : names[0];
    if (dir.back() != '/') dir += '/';
    table = ravlet::CurrentFileSystem().ResolveFileName(dir + std::string(ravlet::kLogTableName));
    memo = ravlet::CurrentFileSystem().ResolveFileName(dir + std::string(ravlet::kLogMemoName));
  }

  // Each fault line goes out as it is found: a log of any size is checked in bounded
  // memory, and so is its report.
  const ravlet::FaultSink report = [&out](const std::string& line) { out.Write(line + "\n"); };
  ravlet::LogCheckResult result;
  ravlet::LogCheckFailure failure;
  if (!ravlet::CheckLogFiles(table, memo, options, report, result, failure)) {
    (void)out.Finish(kNotChecked);
    const char* why = std::strerror(failure.Error);
    if (failure.File.empty()) {
      std::fprintf(stderr, "ravcheck: cannot check the log: %s\n", why);
    } else if (failure.Scratch) {
      std::fprintf(stderr, "ravcheck: cannot write a scratch file in %s: %s\n",
                   failure.File.c_str(), why);
    } else if (!failure.NotRegular.empty()) {
      std::fprintf(stderr, "ravcheck: cannot read %s: it is %s, not a regular file\n",
                   failure.File.c_str(), failure.NotRegular.c_str());
    } else {
      std::fprintf(stderr, "ravcheck: cannot read %s: %s\n", failure.File.c_str(), why);
    }
    return kNotChecked;
  }
  if (result.Sound() && verbose) {
    out.Write(table + " and " + memo + ": sound, " + std::to_string(result.Records) +
              " records (" + std::to_string(result.Deleted) + " deleted), " +
              std::to_string(result.Texts) + " texts\n");
  }
  return out.Finish(result.Sound() ? kSound : kFaultsFound);
}
