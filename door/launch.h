// What the door reads before it starts the terminal, and how it then opens it.
//
// R7vt.CFG and, for a BBS caller, the drop file decide how the terminal is opened: for
// a caller the screen goes out as code page 437 bytes (BBS packages convert them for
// their UTF-8 callers themselves) unless the sysop says UTF-8, and a DOOR32.SYS of a
// telnet call hands over the connection to talk on instead of standard input and
// output. So both are read first, in this order:
//
//   1. R7vt.CFG: the file -C names, or the one the search finds (config_file.h); then
//      ravlet.conf: the file --conf names, or the one beside that R7vt.CFG
//      (settings_file.h), where a missing one gives the defaults.
//   2. Door mode: the mode letter D, or a drop file named with -D. -D with the mode
//      letter O is refused: D and O never go together.
//   3. In door mode, the drop file: the one -D names, or the one in the configured door
//      path (FindDropFile: DOOR.SYS, else DOOR32.SYS), where "%N" stands for the node
//      number of -N.
//   4. The terminal: the character set of --cp437 or --utf8, else code page 437 in door
//      mode and the locale's at the keyboard; the connection of -H, else that of a
//      DOOR32.SYS of comm type 2 (telnet), else standard input and output.
//
// A failure that an option causes (a -C, --conf or -D file that cannot be read, a -D
// name that is no drop file's, -D with the letter O), and any fault in ravlet.conf, is
// an error for standard error, before the terminal is touched. The other failures (no R7vt.CFG found by the search, no drop file
// in the door path, a DOOR32.SYS whose lines are at fault) are kept in the launch, and
// the set-up reports them on the started terminal (SetUpDoor, startup.h), where a start
// without options has always reported them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/config_file.h"
#include "config/settings_file.h"
#include "door/caller_info.h"
#include "door/door_options.h"
#include "os/file_io.h"
#include "screenkit/terminal_options.h"

namespace ravlet {

struct DoorLaunch {
  FileRead ConfigRead;    // status 0, or the failed read of R7vt.CFG
  Config DoorConfig;      // when ConfigRead worked
  Settings DoorSettings;  // of ravlet.conf, or the defaults
  std::optional<int> Node;  // of -N
  ModeSwitches Modes;     // of the mode letters; DoorMode also set by -D
  DropFileRead Drop;      // in door mode (Drop.Read.name: the file looked for)
  TerminalOptions Terminal;
  // Where Terminal.socket comes from ("option -H", or the drop file's name), for the
  // message when it is no open socket.
  std::string SocketFrom;
};

// Reads what the door needs before the terminal, as `options` say (see above), into
// `launch`. Returns empty, or the one line for standard error (without the program's
// name) of a failure that an option caused; `launch` is then incomplete.
[[nodiscard]] std::string ReadLaunch(const DoorOptions& options, DoorLaunch& launch);

// `doorPath` with each "%N" replaced by `node`; unchanged without a node.
std::string NodeDoorPath(std::string_view doorPath, std::optional<int> node);

}  // namespace ravlet
