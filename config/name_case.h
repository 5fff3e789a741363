// File names carried over from DOS: a name formed by the programs (R7vt.CFG) may exist on
// disk as R7VT.CFG or r7vt.cfg. When no file of the exact name exists, a file in the same
// directory whose name matches ignoring case stands in for it.
#pragma once

#include <string>
#include <string_view>

namespace ravlet {

// Returns `path` if a file of that exact name exists; otherwise the path of a file in
// the same directory whose name equals the last part of `path` ignoring ASCII case (the
// first such name in byte order); otherwise `path` unchanged.
std::string ResolveNameCase(const std::string& path);

// The configuration search: looks in the current directory, then the directory of the
// running program, then each PATH directory, for a regular file named `name`, or, in a
// directory that has no file of that exact name, one whose name equals `name` ignoring
// ASCII case. The first directory in that order holding either kind wins, so a DOS-era
// R7VT.CFG in the current directory comes before an R7vt.CFG along PATH. On success
// `fullName` is its path and the result is true.
bool FindOnPathIgnoringCase(std::string_view name, std::string& fullName);

}  // namespace ravlet
