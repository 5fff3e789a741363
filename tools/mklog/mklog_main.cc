// mklog: writes an empty log, or one filled with generated records.
//
//   mklog <dir> [--records N] [--deleted-every K] [--seed S]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/mklog/log_writer.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: mklog <dir> [--records N] [--deleted-every K] [--seed S]\n");
  return 2;
}

bool ParseNumber(const char* text, long max, long* out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < 0 || v > max) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  ravlet::LogWriterOptions options;
  std::string dir = argv[1];
  for (int i = 2; i < argc; i += 2) {
    long value = 0;
    if (i + 1 >= argc) return Usage();
    if (std::strcmp(argv[i], "--records") == 0 && ParseNumber(argv[i + 1], 2000000000L, &value)) {
      options.Records = static_cast<int32_t>(value);
    } else if (std::strcmp(argv[i], "--deleted-every") == 0 && ParseNumber(argv[i + 1], 2000000000L, &value)) {
      options.DeletedEvery = static_cast<int32_t>(value);
    } else if (std::strcmp(argv[i], "--seed") == 0 && ParseNumber(argv[i + 1], 4294967295L, &value)) {
      options.Seed = static_cast<uint32_t>(value);
    } else {
      return Usage();
    }
  }
  uint16_t status = ravlet::WriteLog(dir, options);
  if (status != 0) {
    std::fprintf(stderr, "mklog: cannot write the log in %s (error %u)\n", dir.c_str(), status);
    return 1;
  }
  return 0;
}
