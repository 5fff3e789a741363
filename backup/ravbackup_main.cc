// ravbackup: copies the log pair into a directory as one consistent state while doors
// keep working on it.
//
//   ravbackup [-C R7vt.CFG | DIR] DEST
//
// Quiet for cron but for one line: on standard output after a copy, on standard error
// for a refusal or a failure; the activity log gets the same line. Exit status: 0
// copied, 1 failed (bad arguments too; nothing of the run left under the final names),
// 2 refused because a pack runs on the log or was left unfinished.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "backup/log_backup.h"
#include "base/version.h"
#include "config/config_file.h"
#include "config/settings_file.h"
#include "os/activity_log.h"
#include "os/file_io.h"
#include "os/find_on_path.h"
#include "os/standard_descriptors.h"
#include "storage/log_format.h"

namespace {

constexpr int kCopied = 0;
constexpr int kFailed = 1;
constexpr int kRefused = 2;

constexpr std::string_view kUsage =
    "Usage: ravbackup [-C R7vt.CFG | DIR] DEST\n"
    "       ravbackup --help | --version\n"
    "Copies the log R7vt.DBF with its memo file R7vt.DBT into the directory DEST\n"
    "as one consistent state, while doors keep working on it. The log is the one\n"
    "that R7vt.CFG names, or the one in DIR, or else the one in the current\n"
    "directory. The copy is written under temporary names and renamed into place.\n"
    "Exit status: 0 copied, 1 failed, 2 refused because a pack is running or was\n"
    "left unfinished.\n"
    "See ravbackup(1).\n";

int Usage(const std::string& why) {
  std::fprintf(stderr, "ravbackup: %s\n%s", why.c_str(), kUsage.data());
  return kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  ravlet::OpenClosedStandardDescriptors();
  std::string configName;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if ((arg == "--help" || arg == "--version") && argc == 2) {
      if (arg == "--help") {
        std::fputs(kUsage.data(), stdout);
      } else {
        std::printf("ravbackup %s\n", std::string(ravlet::kProgramVersion).c_str());
      }
      return std::fflush(stdout) == 0 ? kCopied : kFailed;
    } else if (arg == "-C") {
      if (i + 1 >= argc) return Usage("-C needs the name of an R7vt.CFG");
      configName = argv[++i];
    } else if (arg == "--") {
      for (++i; i < argc; ++i) names.emplace_back(argv[i]);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage("unknown option " + std::string(arg));
    } else {
      names.emplace_back(arg);
    }
  }
  if (names.empty()) return Usage("no destination directory given");
  if (names.size() > 2 || (names.size() == 2 && !configName.empty())) {
    return Usage("too many arguments");
  }
  const std::string destination = names.back();
  if (destination.empty()) return Usage("an empty destination");

  // Where the log lies: the data path of the R7vt.CFG named, or the directory given,
  // or the current directory.
  ravlet::FileSystem& fs = ravlet::CurrentFileSystem();
  std::string dataPath;
  if (!configName.empty()) {
    ravlet::Config config;
    ravlet::ModeSwitches modes;
    const ravlet::FileRead read =
        ravlet::ReadConfigFile(configName, config, modes, ravlet::kDoorLineCapacity);
    if (read.Status != 0) {
      std::fprintf(stderr, "ravbackup: cannot read %s (error %u)\n", configName.c_str(),
                   static_cast<unsigned>(read.Status));
      return kFailed;
    }
    dataPath = config.DataPath;
  } else if (names.size() == 2) {
    dataPath = names[0].empty() ? "./" : names[0];
    if (dataPath.back() != '/') dataPath += '/';
  }

  // The activity log, at the facility of the ravlet.conf beside the R7vt.CFG in use.
  std::string settingsBeside = configName;
  if (settingsBeside.empty() &&
      !ravlet::FindOnPath(ravlet::kConfigFileName, settingsBeside, ravlet::NameCase::IgnoreCase)) {
    settingsBeside.clear();
  }
  const ravlet::SettingsRead settings =
      settingsBeside.empty() ? ravlet::SettingsRead{}
                             : ravlet::ReadSettingsFile(ravlet::SettingsFileBeside(settingsBeside));
  if (!settings.Ok()) {
    std::fprintf(stderr, "ravbackup: %s\n", settings.Error.c_str());
    return kFailed;
  }
  ravlet::OpenActivityLog("ravbackup", settings.Values.Log.Facility);

  const ravlet::LogFiles files{fs.ResolveFileName(dataPath + std::string(ravlet::kLogTableName)),
                               fs.ResolveFileName(dataPath + std::string(ravlet::kLogMemoName))};
  const ravlet::BackupOutcome outcome = ravlet::BackupLog(files, destination);
  switch (outcome.Result) {
    case ravlet::BackupResult::Done: {
      const std::string line = "copied " + files.Table + " (" +
                               std::to_string(outcome.Records) + " records) and " +
                               files.Memo + " to " + destination;
      ravlet::LogActivity(line);
      std::printf("ravbackup: %s\n", line.c_str());
      return std::fflush(stdout) == 0 ? kCopied : kFailed;
    }
    case ravlet::BackupResult::Refused:
      ravlet::LogActivity("refused: " + outcome.Why);
      std::fprintf(stderr, "ravbackup: refused: %s\n", outcome.Why.c_str());
      return kRefused;
    case ravlet::BackupResult::Failed:
      break;
  }
  ravlet::LogActivityError("failed: " + outcome.Why);
  std::fprintf(stderr, "ravbackup: failed: %s\n", outcome.Why.c_str());
  return kFailed;
}
