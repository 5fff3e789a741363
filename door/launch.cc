// What the door reads before it starts the terminal (see launch.h).
#include "door/launch.h"

#include <cerrno>
#include <cstring>

#include "config/line_reader.h"
#include "storage/status.h"

namespace ravlet {
namespace {

// "cannot read the <what> <name>: <the error>".
std::string CannotRead(std::string_view what, const FileRead& read) {
  return "cannot read the " + std::string(what) + " " + read.Name + ": " +
         std::strerror(ErrnoFromStatus(read.Status));
}

}  // namespace

std::string NodeDoorPath(std::string_view doorPath, std::optional<int> node) {
  std::string path(doorPath);
  if (!node) return path;
  const std::string number = std::to_string(*node);
  for (std::size_t at = path.find("%N"); at != std::string::npos;
       at = path.find("%N", at + number.size())) {
    path.replace(at, 2, number);
  }
  return path;
}

std::string ReadLaunch(const DoorOptions& options, DoorLaunch& launch) {
  launch = DoorLaunch{};
  if (options.ConfigFile.empty()) {
    launch.ConfigRead = ReadConfig(launch.DoorConfig, launch.Modes, kDoorLineCapacity);
  } else {
    launch.ConfigRead = ReadConfigFile(options.ConfigFile, launch.DoorConfig, launch.Modes,
                                       kDoorLineCapacity);
    if (launch.ConfigRead.Status != kOk) return CannotRead("configuration", launch.ConfigRead);
  }
  const bool configRead = launch.ConfigRead.Status == kOk;
  launch.Node = options.Node;
  if (!options.SettingsFile.empty() || configRead) {
    const SettingsRead settings = ReadSettingsFile(
        options.SettingsFile.empty() ? SettingsFileBeside(launch.ConfigRead.Name)
                                     : options.SettingsFile);
    if (!settings.Ok()) return settings.Error;
    // A file --conf names must be there.
    if (!options.SettingsFile.empty() && !settings.Found) {
      return "cannot read " + options.SettingsFile + ": " + std::strerror(ENOENT);
    }
    launch.DoorSettings = settings.Values;
  }

  if (!options.DropFile.empty()) {
    if (DropFileKindOf(options.DropFile) == DropFileKind::Unknown) {
      return "option -D: \"" + options.DropFile +
             "\" is not named as a drop file (DOOR.SYS or DOOR32.SYS)";
    }
    if (configRead && launch.Modes.FullAccess) {
      return "option -D: the mode letter O of " + launch.ConfigRead.Name +
             " (full access) never goes with a BBS caller";
    }
    launch.Modes.DoorMode = true;
    launch.Drop = ReadDropFile(options.DropFile);
    if (launch.Drop.Read.Status != kOk) return CannotRead("drop file", launch.Drop.Read);
  } else if (configRead && launch.Modes.DoorMode) {
    launch.Drop = ReadDropFile(
        FindDropFile(NodeDoorPath(launch.DoorConfig.DoorPath, options.Node)));
  }

  TerminalOptions& terminal = launch.Terminal;
  terminal.CharsetWanted = options.Charset != CharsetChoice::Auto ? options.Charset
                           : launch.Modes.DoorMode               ? CharsetChoice::Cp437
                                                                 : CharsetChoice::Auto;
  if (options.Handle) {
    terminal.Socket = *options.Handle;
    launch.SocketFrom = "option -H";
  } else if (launch.Drop.Ok() && launch.Drop.Door32 &&
             launch.Drop.Door32->Comm == CommType::Telnet) {
    terminal.Socket = launch.Drop.Door32->Handle;
    launch.SocketFrom = launch.Drop.Read.Name;
  }
  return {};
}

}  // namespace ravlet
