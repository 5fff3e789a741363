// The door's log book: its record operations on the shared log, R7vt.DBF with its memo
// file R7vt.DBT.
//
// A LogBook is the door's open log: a node's session on the log (storage/log_session.h:
// the open, the in-use lock, the lock order, the batched scans) with the door's writes
// on top, and the record images that a record passes through. Every operation returns the status of its
// outcome (0 for success) and reports a failure to the RecordScreen with its own fixed
// message; none of them draws.
//
// Sharing. Several copies of the door, one per BBS node, change the log at once. With
// NetworkMode every read and change is bracketed by the byte-range locks: the table
// lock (the header's record count) and the memo lock (the whole memo file). An
// operation that needs both takes the memo lock first and releases it first, so two
// nodes never wait on each other in a cycle. A lock that must wait blocks in the kernel;
// a hang-up or an end signal during the wait (or the wait of an open) ends it, and the
// screen's HangUp then ends the run. Every lock taken is released before the operation
// returns, and no error box is shown while a lock is held. Without NetworkMode no lock
// is taken and the door assumes it is the only writer.
//
// After every change the files are closed and opened again, so the change is on disk
// and other nodes see it. A table close writes the header (record count included); in
// NetworkMode it is read again under the table lock just before the close, and the
// close happens while the lock is held, so a count that another node raised is never
// put back.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "door/log_record.h"
#include "door/record_screen.h"
#include "storage/log_session.h"

namespace ravlet {

struct SessionFlags;

// The messages of the record operations, exactly as shown. In the ones with Can`t the
// character between Can and t is the grave accent.
inline constexpr std::string_view kPutFailedMessage = " Values Not Put into Buffer!";
inline constexpr std::string_view kRecheckFailedMessage = " - Can`t Re-Get the Record! ";
inline constexpr std::string_view kDeleteFailedMessage = " - Can`t Delete the Record!";
inline constexpr std::string_view kUndeleteFailedMessage = " - Can`t UnDelete the Record!";
inline constexpr std::string_view kRefreshFailedMessage = " - Can`t Refresh the Database! ";
inline constexpr std::string_view kAppendMemoFailedMessage = " Values Not Appended to DBT! ";
inline constexpr std::string_view kAppendRecordFailedMessage = " Values Not Appended to DBF! ";
inline constexpr std::string_view kRecordChangedMessage =
    " Values Not Saved! Someone Changed Your Record! ";
inline constexpr std::string_view kSaveMemoFailedMessage = " Values Not Re-Saved to DBT! ";
inline constexpr std::string_view kSaveRecordFailedMessage = " Values Not Re-Saved to DBF! ";
// The open meets the packer: one running now, or one stopped part-way that the next
// ravpack run settles.
inline constexpr std::string_view kLogBeingPackedMessage = " Log Being Packed! Try Again Later. ";
inline constexpr std::string_view kPackUnfinishedMessage = " Pack Unfinished! Run RAVPACK First. ";

class LogBook {
 public:
  // `session` says whether the locks are taken (NetworkMode) and whether deleted
  // records are loaded (FullAccess); it is read at each operation. Both must outlive
  // the log book.
  LogBook(const SessionFlags& session, RecordScreen& screen);
  ~LogBook();
  LogBook(const LogBook&) = delete;
  LogBook& operator=(const LogBook&) = delete;

  // What is put into and got from the table.
  RecordFields LogRecord;
  // The image through which fields are put and got, and which is appended or re-written.
  RecordImage RecordBuffer{};
  // The record as FetchRecord last read it; what a save compares against.
  RecordImage FetchedCopy{};
  // The record as the save's re-check read it again just before a re-write.
  RecordImage RecheckCopy{};
  // The record read last is marked deleted (or its mark is not a blank).
  bool RecordDeleted = false;
  // The last save found the stored record exactly as it was fetched.
  bool RecordUnchanged = false;

  // Opens the table `dbfName` and the memo file `dbtName` shared (ShareMode 1); the
  // names are kept for the reopens. The table must be the log table: a record length
  // other than 229 is refused with 501 and a table without one of the ten fields with
  // 515, before any record is read. The open takes the in-use lock shared
  // (storage/in_use_lock.h) and keeps it until the log is closed, across the reopens
  // after every change. While a running pack holds the in-use lock, or the packer's
  // swap marker lies beside the table (a pack stopped part-way), the open is refused
  // with 5 and the box says so (kLogBeingPackedMessage, kPackUnfinishedMessage). On any
  // other failure the box says "Problem Opening DBF's". Nothing is open after a failure.
  [[nodiscard]] std::uint16_t OpenLogFiles(const std::string& dbfName, const std::string& dbtName);

  // Closes the memo file, then the table, and gives up the in-use lock; returns the
  // table close's status. A failure shows "Problem Closing DBF's.".
  [[nodiscard]] std::uint16_t CloseLogFiles();

  // As CloseLogFiles, but shows nothing: the hang-up path, where no box can be seen.
  std::uint16_t CloseLogFilesQuietly();

  // Drops both handles and the in-use lock at once, writing nothing: for a run that must
  // let go of the log without a close, and for tests whose file system goes away.
  void DropLogFiles();

  // Whether the table is open, and its record count (0 when it is not).
  bool IsOpen() const { return log_.IsOpen(); }
  std::int32_t RecordCount() const { return log_.RecordCount(); }

  // Empties every field of LogRecord.
  void ClearLogRecord() { LogRecord = RecordFields{}; }

  // Fills RecordBuffer with blanks (a live record) and puts the ten fields of LogRecord
  // into it, each cut to its width. Returns the first failing put's status, after
  // " Values Not Put into Buffer!".
  [[nodiscard]] std::uint16_t PutFields();

