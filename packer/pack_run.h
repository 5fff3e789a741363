// The packer's run: start-up, the pass PackMemos and the close-out.
//
// The run works on the log in one directory (the current one for the program), or on
// the files that its R7vt.DBF and R7vt.DBT link to (PackNames, pack_swap.h). It first
// settles a pack that an earlier run left unfinished (pack_swap.h), opens R7vt.DBF and
// R7vt.DBT, copies the live records and their memos into the work files (pack_pass.h)
// and swaps them in. Everything it shows goes through a PackScreen.
#pragma once

#include <cstdint>
#include <string>

#include "packer/pack_screen.h"
#include "packer/pack_swap.h"
#include "storage/dbf_table.h"
#include "storage/dbt_memo.h"

namespace ravlet {

// The pass over an open log: deletes a leftover Temp.DBT, creates the work files,
// copies the live records and memos into them and swaps them in for the log. `memo`
// is closed in the close-out and, after a complete swap, reopened on the new memo
// file (exclusive), so that the caller has a memo file to close either way.
//
// Returns 0 after a complete pack. On failure the error box has been shown, the work
// files are deleted and the log is as it was, except when the failure came during the
// renames of the swap: the log is then settled by the next run (pack_swap.h). A stop
// asked for through the screen (a hang-up, SIGTERM, Ctrl-C) before the swap has begun
// ends the pass in the same way without a box, with kStopped; once the swap has begun
// it is finished first.
[[nodiscard]] uint16_t PackMemos(DbfTable* table, DbtMemoPtr& memo, const PackNames& names,
                                 PackScreen& screen);

// What the program is asked to do besides the pack (ravpack's options).
struct PackOptions {
  // How long to wait for the doors to close, in seconds; 0: refuse at once.
  int32_t WaitSeconds = 0;
  // Retention, done under the in-use lock before the pack: the live entries beyond the
  // newest `Keep`, and those whose date (FN02) is more than `KeepDays` days before
  // today, are marked deleted. Negative: no such limit (the default).
  int32_t Keep = -1;
  int32_t KeepDays = -1;
};

// The clock of the wait for the doors, so that a test can run the wait in no time.
class PackClock {
 public:
  virtual ~PackClock() = default;
  virtual int64_t NowMs() = 0;
  virtual void SleepMs(int32_t ms) = 0;
  // Today's day number (base/dates.h), for --keep-days.
  virtual int32_t Today() = 0;
};

// The system's clock; the sleeps are real.
class SystemPackClock final : public PackClock {
 public:
  int64_t NowMs() override;
  void SleepMs(int32_t ms) override;
  int32_t Today() override;
};

// How often the wait for the doors tries the in-use lock again.
inline constexpr int32_t kDoorWaitStepMs = 500;
// Every run waits this long for readers (ravweb's searches give the in-use lock back
// between batches of a few milliseconds, and take it no more once the pack is marked
// as wanted), trying every kReaderWaitStepMs; a door holds the lock for its whole
// session, and the run is refused after this wait unless --wait asks for a longer one.
inline constexpr int32_t kReaderWaitMs = 250;
inline constexpr int32_t kReaderWaitStepMs = 5;

// How a run ended.
enum class PackResult {
  Packed,   // the log was packed
  Refused,  // a door had the log open (for the whole wait): nothing changed
  Failed,   // a storage failure or too little memory, shown in the error box
  Stopped,  // a hang-up, SIGTERM or Ctrl-C ended the run before anything changed
};

struct PackOutcome {
  PackResult Result = PackResult::Failed;
  // For Failed, and for Packed with TextsLost: the storage status and the message of
  // the last error box (blank for too little memory).
  uint16_t Status = 0;
  std::string Message;
  // Records the pass read and kept (all counted ones when the pass ran).
  int32_t Kept = 0;
  int32_t Removed = 0;
  // Of the removed ones, those that retention marked deleted in this run.
  int32_t Expired = 0;
  // Milliseconds waited for the doors to close.
  int64_t WaitedMs = 0;
  // For Packed: the kept entries whose text could not be had (shown in the error box
  // each) and were stored with an empty one.
  int32_t TextsLost = 0;
};

// The whole run of the program on the log of `names`: the memory check, the title,
// the in-use lock (storage/in_use_lock.h) taken exclusive (tried again every
// kDoorWaitStepMs until `options.WaitSeconds` have passed), settling an unfinished
// pack, the opens, retention, PackMemos, the closes and the end of the screen. While a
// door holds the in-use lock the run shows the error box with kPackLogInUseMessage
// and ends with nothing changed (Refused). A stop while the open waits for the table
// lock (held by a door) or while the run waits for the doors ends the run before the
// pass, without a box (Stopped).
PackOutcome RunPacker(const PackNames& names, PackScreen& screen, const PackOptions& options,
                      PackClock& clock);
// The same without options, on the system's clock.
PackOutcome RunPacker(const PackNames& names, PackScreen& screen);

}  // namespace ravlet
