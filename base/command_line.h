// The command line of the programs. They take their settings from R7vt.CFG, the drop
// file and the environment, and ignore their arguments (a BBS may pass a node number),
// but for the options the door reads itself. Every program answers a lone --help or
// --version on standard output before it takes the terminal.
#pragma once

#include <optional>
#include <string_view>

#include "base/version.h"

namespace ravlet {

enum class InfoRequest { None, Help, Version };

// What `argv` asks for: Help or Version when its one and only argument is exactly
// "--help" or "--version"; None otherwise (no arguments, anything else, or either
// option among other arguments).
InfoRequest ReadInfoRequest(int argc, const char* const* argv);

// Answers a lone --help (writes `usage`, which ends with a newline) or --version (writes
// `program`, a blank and kProgramVersion on one line) on standard output. Returns the
// exit code for the program to end with: 0, or 1 when standard output could not be
// written. Returns nothing when the arguments ask for neither; the program then runs
// as usual.
std::optional<int> AnswerInfoRequest(int argc, const char* const* argv,
                                     std::string_view program, std::string_view usage);

}  // namespace ravlet
