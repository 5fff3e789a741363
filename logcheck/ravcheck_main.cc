// ravcheck: checks a log pair and lists every broken invariant, one line per fault.
//
//   ravcheck [--no-numbers] [DIR | TABLE MEMO]
//
// Exit status: 0 the log is sound, 1 faults were found (a pack left unfinished is one),
// 2 the log could not be checked (bad arguments, a file that cannot be read, a scratch
// file that cannot be written) or the report could not be written.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ravlet_version.h"
#include "os/file_io.h"
#include "storage/log_format.h"
#include "logcheck/log_check.h"

namespace {

constexpr int kSound = 0;
constexpr int kFaultsFound = 1;
constexpr int kNotChecked = 2;

constexpr std::string_view kUsage =
    "Usage: ravcheck [--no-numbers] [DIR | TABLE MEMO]\n"
    "       ravcheck --help | --version\n"
    "Checks the log R7vt.DBF with its memo file R7vt.DBT in DIR (the current\n"
    "directory when none is given), or the table and memo file named, and lists\n"
    "every fault found, one per line. The files are only read.\n"
    "  --no-numbers  do not compare FN01 with the record number (after a pack)\n"
    "Exit status: 0 sound, 1 faults found, 2 not checked.\n";

// Writes the text; false when standard output cannot take it.
bool Write(std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

int Finish(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return kNotChecked;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  ravlet::LogCheckOptions options;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      return Finish(Write(kUsage) ? kSound : kNotChecked);
    } else if (arg == "--version") {
      const std::string line = "ravcheck " + std::string(ravlet::kProgramVersion) + "\n";
      return Finish(Write(line) ? kSound : kNotChecked);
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
  bool written = true;
  const ravlet::FaultSink report = [&written](const std::string& line) {
    written = Write(line + "\n") && written;
  };
  ravlet::LogCheckResult result;
  ravlet::LogCheckFailure failure;
  if (!ravlet::CheckLogFiles(table, memo, options, report, result, failure)) {
    (void)std::fflush(stdout);
    const char* why = std::strerror(failure.Error);
    if (failure.File.empty()) {
      std::fprintf(stderr, "ravcheck: cannot check the log: %s\n", why);
    } else if (failure.Scratch) {
      std::fprintf(stderr, "ravcheck: cannot write a scratch file in %s: %s\n",
                   failure.File.c_str(), why);
    } else {
      std::fprintf(stderr, "ravcheck: cannot read %s: %s\n", failure.File.c_str(), why);
    }
    return kNotChecked;
  }
  if (result.Sound()) {
    written = Write(table + " and " + memo + ": sound, " + std::to_string(result.Records) +
                    " records (" + std::to_string(result.Deleted) + " deleted), " +
                    std::to_string(result.Texts) + " texts\n");
  }
  if (!written) return kNotChecked;
  return Finish(result.Sound() ? kSound : kFaultsFound);
}
