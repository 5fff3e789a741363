// The door's record operations on the shared log, R7vt.DBF with its memo file R7vt.DBT.
//
// Every operation works on the door's record copies (log_record.h) and the two open
// handles below, leaves the status of its outcome in DbStatus (0 for success) and
// reports a failure in the storage error box with its own fixed message.
//
// Sharing. Several copies of the door, one per BBS node, change the log at once. With
// Session.NetworkMode every read and change is bracketed by the byte-range locks: the
// table lock (the header's record count) and the memo lock (the whole memo file). An
// operation that needs both takes the memo lock first and releases it first, so two
// nodes never wait on each other in a cycle. A lock that must wait blocks in the kernel;
// a hang-up or an end signal during the wait (or the wait of an open) ends it, and the
// door then takes the kit's hang-up path at once. Every lock taken is released before
// the operation returns, and no error box is shown while a lock is held. Without
// NetworkMode no lock is taken and the door assumes it is the only writer.
//
// After every change the files are closed and opened again, so the change is on disk
// and other nodes see it. A table close writes the header (record count included); in
// NetworkMode it is read again under the table lock just before the close, and the
// close happens while the lock is held, so a count that another node raised is never
// put back.
#pragma once

#include <string_view>

#include "door/log_record.h"
#include "storage/dbf_table.h"
#include "storage/dbt_memo.h"

namespace ravlet {

// The open log table and memo file while the main screen runs; null when not open.
extern DbfTablePtr LogTable;
extern DbtMemoPtr LogMemo;

// The messages of the record operations, exactly as shown. In the ones with Can`t the
// character between Can and t is the grave accent.
inline constexpr std::string_view kOpenFailedMessage = "Problem Opening DBF's";
inline constexpr std::string_view kCloseFailedMessage = "Problem Closing DBF's.";
inline constexpr std::string_view kPutFailedMessage = " Values Not Put into Buffer!";
inline constexpr std::string_view kGetFailedMessage = " Values Not Got from Buffer!";
inline constexpr std::string_view kFetchFailedMessage = " - Can`t Get the Record!";
inline constexpr std::string_view kRecheckFailedMessage = " - Can`t Re-Get the Record! ";
inline constexpr std::string_view kDeleteFailedMessage = " - Can`t Delete the Record!";
inline constexpr std::string_view kUndeleteFailedMessage = " - Can`t UnDelete the Record!";
inline constexpr std::string_view kMemoReadFailedMessage = " - Can`t Get the Memo Field! ";
inline constexpr std::string_view kRefreshFailedMessage = " - Can`t Refresh the Database! ";
inline constexpr std::string_view kAppendMemoFailedMessage = " Values Not Appended to DBT! ";
inline constexpr std::string_view kAppendRecordFailedMessage = " Values Not Appended to DBF! ";
inline constexpr std::string_view kRecordChangedMessage =
    " Values Not Saved! Someone Changed Your Record! ";
inline constexpr std::string_view kSaveMemoFailedMessage = " Values Not Re-Saved to DBT! ";
inline constexpr std::string_view kSaveRecordFailedMessage = " Values Not Re-Saved to DBF! ";

// Opens DbfName and DbtName shared (ShareMode 1). The table must be the log table: a
// record length other than 229 is refused with 501 and a table without one of the ten
// fields with 515, before any record is read. The open takes the in-use lock shared
// (storage/in_use_lock.h) and keeps it until CloseLogFiles, across the reopens after
// every change. While the packer's swap marker lies beside the table, or a running
// pack holds the in-use lock, the open is refused with 5. On failure both handles are null, the
// box "Problem Opening DBF's" is shown and Session.FilesNotOpen is set; on success it is
// cleared.
void OpenLogFiles();

// Closes the memo file, then the table, and gives up the in-use lock; DbStatus is the
// table close's status. A failure shows "Problem Closing DBF's.".
void CloseLogFiles();

// Closes both files as CloseLogFiles does (the table's header written under the table
// lock in NetworkMode) but shows nothing and leaves DbStatus alone: the hang-up path,
// where no box can be seen. Returns the table close's status.
uint16_t CloseLogFilesQuietly();

// Drops both handles and the in-use lock at once, writing nothing: for a run that must
// let go of the log without a close, and for tests whose file system goes away.
void DropLogFiles();

// Empties every field of LogRecord.
void ClearLogRecord();

// Fills RecordBuffer with blanks (a live record) and puts the ten fields of LogRecord
// into it, each cut to its width. DbStatus keeps the first failing put.
void PutFields();

// Gets the ten fields of RecordBuffer into LogRecord, each of its full width.
void GetFields();

// Reads record CurrentRecord into FetchedCopy and sets RecordDeleted. A live record, or
// any record with Session.FullAccess, is then loaded into RecordBuffer and LogRecord and
// "Read" with its number is written at row 1, column 71; otherwise LogRecord keeps its
// old values. A refused lock stops it silently (DbStatus holds the lock's status); a
// failed read keeps its status and shows " - Can`t Get the Record!".
void FetchRecord();

// Reads record CurrentRecord again into RecheckCopy and sets RecordUnchanged when it is
// live and equal to FetchedCopy in all 229 bytes (the caller clears RecordUnchanged
// first). A refused lock or failed read shows " - Can`t Re-Get the Record! ".
void RecheckRecord();

// Marks record CurrentRecord deleted ("*") or live again (a blank), then closes and
// reopens the table. A refused lock stops silently; a failed change keeps its status
// and shows its message.
void DeleteRecord();
void UndeleteRecord();

// Reads the text whose block number EditBuffer's MEMOFLD holds into MemoBuffer. A
// MEMOFLD of blanks (no text) gives an empty text and status 0. On failure MemoBuffer
// holds an empty text, so no other record's text is left in it.
void ReadMemo();

// Re-reads both headers under both locks, so the record count and the memo file's next
// free block are those that other nodes left. The first failure is kept and reported
// with " - Can`t Refresh the Database! ".
void RefreshFiles();

// Adds the text in MemoBuffer and RecordBuffer (PutFields has run) as a new record. The
// record is numbered from the record count read under the table lock in the same hold
// in which it is appended, so two nodes never take one slot or one number. On success
// both files are reopened. CurrentRecord ends as the new record's number after a
// success, otherwise as the table's record count.
void AppendRecord();

// Re-writes record CurrentRecord from RecordBuffer (PutFields has run) and its text from
// MemoBuffer. The table lock is held from the re-check to the write: the record is
// written only if its stored image is still exactly FetchedCopy and not deleted.
// Otherwise " Values Not Saved! Someone Changed Your Record! " is shown, nothing is
// written, RecordUnchanged is false and DbStatus is 0. In NetworkMode a failed refresh
// stops the save before the re-check, with RecordUnchanged false.
//
// The text is rewritten in place only when it fits, with its end mark, in the blocks
// the old text occupied; it is appended as a new memo when `memoGrows` is set (the
// editor's count says it needs more blocks), when it does not fit, or when the record
// had no text (a MEMOFLD of blanks). On success both files are reopened.
void SaveRecord(bool memoGrows);

}  // namespace ravlet
