// The environment of a program a test starts on a pseudo-terminal or a socket.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace ravlet::testing {

// This process's environment without the locale's overrides (LC_ALL, LC_CTYPE), LANG
// set to C.UTF-8 or C, the screen kit's virtual pauses when asked; then `unset` is
// removed and `set` added (replacing what is there). As "NAME=value" strings.
std::vector<std::string> ChildEnvironment(bool utf8, bool virtualPauses,
                                          const std::vector<std::string>& unset,
                                          const std::map<std::string, std::string>& set);

}  // namespace ravlet::testing
