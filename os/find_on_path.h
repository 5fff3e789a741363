// Looking for a file the way the programs look for their configuration.
#pragma once

#include <string>
#include <string_view>

namespace ravlet {

// How a name is matched in each place FindOnPath looks.
enum class NameCase {
  Exact,       // only the name exactly as given
  IgnoreCase,  // the exact name, or else one that differs only in ASCII case (the
                // lowest in byte order), as files carried over from DOS are named
};

// Looks for `name` as named (relative to the current directory, or as an absolute
// path), then in the directory of the running program, then in each directory of
// PATH in order; a name with a directory part is looked for only as named. With
// NameCase::IgnoreCase a place that has no file of the exact name also accepts one
// whose name differs only in case; the first place holding either kind wins. Only
// regular files count, and every look goes through the file seam. On success
// `fullName` is the path found and the result is true; otherwise `fullName` is left
// alone.
bool FindOnPath(std::string_view name, std::string& fullName,
                NameCase nameCase = NameCase::Exact);

}  // namespace ravlet
