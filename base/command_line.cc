// The --help and --version answers (see command_line.h).
#include "base/command_line.h"

#include <cstdio>
#include <string>

namespace ravlet {

InfoRequest ReadInfoRequest(int argc, const char* const* argv) {
  if (argc != 2 || argv == nullptr || argv[1] == nullptr) return InfoRequest::None;
  std::string_view argument = argv[1];
  if (argument == "--help") return InfoRequest::Help;
  if (argument == "--version") return InfoRequest::Version;
  return InfoRequest::None;
}

std::optional<int> AnswerInfoRequest(int argc, const char* const* argv,
                                     std::string_view program, std::string_view usage) {
  std::string text;
  switch (ReadInfoRequest(argc, argv)) {
    case InfoRequest::None:
      return std::nullopt;
    case InfoRequest::Help:
      text = usage;
      break;
    case InfoRequest::Version:
      text.append(program).append(" ").append(kProgramVersion).append("\n");
      break;
  }
  // A failed write (a closed pipe, a full disk) must not look like an answer given.
  bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (std::fflush(stdout) != 0) written = false;
  return written ? 0 : 1;
}

}  // namespace ravlet
