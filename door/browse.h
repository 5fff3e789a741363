// Browse, the B key of the main menu: the log shown one record at a time, in record
// number order, on the door's one screen.
//
// The keypad steps through the log (with NumLock on or off):
//
//   Home, 7   record 1                  End, 1   the last record
//   Up, 8, -  one back                  Down, 2, +  one on
//   PgUp, 9   20 back (or record 1)     PgDn, 3  20 on (or the last record)
//
// D deletes the record shown, P prints it, and Enter picks it for editing: the record
// editor then takes it over from what Browse returns (PickedRecord). Records
// marked deleted are passed over in the direction of travel; a caller with FullAccess
// sees them instead, marked " DELETED ", and U restores them. A Browser keeps where
// Browse stopped for the next Browse while the door runs.
//
// Record numbers are 32-bit: a log of any size the table can hold is browsed whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "door/log_record.h"

#include "screenkit/keys.h"

namespace ravlet {

// More deleted records than this in a row end Browse with kTooManyDeletedMessage.
inline constexpr std::int32_t kMaxDeletedRun = 25;

inline constexpr std::string_view kNoRecordsToBrowseMessage = "ERROR! There are no records to browse";
inline constexpr std::string_view kTooManyDeletedMessage =
    "Encountered TOO MANY DELETED. Time to PACK";
inline constexpr std::string_view kNotYourRecordMessage =
    "SORRY! You can't alter another person's record";

struct Door;

class Browser {
 public:
  // The B key. Runs until Esc, until Enter picks a record, or until it gives up (too
  // many deleted records in a row, Enter on another person's record without
  // FullAccess).
  //
  // Nothing is done when the refresh of the headers in NetworkMode fails: the refresh
  // has reported it. An empty log is answered with kNoRecordsToBrowseMessage.
  //
  // Returns the record picked for editing, with Session.BrowseLamp still lit for the
  // editor; or nothing, and the lamp is out.
  std::optional<PickedRecord> Browse(Door& door);

  // The record Browse stands on, from 1 to the table's record count.
  std::int32_t BrowseRecord = 1;
  // Where the next Browse starts. Updated after every key and when Browse gives up;
  // kept until the door ends.
  std::int32_t BrowseResume = 1;
  // The first Browse of a run starts at record 1 (whatever Search has shown before) and
  // clears it.
  bool FirstBrowse = true;
  // Deleted records passed over in a row by the running Browse.
  std::int32_t DeletedRun = 0;

 private:
  std::optional<PickedRecord> BrowseLoop(Door& door);
  void PassOverDeleted(std::int32_t count, KeyCode& last);
  void StepAfterDialog(std::int32_t count);
};

}  // namespace ravlet
