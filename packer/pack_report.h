// How ravpack tells its outcome: the exit status, and on a standard output that is no
// terminal (cron, a pipe) plain lines instead of the screen. Its command line.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "packer/pack_run.h"
#include "packer/pack_screen.h"

namespace ravlet {

// The exit statuses.
inline constexpr int kExitPacked = 0;
inline constexpr int kExitFailed = 1;   // a storage failure, a stop, a bad option
inline constexpr int kExitRefused = 2;  // a door had the log open: nothing changed

int ExitStatus(const PackOutcome& outcome);

// The plain line that tells `outcome`, with its newline.
std::string PlainReport(const PackOutcome& outcome, const PackOptions& options);

// Tells the outcome of a run: every program's note of how a run ended goes here. When
// `plain`, the line of PlainReport goes to standard output after a pack, to standard
// error otherwise. Returns the exit status.
int ReportPackOutcome(const PackOutcome& outcome, const PackOptions& options, bool plain);

// What is shown when standard output is no terminal: nothing until the outcome.
class PlainPackScreen final : public PackScreen {
 public:
  void NotEnoughMemory() override {}
  void Title() override {}
  void Opened() override {}
  void InProgress() override {}
  void RecordRead(int32_t) override {}
  void RecordDone() override {}
  void ShowDbError(uint16_t, std::string_view) override {}
  void Success() override {}
  void Finish(bool) override {}
};

// The options of the command line: --wait SECONDS, --keep N, --keep-days N (also as
// --wait=SECONDS...). Other arguments are ignored, as they always were. A missing or bad
// number gives nothing and sets `error` to the line to show.
std::optional<PackOptions> ReadPackOptions(int argc, const char* const* argv, std::string& error);

}  // namespace ravlet
