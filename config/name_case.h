// File names carried over from DOS: a name formed by the programs (R7vt.CFG) may exist on
// disk as R7VT.CFG or r7vt.cfg. When no file of the exact name exists, a file in the same
// directory whose name matches ignoring case stands in for it.
#pragma once

#include <string>

namespace ravlet {

// Returns `path` if a file of that exact name exists; otherwise the path of a file in
// the same directory whose name equals the last part of `path` ignoring ASCII case (the
// first such name in byte order); otherwise `path` unchanged.
std::string ResolveNameCase(const std::string& path);

}  // namespace ravlet
