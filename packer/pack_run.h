// The packer's run: start-up, the pass PackMemos and the close-out.
//
// The run works on the log in one directory (the current one for the program), or on
// the files that its R7vt.DBF and R7vt.DBT link to (PackNames, pack_swap.h). It first
// settles a pack that an earlier run left unfinished (pack_swap.h), opens R7vt.DBF and
// R7vt.DBT, copies the live records and their memos into the work files (pack_pass.h)
// and swaps them in. Everything it shows goes through a PackScreen.
#pragma once

#include <cstdint>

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

// The whole run of the program on the log of `names`: the memory check, the title,
// the in-use lock (storage/in_use_lock.h) taken exclusive without waiting, settling an
// unfinished pack, the opens, PackMemos, the closes and the end of the screen. While a
// door holds the in-use lock the run shows the error box with pack_message::kLogInUse
// and ends with nothing changed. A stop while the open waits for the table lock (held by a door) ends the
// run before the pass, without a box. Returns the exit code, which is always 0.
int RunPacker(const PackNames& names, PackScreen& screen);

}  // namespace ravlet
