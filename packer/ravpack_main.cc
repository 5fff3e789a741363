// ravpack: removes the records marked deleted from the log in the current directory
// and rebuilds its memo file without the space of replaced memos.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "config/config_file.h"
#include "config/settings_file.h"
#include "os/activity_log.h"
#include "os/find_on_path.h"
#include "packer/pack_log.h"
#include "packer/pack_report.h"
#include "packer/pack_run.h"
#include "packer/pack_screen.h"
#include "base/command_line.h"
#include "screenkit/kit.h"
#include "os/standard_descriptors.h"
#include "storage/locks.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: ravpack [--wait SECONDS] [--keep N] [--keep-days N]\n"
    "       ravpack --help | --version\n"
    "Packs the log in the current directory: removes the entries marked deleted\n"
    "from R7vt.DBF and rebuilds R7vt.DBT without unused space. While a door has\n"
    "the log open the pack is refused and nothing is changed; a pack that was\n"
    "stopped part-way is settled by the next run. Other arguments are ignored.\n"
    "\n"
    "  --wait SECONDS  wait up to SECONDS for the doors to close before refusing\n"
    "  --keep N        first mark deleted every entry but the newest N\n"
    "  --keep-days N   first mark deleted the entries dated more than N days ago\n"
    "\n"
    "On a terminal the outcome stays on the screen; otherwise (cron, a pipe) one line\n"
    "tells it. Exit status: 0 packed, 1 failed (nothing packed), 2 refused because a\n"
    "door had the log open.\n"
    "See ravpack(1).\n";

}  // namespace

int main(int argc, char** argv) {
  ravlet::OpenClosedStandardDescriptors();
  if (auto answered = ravlet::AnswerInfoRequest(argc, argv, "ravpack", kUsage)) {
    return *answered;
  }
  std::string error;
  const std::optional<ravlet::PackOptions> options = ravlet::ReadPackOptions(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return ravlet::kExitFailed;
  }
  // The activity log, at the facility of the ravlet.conf beside the R7vt.CFG that the
  // search finds; a fault in that file stops the run before the screen is touched.
  std::string configName;
  const ravlet::SettingsRead settings =
      ravlet::FindOnPath(ravlet::kConfigFileName, configName, ravlet::NameCase::IgnoreCase)
          ? ravlet::ReadSettingsFile(ravlet::SettingsFileBeside(configName))
          : ravlet::SettingsRead{};
  if (!settings.Ok()) {
    std::fprintf(stderr, "ravpack: %s\n", settings.Error.c_str());
    return ravlet::kExitFailed;
  }
  ravlet::OpenActivityLog("ravpack", settings.Values.Log.Facility);
  ravlet::SystemPackClock clock;
  const ravlet::PackNames names = ravlet::PackNames::In();
  // Without a terminal (cron, a pipe) nothing is drawn: one plain line tells the outcome.
  if (isatty(STDOUT_FILENO) == 0) {
    ravlet::PlainPackScreen plain;
    ravlet::LoggedPackScreen screen(plain, names.Table);
    const ravlet::PackOutcome outcome = ravlet::RunPacker(names, screen, *options, clock);
    return ravlet::ReportPackOutcome(outcome, *options, /*plain=*/true);
  }
  // Ctrl-C stops a pack, as a hang-up or SIGTERM does, also while the packer waits for
  // the table lock that a door holds or for the doors to close.
  ravlet::StartTerminal(ravlet::CtrlC::Interrupt);
  ravlet::SetLockWaitStop(ravlet::EndRequested);
  ravlet::KitPackScreen shown;
  ravlet::LoggedPackScreen screen(shown, names.Table);
  const ravlet::PackOutcome outcome = ravlet::RunPacker(names, screen, *options, clock);
  // The title, the progress line, and the success line or the error box stay in view.
  ravlet::StopTerminalKeepingScreen();
  return ravlet::ReportPackOutcome(outcome, *options, /*plain=*/false);
}
