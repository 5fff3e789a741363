// The door's activity log lines (see call_log.h).
#include "door/call_log.h"

#include <cstdlib>
#include <cstring>

#include "door/door.h"
#include "door/launch.h"
#include "os/activity_log.h"
#include "os/status.h"

namespace ravlet {

std::string CallerNamed(const CallerInfo& caller, bool doorMode) {
  // A name from the drop file wins in either mode; NETNAME is used only at the keyboard, and only
  // when it is set and not empty.
  if (!caller.CallerName.empty()) return "\"" + caller.CallerName + "\"";
  const char* netName = std::getenv("NETNAME");
  if (!doorMode && netName != nullptr && *netName != '\0') {
    return "\"" + std::string(netName) + "\" at the keyboard";
  }
  return doorMode ? "without a name" : "at the keyboard";
}

std::string CallStartLine(const Door& door, const DoorLaunch& launch) {
  std::string line = "start:";
  // The launch's own node number comes first; the DOOR32.SYS node fills in only when the launch
  // gave none.
  std::optional<int> node = launch.Node;
  if (!node && launch.Drop.Door32) node = launch.Drop.Door32->Node;
  if (node) line += " node " + std::to_string(*node) + ",";
  line += " caller " + CallerNamed(door.Caller, door.Session.DoorMode) + ", ";
  line += door.Session.DoorMode ? "BBS caller (drop file " + launch.Drop.Read.Name + ")"
                                : std::string("keyboard");
  // The sysop note appears only for a BBS caller with FullAccess.
  if (door.Session.DoorMode && door.Session.FullAccess) line += ", sysop by security level";
  // A socket number of 0 or more is written as a telnet socket; a negative one is written as
  // terminal.
  line += launch.Terminal.Socket >= 0
              ? ", telnet socket " + std::to_string(launch.Terminal.Socket)
              : std::string(", terminal");
  return line;
}

std::string CallEndLine(CallEnd end, std::uint16_t status) {
  std::string line = "end: " + std::string(CallEndName(end));
  if (end == CallEnd::Error) line += ", status " + std::to_string(status);
  return line;
}

std::string EntryLine(std::string_view caller, std::string_view action, std::string_view number) {
  return std::string(action) + " entry " + std::string(number) + " by " + std::string(caller);
}

std::string StorageErrorLine(std::uint16_t status, std::string_view message,
                             std::string_view dbfName, std::string_view dbtName) {
  // Blanks are trimmed from both ends, so "  Unable to open  " becomes "Unable to open"; a message
  // of blanks only becomes empty.
  const std::size_t first = message.find_first_not_of(' ');
  message = first == std::string_view::npos
                ? std::string_view()
                : message.substr(first, message.find_last_not_of(' ') + 1 - first);
  std::string line = "storage error " + std::to_string(status);
  // The engine's own codes (the 500s) have no system error behind them.
  if (status < 500 || status >= kOsErrorBase) {
    // Other statuses are turned into an errno by ErrnoFromStatus and named by strerror.
    line += " (" + std::string(std::strerror(ErrnoFromStatus(status))) + ")";
  }
  line += ": " + std::string(message);
  // The files part depends only on dbfName; dbtName is written as given, even when empty.
  if (!dbfName.empty()) line += "; files " + std::string(dbfName) + ", " + std::string(dbtName);
  return line;
}

void LogCallStart(const Door& door, const DoorLaunch& launch) {
  LogActivity(CallStartLine(door, launch));
}

void LogCallEnd(CallEnd end, std::uint16_t status) {
  const std::string line = CallEndLine(end, status);
  // Only an error end goes through LogActivityError; every other end is an ordinary activity line.
  end == CallEnd::Error ? LogActivityError(line) : LogActivity(line);
}

void LogEntryChange(std::string_view caller, std::string_view action, std::string_view number) {
  LogActivity(EntryLine(caller, action, number));
}

}  // namespace ravlet
