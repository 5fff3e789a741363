// One search scan as the door's list runs it, for the benchmarks that time it as a
// process of its own: the door on its real terminal backend (the screen going wherever
// standard output goes, the keys read from standard input), the log opened, refreshed
// in NetworkMode, and every record scanned for `key` from the last one down.
#pragma once

#include <chrono>
#include <string>

namespace ravlet {

// What a scan reports: its hits, and when the refresh before it began and the scan
// ended, on the steady clock (which every process of the machine shares).
struct DoorScanTimes {
  std::chrono::steady_clock::time_point Began;
  std::chrono::steady_clock::time_point Ended;
  int Hits = 0;
};

// Scans the log in `dir` for search choice `choice` (7 is the text) and `key`, with or
// without NetworkMode. Returns 0 when it ran through, 2 when the terminal could not
// start, 3 when the log did not open, 4 when the refresh or the scan failed.
int RunDoorScan(const std::string& dir, int choice, const std::string& key, bool network,
                DoorScanTimes& times);

}  // namespace ravlet
