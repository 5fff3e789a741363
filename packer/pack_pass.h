// The packer's one pass over the log: the records that are not marked deleted are
// copied, in order, into a fresh table file, and their memos into a fresh memo file.
//
// Only the records the header counts are read: bytes past them (the record of an
// append stopped before it was counted, the remains of a removed last record) are no
// part of the log and are not copied, and the new table always ends with a fresh end
// mark. The result is byte for byte what removing each marked record in place would
// leave (every later record shifted down one, the header's count lowered) with the
// file cut after the last kept record and one 0x1A put there, and with each kept memo
// appended, in record order, to a new memo file; but every byte is read once and
// written once:
//
//   table file   bytes 0-31     the header copy, its record count set to the kept ones
//                32 .. header   the field descriptors, as they were
//                records        the kept records, MEMOFLD set to the new block text
//                               (a blank one stays blank)
//                end            one 0x1A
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
#include "os/file_io.h"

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
// shows its error box and ends the copy with its status; the
// new files are then unfinished and the old ones untouched. The screen's StopRequested
// is asked before each record: a stop ends the copy with kStopped, without a box.
// Returns 0 when both new
// files are complete.
[[nodiscard]] uint16_t CopyLiveRecords(DbfTable* table, DbtMemo* memo, File& newTable,
                                       File& newMemo, PackScreen& screen);

}  // namespace ravlet
