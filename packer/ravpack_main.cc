// ravpack: removes the records marked deleted from the log in the current directory
// and rebuilds its memo file without the space of replaced memos.
#include <cstdio>
#include <string>

#include "config/config_file.h"
#include "config/settings_file.h"
#include "os/activity_log.h"
#include "os/find_on_path.h"
#include "packer/pack_log.h"
#include "packer/pack_run.h"
#include "packer/pack_screen.h"
#include "screenkit/command_line.h"
#include "screenkit/kit.h"
#include "os/standard_descriptors.h"
#include "storage/locks.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: ravpack [--help | --version]\n"
    "Packs the log in the current directory: removes the entries marked deleted\n"
    "from R7vt.DBF and rebuilds R7vt.DBT without unused space. While a door has\n"
    "the log open the pack is refused and nothing is changed; a pack that was\n"
    "stopped part-way is settled by the next run. Other arguments are ignored.\n"
    "\n"
    "Exit status: always 0; the outcome stays on the screen.\n"
    "See ravpack(1).\n";

}  // namespace

int main(int argc, char** argv) {
  ravlet::OpenClosedStandardDescriptors();
  if (auto answered = ravlet::AnswerInfoRequest(argc, argv, "ravpack", kUsage)) {
    return *answered;
  }
  // The activity log, at the facility of the ravlet.conf beside the R7vt.CFG that the
  // search finds; a fault in that file stops the run before the screen is touched.
  std::string configName;
  const ravlet::SettingsRead settings =
      ravlet::FindOnPath(ravlet::kConfigFileName, configName, ravlet::NameCase::kIgnoreCase)
          ? ravlet::ReadSettingsFile(ravlet::SettingsFileBeside(configName))
          : ravlet::SettingsRead{};
  if (!settings.ok()) {
    std::fprintf(stderr, "ravpack: %s\n", settings.Error.c_str());
    return 1;
  }
  ravlet::OpenActivityLog("ravpack", settings.Values.Log.Facility);
  // Ctrl-C stops a pack, as a hang-up or SIGTERM does, also while the packer waits for
  // the table lock that a door holds.
  ravlet::StartTerminal(ravlet::CtrlC::Interrupt);
  ravlet::SetLockWaitStop(ravlet::EndRequested);
  ravlet::KitPackScreen shown;
  const ravlet::PackNames names = ravlet::PackNames::In();
  ravlet::LoggedPackScreen screen(shown, names.Table);
  int code = ravlet::RunPacker(names, screen);
  // The title, the progress line, and the success line or the error box stay in view.
  ravlet::StopTerminalKeepingScreen();
  return code;
}
