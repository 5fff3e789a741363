// A copy of the log pair taken while doors keep working on it.
//
// The backup is one more node that only reads: it holds the in-use lock shared for the
// whole copy (so no pack replaces or rebuilds the files meanwhile, and a pack that runs
// or was left unfinished refuses the backup), and the memo and table locks, shared,
// only for the moment of the snapshot. What it writes lands under temporary names in
// the destination, is synced, and is renamed into place: a backup cut short leaves the
// pair that was there before (or none) under the final names.
//
// Why the table under the locks and the memo file up to its header's next free block
// make one consistent state (the snapshot taken at the moment T, under both locks):
//
//   1. Every program that changes the log writes the table and the memo file only under
//      the locks (the door's add, save, delete and undelete, the close's header write),
//      so at T neither file is half-changed, and the table's bytes read then are one
//      state of it, in which every MEMOFLD names a text wholly written before T.
//   2. Texts are only appended: an add and a re-written text both go to the blocks from
//      the next free block N on, and then N moves past them (storage/dbt_memo.h). No
//      program writes over the blocks of a text once written; only a pack takes space
//      back, and the in-use lock held from before T to the end keeps every pack away.
//      So the texts the table at T names lie in blocks 1 .. N-1, and after T nothing
//      writes those blocks again: they may be copied at leisure, with the locks given
//      back, and are read as they were at T.
//   3. What does change after T in the memo file is block 0 (the header, with the next
//      free block) and the bytes from block N on. The copy takes block 0 and those bytes
//      (up to the file's size at T; normally none, but for the one end mark of a new
//      file) under the locks, so the copy's header says N and its bytes past N are the
//      file's at T: the copy is the memo file as it was at T.
//
// The locks are held for a copy of the table, made in the kernel from pages read into
// memory before, and two small reads of the memo file; everything else (the memo file's
// bulk, the syncs, the renames) happens without them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "storage/log_session.h"

namespace ravlet {

enum class BackupResult {
  Done,
  Refused,  // a pack runs or was left unfinished: nothing copied
  Failed,   // nothing of this run is left under the final names
};

struct BackupOutcome {
  BackupResult Result = BackupResult::Failed;
  // For a refusal or a failure: why, with the file concerned, as one line.
  std::string Why;
  int32_t Records = 0;  // the table's record count in the copy
  int64_t TableBytes = 0;
  int64_t MemoBytes = 0;
  // How long the memo and table locks were held (taking them not counted).
  int64_t LockHeldMicroseconds = 0;
};

struct BackupOptions {
  // Called right after the snapshot, with the locks given back and the memo file's
  // bulk not yet copied. Tests change the log there; null for none.
  std::function<void()> AfterSnapshot;
};

// The temporary names a backup writes in the destination before renaming them to the
// log's own names.
std::string BackupPartName(const std::string& finalName);

// Copies the log `from` into the directory `destination` as R7vt.DBF and R7vt.DBT.
BackupOutcome BackupLog(const LogFiles& from, const std::string& destination,
                        const BackupOptions& options = {});

}  // namespace ravlet
