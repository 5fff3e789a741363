// The packer's one pass over the log: the records that are not marked deleted are
// copied, in order, into a fresh table file, and their memos into a fresh memo file.
//
// The result is byte for byte what removing each marked record in place would leave
// (every later record shifted down one, the header's count lowered, one 0x1A after
// the last record and the file cut there) with each kept memo appended, in record
// order, to a new memo file, but every byte is read once and written once:
//
//   table file   bytes 0-31     the header copy, its record count set to the kept ones
//                32 .. header   the field descriptors, as they were
//                records        the kept records, MEMOFLD set to the new block text
//                               (a blank one stays blank)
//                end            what the in-place removal leaves after the last record:
//                               - nothing removed: the old end, untouched;
//                               - only the last record removed: it was never moved, so
//                                 the file keeps its length: that record and the old end;
//                               - a record before the last removed, the last one kept:
//                                 one 0x1A;
//                               - a record before the last removed and the last one
//                                 removed too: the last record, shifted down into the
//                                 place after the kept ones before it was dropped, and
//                                 one 0x1A.
//   memo file    block 0        the next free block, then 508 zeros
//                from block 1   each kept memo and its 0x1A, on a block boundary; the
//                               unused rest of a memo's last block is zero, and the file
//                               ends right after the last memo's 0x1A (513 bytes when no
//                               record stays).
//
// The old files are only read. Both new files must be fresh: the table file empty,
// the memo file as DbtCreate made it.
#pragma once

#include <cstdint>

#include "storage/dbf_table.h"
#include "storage/dbt_memo.h"
#include "storage/file_io.h"

namespace ravlet {

class PackScreen;

// Copies the live records of `table` and their memos from `memo` into `newTable` and
// `newMemo` (see above). For each kept record the screen gets RecordRead with its new
// place, and for every record RecordDone.
//
// A kept record with a blank MEMOFLD has no text: it is copied as it is, MEMOFLD
// still blank, with no box. A kept record whose MEMOFLD cannot be got, or whose block
// text names no memo (not a number, a block outside the file), gets an empty memo
// after the error box,
// and the copy goes on. Any other failure, an I/O error on the old memo file included,
// shows its error box and ends the copy with its status (also left in DbStatus); the
// new files are then unfinished and the old ones untouched. The screen's StopRequested
// is asked before each record: a stop ends the copy with kStopped, without a box.
// Returns 0 when both new
// files are complete.
[[nodiscard]] uint16_t CopyLiveRecords(DbfTable* table, DbtMemo* memo, File& newTable,
                                       File& newMemo, PackScreen& screen);

}  // namespace ravlet
