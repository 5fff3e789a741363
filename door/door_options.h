// The door's command line. A BBS starts the door with options that say where its
// settings and the caller are, so that one R7vt.CFG serves every node:
//
//   -D, --dropfile PATH   the drop file to read (DOOR.SYS or DOOR32.SYS, told by its
//                         name: drop_file.h)
//   -N, --node N          the node number, 0 to 65535
//   -C, --config PATH     the R7vt.CFG to read instead of looking for one
//   --conf PATH           the ravlet.conf to read instead of the one beside R7vt.CFG
//   -H, --handle FD       the descriptor of a telnet connection the BBS hands over
//   --cp437, --utf8       the caller's character set
//
// A value follows its option as the next argument or joined to it: "-D path",
// "-Dpath", "--dropfile path", "--dropfile=path". "--" ends the options. Arguments
// that are not options (a node number passed alone, a lone "-") are ignored, so
// without options the door starts as it always has. A lone --help or --version asks
// for the usage or the version, as for every program (base/command_line.h); among other
// arguments the two are ignored, as they always were.
#pragma once

#include <optional>
#include <string>

#include "base/command_line.h"
#include "screenkit/terminal_options.h"

namespace ravlet {

// The largest node number -N takes.
inline constexpr int kMaxNodeNumber = 65535;

struct DoorOptions {
  std::string DropFile{};      // -D; empty when not given
  std::optional<int> Node{};   // -N
  std::string ConfigFile{};    // -C; empty when not given
  std::string SettingsFile{};  // --conf; empty when not given
  std::optional<int> Handle{}; // -H: a descriptor number, 0 or more
  CharsetChoice Charset = CharsetChoice::Auto;  // Cp437 or Utf8 when --cp437 or --utf8
  InfoRequest Info = InfoRequest::None;         // a lone --help or --version
};

// What ParseDoorOptions found: the options, or what is wrong with them.
struct DoorOptionsResult {
  DoorOptions Options;  // complete only when Error is empty
  // Empty, or one line for standard error naming the option at fault: a value missing
  // (also an empty one), a node or handle that is not a number in its range, a value
  // given to --cp437 or --utf8, the two together, an unknown option.
  std::string Error;
};

// Reads argv[1] .. argv[argc - 1]. A repeated option takes its last value.
[[nodiscard]] DoorOptionsResult ParseDoorOptions(int argc, const char* const* argv);

}  // namespace ravlet