  // Gets the ten fields of RecordBuffer into LogRecord, each of its full width. A
  // failure shows " Values Not Got from Buffer!".
  [[nodiscard]] std::uint16_t GetFields();

  // Reads record `record` into FetchedCopy and sets RecordDeleted. A live record, or any
  // record with FullAccess, is then loaded into RecordBuffer and LogRecord and reported
  // as read (the "Read" indicator); otherwise LogRecord keeps its old values. A refused
  // lock stops it silently (its status is returned); a failed read returns its status
  // after " - Can`t Get the Record!".
  [[nodiscard]] std::uint16_t FetchRecord(std::int32_t record);

  // Whether the last fetch loaded its record: it was read, and is live or shown anyway.
  bool Loaded(std::uint16_t fetchStatus, bool fullAccess) const {
    return fetchStatus == 0 && (!RecordDeleted || fullAccess);
  }

  // Marks record `record` deleted ("*") or live again (a blank), then closes and reopens
  // the table. A refused lock stops silently; a failed change returns its status after
  // its message.
  [[nodiscard]] std::uint16_t DeleteRecord(std::int32_t record);
  [[nodiscard]] std::uint16_t UndeleteRecord(std::int32_t record);

  // Reads the text whose block number `memoField` (a MEMOFLD) holds into `text`. A
  // MEMOFLD of blanks (no text) gives an empty text and status 0. On failure `text`
  // holds an empty text, so no other record's text is left in it; a failed read shows
  // " - Can`t Get the Memo Field! ", a refused lock nothing.
  [[nodiscard]] std::uint16_t ReadMemo(std::string_view memoField, std::span<char> text);

  // A scan: the records from `first` to `last` (down towards 1 when `last` is below
  // `first`), fetched one after the other. Until EndScan, FetchRecord serves them, and
  // ReadMemo (with `texts`) the texts of those a fetch loads, from batches read ahead:
  // a batch takes the locks once in the usual order, reads its records with one read of
  // the table and their texts with few large reads of the memo file (the texts of
  // neighbouring records lie near each other), and gives the locks back before the
  // first of its records is served. A batch is sized to take a few milliseconds, so a
  // writer on another node never waits long for the locks. A fetch or read serves what
  // it would return without the scan at the moment its batch was read; what a batch
  // could not read is read the usual way, reporting as it always does. A fetch outside
  // the scan's order reads the usual way too. Every change, refresh and close ends the
  // scan.
  void StartScan(std::int32_t first, std::int32_t last, bool texts);
  void EndScan();

  // Re-reads both headers under both locks, so the record count and the memo file's next
  // free block are those that other nodes left. The first failure is returned after
  // " - Can`t Refresh the Database! ".
  [[nodiscard]] std::uint16_t RefreshFiles();

  // Adds `text` and RecordBuffer (PutFields has run) as a new record. The record is
  // numbered one past the highest number the log holds (the newest record's FN01), and
  // never below the record count plus one, both read under the table lock in the same
  // hold in which it is appended, so two nodes never take one slot or one number and a
  // pack never makes a number come back. The text's block number goes into MEMOFLD and
  // the number into FN01 of both `edit` and LogRecord. On success both files are
  // reopened. `current` ends as the new record's place in the table (its record
  // number there) after a success, otherwise as the table's record count.
  [[nodiscard]] std::uint16_t AppendRecord(std::span<char> text, RecordFields& edit,
                                           std::int32_t& current);

  // Re-writes record `record` from RecordBuffer (PutFields has run) and its text from
  // `text`. Both locks are held from the re-check to the write: the record is written
  // only if it is still the entry fetched and not deleted: its stored image is exactly
  // FetchedCopy, or differs only in MEMOFLD and the two texts named are the same (another
  // node re-wrote the entry unchanged, and its text went to new blocks). Otherwise
  // " Values Not Saved! Someone Changed Your Record! " is shown, nothing is written,
  // RecordUnchanged is false and 0 is returned. In NetworkMode a failed refresh stops the
  // save before the re-check, with RecordUnchanged false.
  //
  // The text is never written over the old one: it is appended as a new memo, its block
  // number going into MEMOFLD of `edit` and LogRecord, and the record's write then
  // switches the entry to it. That write is the one step that changes the entry, so a
  // save cut short anywhere leaves the entry either as it was (with a text nothing
  // names, which the pack reclaims with the old text's blocks) or as saved. On success
  // both files are reopened.
  [[nodiscard]] std::uint16_t SaveRecord(std::int32_t record, std::span<char> text,
                                         RecordFields& edit);

 private:
  using Locks = LogSession::Locks;

  LogSession& Log();
  std::uint16_t EndIfStopped(std::uint16_t s);
  std::uint16_t ReadRecordInto(std::int32_t record, RecordImage& image);
  std::uint16_t PutOneField(std::string_view name, const std::string& value);
  std::uint16_t ReopenLogFiles();
  std::uint16_t ChangeDeletionMark(std::int32_t record, bool deleted,
                                   std::string_view failureMessage);
  std::uint16_t LoadFetched(std::int32_t record);
  std::uint16_t NextEntryNumber(std::int32_t& number);
  bool SameEntry(const RecordImage& fetched, const RecordImage& stored);

  const SessionFlags& session_;
  RecordScreen& screen_;
  // The node's session on the log. Its in-use lock is held from the open of the log to
  // its last close, across the reopens after every change, so that no pack runs while
  // this door has the log open.
  LogSession log_{LogSession::Options{}};
};

}  // namespace ravlet
