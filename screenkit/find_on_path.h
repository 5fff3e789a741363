// Looking for a file the way the programs look for their configuration.
#pragma once

#include <string>
#include <string_view>

namespace ravlet {

// Looks for `name` as named (relative to the current directory, or as an absolute
// path), then in the directory of the running program, then in each directory of
// PATH in order. On success `fullName` is the path found and the result is true;
// otherwise `fullName` is left alone. Only regular files count.
bool FindOnPath(std::string_view name, std::string& fullName);

}  // namespace ravlet
