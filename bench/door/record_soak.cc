// The long record-operations soak: several processes on one log in NetworkMode for a
// while, then the log checker and the model of what every process did must agree with
// the log (tests/soak/record_soak.h). Prints its figures; exit status 0 when the soak
// passed, 1 when it found faults (each printed), 2 for bad arguments.
//
//   record_soak [--processes 8] [--seconds 120] [--operations N] [--record-limit 2000]
//               [--memo-limit-mb 512] [--seed 1] [--dir D]... [--keep]
//
// The log is written to the first --dir (a fresh directory under the temporary one
// without it). Further --dir options name the same directory as other machines see it,
// such as one shared directory through two mounts: the processes are then given the
// directories in turn, the first included.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/soak/record_soak.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: record_soak [--processes N] [--seconds S] [--operations N] "
               "[--record-limit N] [--memo-limit-mb M] [--seed S] [--dir D]... [--keep]\n");
  return 2;
}

bool Number(const char* text, double low, double high, double* out) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(v >= low && v <= high)) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  ravlet::SoakOptions options;
  options.processes = 8;
  options.seconds = 120;
  options.dir = (std::filesystem::temp_directory_path() /
                 ("ravlet-soak-" + std::to_string(getpid()))).string();
  std::vector<std::string> dirs;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    double v = 0;
    const bool has_value = i + 1 < argc;
    if (std::strcmp(argv[i], "--keep") == 0) {
      keep = true;
    } else if (!has_value) {
      return Usage();
    } else if (std::strcmp(argv[i], "--processes") == 0 && Number(argv[i + 1], 1, 64, &v)) {
      options.processes = static_cast<int>(v);
      ++i;
    } else if (std::strcmp(argv[i], "--seconds") == 0 && Number(argv[i + 1], 0, 86400, &v)) {
      options.seconds = v;
      ++i;
    } else if (std::strcmp(argv[i], "--operations") == 0 && Number(argv[i + 1], 0, 1e9, &v)) {
      options.operationsPerProcess = static_cast<int64_t>(v);
      ++i;
    } else if (std::strcmp(argv[i], "--record-limit") == 0 && Number(argv[i + 1], 1, 2e9, &v)) {
      options.recordLimit = static_cast<int32_t>(v);
      ++i;
    } else if (std::strcmp(argv[i], "--memo-limit-mb") == 0 && Number(argv[i + 1], 1, 1e6, &v)) {
      options.memoLimit = static_cast<int64_t>(v) << 20;
      ++i;
    } else if (std::strcmp(argv[i], "--seed") == 0 && Number(argv[i + 1], 0, 4294967295.0, &v)) {
      options.seed = static_cast<uint32_t>(v);
      ++i;
    } else if (std::strcmp(argv[i], "--dir") == 0) {
      dirs.emplace_back(argv[++i]);
    } else {
      return Usage();
    }
  }
  if (options.seconds == 0 && options.operationsPerProcess == 0) return Usage();
  if (!dirs.empty()) options.dir = dirs.front();
  if (dirs.size() > 1) options.nodeDirs = dirs;

  const ravlet::SoakResult result = ravlet::RunRecordSoak(options);
  const ravlet::SoakFigures& f = result.figures;
  std::printf("processes          %d", options.processes);
  if (!options.nodeDirs.empty()) {
    std::printf(" over %zu directories", options.nodeDirs.size());
  }
  std::printf("\n");
  std::printf("seconds            %.1f\n", f.seconds);
  std::printf("operations         %lld (%.0f/s)\n", static_cast<long long>(f.Operations()),
              f.seconds > 0 ? static_cast<double>(f.Operations()) / f.seconds : 0.0);
  std::printf("  appends          %lld\n", static_cast<long long>(f.appends));
  std::printf("  fitting saves    %lld\n", static_cast<long long>(f.fittingSaves));
  std::printf("  longer saves     %lld\n", static_cast<long long>(f.longerSaves));
  std::printf("  refused saves    %lld (%lld on a deleted entry)\n",
              static_cast<long long>(f.refusedSaves), static_cast<long long>(f.fetchedDeleted));
  std::printf("  deletes          %lld\n", static_cast<long long>(f.deletes));
  std::printf("  undeletes        %lld\n", static_cast<long long>(f.undeletes));
  std::printf("records at the end %lld (%lld deleted)\n", static_cast<long long>(f.records),
              static_cast<long long>(f.deletedRecords));
  std::printf("memo file          %lld bytes\n", static_cast<long long>(f.memoBytes));
  for (const std::string& fault : result.faults) std::printf("FAULT %s\n", fault.c_str());
  std::printf("%s\n", result.faults.empty() ? "log checker and model agree with the log"
                                            : "the soak found faults");
  if (!keep) std::filesystem::remove_all(options.dir);
  return result.faults.empty() ? 0 : 1;
}
