// The generated log the search and wait benchmarks run on: written in /tmp, where it
// is quick to write, and copied whole to the folder it is to be read from (a shared
// disk, say).
#pragma once

#include <cstdint>
#include <string>

namespace ravlet {

// Writes a log of `records` generated records (every 17th deleted, seed 7) in a new
// folder named from `prefix` (such as "ravlet-search-bench") under /tmp or, when
// `where` is not empty, under `where`. Returns the folder, or empty after a message on
// standard error when it could not be made (nothing is then left behind).
std::string WriteBenchLog(int32_t records, const std::string& where, const std::string& prefix);

}  // namespace ravlet
