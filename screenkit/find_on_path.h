// Looking for a file the way the programs look for their configuration.
#pragma once

#include <string>
#include <string_view>

namespace ravlet {

// Looks for `name` as named (relative to the current directory, or as an absolute
// path), then in the directory of the running program, then in each directory of
// PATH in order. On success `full_name` is the path found and the result is true;
// otherwise `full_name` is left alone. Only regular files count.
bool FindOnPath(std::string_view name, std::string& full_name);

}  // namespace ravlet
