// One search scan as the door's list runs it (see door_scan.h).
#include "bench/door/door_scan.h"

#include <cstddef>
#include <cstdint>

#include "door/door.h"
#include "door/search.h"
#include "screenkit/kit.h"
#include "storage/settings.h"
#include "storage/status.h"

namespace ravlet {

int RunDoorScan(const std::string& dir, int choice, const std::string& key, bool network,
                DoorScanTimes& times) {
  if (!StartTerminal()) return 2;
  MemoMaxLength = static_cast<int32_t>(kLogTextSize);
  // The door as it runs, showing its progress on its own screen.
  Door door;
  door.Session.NetworkMode = network;
  door.DbfName = dir + "/R7vt.DBF";
  door.DbtName = dir + "/R7vt.DBT";
  Searcher searcher;
  door.DbStatus = door.Log.OpenLogFiles(door.DbfName, door.DbtName);
  int code = door.DbStatus == kOk ? 0 : 3;
  if (code == 0) {
    searcher.SearchKey[static_cast<std::size_t>(choice - 1)] = key;
    times.Began = std::chrono::steady_clock::now();
    if (network) door.DbStatus = door.Log.RefreshFiles();
    if (door.DbStatus == kOk) searcher.ScanForHits(door.Log, choice);
    times.Ended = std::chrono::steady_clock::now();
    code = door.DbStatus == kOk ? 0 : 4;
    (void)door.Log.CloseLogFiles();
  }
  StopTerminal();
  times.Hits = searcher.Hits.Count;
  return code;
}

}  // namespace ravlet
