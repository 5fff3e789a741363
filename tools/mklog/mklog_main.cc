// mklog: writes an empty log, or one filled with generated records.
//
//   mklog [--records N] [--deleted-every K] [--seed S] [--] DIR
//   mklog --help | --version
//
// Exit status: 0 written (or the usage or version), 1 the log could not be written,
// 2 bad arguments (told on standard error with the usage).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/version.h"
#include "tools/mklog/log_writer.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: mklog [--records N] [--deleted-every K] [--seed S] [--] DIR\n"
    "       mklog --help | --version\n"
    "Writes the log R7vt.DBF and R7vt.DBT in DIR: empty, or with N generated\n"
    "records, every K-th of them deleted, their texts made from the seed S.\n";

int BadArguments(const std::string& why) {
  std::fprintf(stderr, "mklog: %s\n%s", why.c_str(), kUsage.data());
  return 2;
}

// Writes `text` on standard output: 0, or 1 when it could not be written.
int Answer(std::string_view text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (std::fflush(stdout) == 0 && written) return 0;
  std::fprintf(stderr, "mklog: cannot write to standard output: %s\n", std::strerror(errno));
  return 1;
}

std::optional<long> ParseNumber(const char* text, long max) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < 0 || v > max) return std::nullopt;
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  ravlet::LogWriterOptions options;
  std::optional<std::string> dir;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      if (dir) return BadArguments("more than one directory named");
      dir = std::string(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help") {
      return Answer(kUsage);
    } else if (arg == "--version") {
      return Answer("mklog " + std::string(ravlet::kProgramVersion) + "\n");
    } else if (arg == "--records" || arg == "--deleted-every" || arg == "--seed") {
      if (i + 1 >= argc) return BadArguments(std::string(arg) + " needs a number");
      const char* value = argv[++i];
      const long max = arg == "--seed" ? 4294967295L : 2000000000L;
      const std::optional<long> number = ParseNumber(value, max);
      if (!number) return BadArguments(std::string(arg) + ": not a number from 0 to " +
                                       std::to_string(max) + ": " + value);
      if (arg == "--records") options.Records = static_cast<int32_t>(*number);
      if (arg == "--deleted-every") options.DeletedEvery = static_cast<int32_t>(*number);
      if (arg == "--seed") options.Seed = static_cast<uint32_t>(*number);
    } else {
      return BadArguments("unknown option " + std::string(arg));
    }
  }
  if (!dir) return BadArguments("no directory named");
  const uint16_t status = ravlet::WriteLog(*dir, options);
  if (status != 0) {
    std::fprintf(stderr, "mklog: cannot write the log in %s (error %u)\n", dir->c_str(), status);
    return 1;
  }
  return 0;
}
