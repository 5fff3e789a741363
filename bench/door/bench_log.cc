// The generated log of the search and wait benchmarks (see bench_log.h).
#include "bench/door/bench_log.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "storage/log_format.h"
#include "storage/status.h"
#include "tools/mklog/log_writer.h"

namespace ravlet {

namespace fs = std::filesystem;

namespace {

std::string MakeFolder(const std::string& parent, const std::string& prefix) {
  std::string pattern = parent + "/" + prefix + "-XXXXXX";
  return mkdtemp(pattern.data()) == nullptr ? std::string() : pattern;
}

}  // namespace

std::string WriteBenchLog(int32_t records, const std::string& where, const std::string& prefix) {
  const std::string written = MakeFolder("/tmp", prefix);
  if (written.empty()) {
    std::fprintf(stderr, "cannot make a folder in /tmp\n");
    return {};
  }
  std::fprintf(stderr, "writing a log of %d records in %s ...\n", records, written.c_str());
  std::error_code ignored;
  if (WriteLog(written, {.Records = records, .DeletedEvery = 17, .Seed = 7}) != kOk) {
    std::fprintf(stderr, "cannot write the log in %s\n", written.c_str());
    fs::remove_all(written, ignored);
    return {};
  }
  if (where.empty()) return written;

  const std::string dir = MakeFolder(where, prefix);
  bool copied = !dir.empty();
  for (const std::string_view name : {kLogTableName, kLogMemoName}) {
    copied = copied && fs::copy_file(fs::path(written) / name, fs::path(dir) / name, ignored);
  }
  fs::remove_all(written, ignored);
  if (!copied) {
    std::fprintf(stderr, "cannot copy the log into %s\n", where.c_str());
    if (!dir.empty()) fs::remove_all(dir, ignored);
    return {};
  }
  return dir;
}

}  // namespace ravlet
