// ravpack's outcome and command line; see pack_report.h.
#include "packer/pack_report.h"

#include <charconv>
#include <string_view>

namespace ravlet {

namespace {

// The largest number an option takes: a day in seconds for --wait, and well above any
// log for the others.
constexpr int32_t kMostWaitSeconds = 86400;
constexpr int32_t kMostCount = 100000000;

// One option ReadPackOptions knows: its spelling, its largest value, and the PackOptions member
// that a valid number is written to through a pointer to member.
struct KnownOption {
  std::string_view Name;
  int32_t Most;
  int32_t PackOptions::*Field;
};

constexpr KnownOption kOptions[] = {
    {"--wait", kMostWaitSeconds, &PackOptions::WaitSeconds},
    {"--keep", kMostCount, &PackOptions::Keep},
    {"--keep-days", kMostCount, &PackOptions::KeepDays},
};

}  // namespace

// A stop has no status of its own: Failed and Stopped both fall through to kExitFailed.
int ExitStatus(const PackOutcome& outcome) {
  switch (outcome.Result) {
    case PackResult::Packed:
      return kExitPacked;
    case PackResult::Refused:
      return kExitRefused;
    case PackResult::Failed:
    case PackResult::Stopped:
      break;
  }
  return kExitFailed;
}

std::string PlainReport(const PackOutcome& outcome, const PackOptions& options) {
  std::string line = "ravpack: ";
  switch (outcome.Result) {
    case PackResult::Packed:
      line += "packed: " + std::to_string(outcome.Kept) + " entries kept, " +
              std::to_string(outcome.Removed) + " removed";
      // Both limits default to -1, so the retention note appears only when --keep or --keep-days
      // was given.
      if (options.Keep >= 0 || options.KeepDays >= 0) {
        line += " (" + std::to_string(outcome.Expired) + " of them past the retention)";
      }
      if (outcome.TextsLost > 0) {
        line += "; " + std::to_string(outcome.TextsLost) +
                " kept with an empty text, theirs could not be read (" +
                std::string(MessageText(outcome.Message)) + ", error " +
                std::to_string(outcome.Status) + ")";
      }
      break;
    case PackResult::Refused:
      line += "not packed: a door has the log open";
      if (options.WaitSeconds > 0) {
        line += " (waited " + std::to_string(options.WaitSeconds) + " s)";
      }
      line += "; nothing changed";
      break;
    case PackResult::Stopped:
      line += "stopped before the pack; nothing changed";
      break;
    case PackResult::Failed:
      line += "failed: ";
      // RunPacker's memory check returns a Failed outcome without setting a message, so an empty
      // message stands for too little memory.
      if (outcome.Message.empty()) {
        line += "not enough memory";
      } else {
        line += std::string(MessageText(outcome.Message)) + " (error " +
                std::to_string(outcome.Status) + ")";
      }
      // Retention runs before the pass, so a pass that failed can still follow entries that
      // retention marked deleted.
      if (outcome.Expired > 0) {
        line += "; " + std::to_string(outcome.Expired) + " entries were marked deleted";
      }
      break;
  }
  return line + "\n";
}

int ReportPackOutcome(const PackOutcome& outcome, const PackOptions& options, bool plain) {
  const int status = ExitStatus(outcome);
  if (plain) {
    const std::string line = PlainReport(outcome, options);
    // Only a packed run writes to standard output; a refused, stopped or failed run writes to
    // standard error.
    std::FILE* to = status == kExitPacked ? stdout : stderr;
    (void)std::fwrite(line.data(), 1, line.size(), to);
    (void)std::fflush(to);
  }
  return status;
}

std::optional<PackOptions> ReadPackOptions(int argc, const char* const* argv, std::string& error) {
  PackOptions options;
  // Index 0 is the program's name. An argument that matches no entry lets the inner loop run out,
  // so it is skipped.
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    for (const KnownOption& known : kOptions) {
      std::string_view value;
      // "--keep 5" takes the next argument and "--keep=5" takes the text after '='.
      // "--keep-days=3" does not match "--keep", because the character after that prefix is '-',
      // not '='.
      if (argument == known.Name) {
        // When the option is the last argument, no number follows it.
        if (i + 1 >= argc) {
          error = "ravpack: " + std::string(known.Name) + " needs a number";
          return std::nullopt;
        }
        value = argv[++i];
      } else if (argument.starts_with(known.Name) && argument.size() > known.Name.size() &&
                 argument[known.Name.size()] == '=') {
        value = argument.substr(known.Name.size() + 1);
      } else {
        continue;
      }
      int32_t number = -1;
      // Text after the digits ("5s") leaves `end` short, "-1" parses but is below 0, "99999999999"
      // sets an out-of-range failure, and "--wait=" leaves the value empty. Each of these is
      // rejected.
      const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), number);
      if (value.empty() || failure != std::errc() || end != value.data() + value.size() ||
          number < 0 || number > known.Most) {
        error = "ravpack: " + std::string(known.Name) + " takes a number from 0 to " +
                std::to_string(known.Most) + ", not \"" + std::string(value) + "\"";
        return std::nullopt;
      }
      // A repeated option overwrites the earlier value, so the last one counts. The break stops
      // the argument from being tested against the remaining options.
      options.*known.Field = number;
      break;
    }
  }
  return options;
}

}  // namespace ravlet
