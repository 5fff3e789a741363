// A node's session on the log pair: what every program that reads or writes the log as
// a node does shares, from the open to the close.
//
//   open     the in-use lock, shared and without waiting (a running pack holds it
//            exclusive); the check that no pack is replacing the pair (its swap marker,
//            storage/log_pair.h); the table in network share mode and the check that it
//            has the log's layout; the memo file; where the ten fields lie in a record
//   locks    LockHold: the memo lock before the table lock, given back in reverse, for
//            the length of one operation; a wait that the stop function ends reports
//            kStopped
//   reads    a record under the table lock, a text under the memo lock
//   scans    many records in a row read a batch at a time (storage/scan_batch.h), each
//            batch under one hold of the locks it needs, given back before the batch's
//            first record is served; a reader's session (Options::YieldInUse) gives the
//            in-use lock back after each batch too and takes it again before the next
//            and at the scan's end, so that a pack can run while the scan goes on
//   close    the memo file, then the table (a table written through is closed under
//            its lock, with the header read again first, so a record count that
//            another node raised is never put back), then the in-use lock
//
// The order of the locks, here and nowhere else: the pack-wanted mark (only looked at,
// storage/locks.h), then the in-use lock, then the memo lock, then the table lock; each
// given back before the one taken before it.
//
// A session opened read-only (Options::ReadOnly) opens both files for reading only and
// takes shared (read) locks: it still waits for a writer, and a writer for it, but
// readers do not wait for each other. A session without locks (Options::Locks false, a
// node that is the log's only user) takes no table or memo lock; its holds answer 0.
//
// A session writes nothing itself. A program that changes the log (the door's LogBook)
// writes through Table() and Memo() under a LockHold and reopens the files after the
// change (ReopenFiles), so the change is on disk and other nodes see it. While the
// in-use lock is held no pack replaces the files, so every reopen of the names opens the
// same pair.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "os/file_io.h"
#include "storage/dbf_table.h"
#include "storage/dbt_memo.h"
#include "storage/in_use_lock.h"
#include "storage/locks.h"
#include "storage/log_format.h"
#include "storage/scan_batch.h"

namespace ravlet {

// The names of the log's two files.
struct LogFiles {
  std::string Table;
  std::string Memo;
};

// The files of the log whose data path (R7vt.CFG line 2) is `dataPath`.
LogFiles LogFilesIn(std::string_view dataPath);

// Where a field of the log lies in a record of the open table.
struct LogFieldPlace {
  uint16_t Offset = 0;
  uint8_t Width = 0;
};
// The places of the fields of kLogFields, in that order.
using LogFieldPlaces = std::array<LogFieldPlace, kLogFields.size()>;
inline constexpr std::size_t kMemoFieldIndex = kLogFields.size() - 1;
static_assert(kLogFields[kMemoFieldIndex].Name == kMemoFieldName);

// One record as a read or a scan met it: its number and its image (deletion mark
// first), with the fields found by place. Valid as long as the image it was made from.
class LogRecordView {
 public:
  LogRecordView(int32_t number, std::span<const char> image, const LogFieldPlaces& places)
      : number_(number), image_(image), places_(&places) {}

  int32_t Number() const { return number_; }
  std::span<const char> Image() const { return image_; }
  bool Live() const { return !image_.empty() && image_[0] == kRecordActive; }
  // Field `i` of kLogFields, its full width.
  std::string_view Field(std::size_t i) const {
    const LogFieldPlace& place = (*places_)[i];
    return {image_.data() + place.Offset, place.Width};
  }
  std::string_view MemoBlock() const { return Field(kMemoFieldIndex); }

 private:
  int32_t number_;
  std::span<const char> image_;
  const LogFieldPlaces* places_;
};

class LogSession {
 public:
  struct Options {
    // Take the table and memo locks (a node in network mode).
    bool Locks = true;
    // Open the files for reading only and take shared locks.
    bool ReadOnly = false;
    // Asked while a lock is waited for: true gives the wait up (kStopped). Null: the
    // program's (SetLockWaitStop).
    LockWaitStop StopWait = nullptr;
    // What a scan's batch reads of each text (at most kLogTextSize), and whether it
    // reads the texts of deleted records too.
    bool DeletedTexts = false;
    // Give the in-use lock back between the batches of a scan (a reader that writes
    // nothing). Taken again, the lock must be on the files the session has open: when
    // a pack wants the log or has replaced the pair meanwhile, the scan ends with
    // kLockRefused (ScanStatus) and the in-use lock is not held.
    bool YieldInUse = false;
  };

  // Why an open was refused before any file was opened.
  enum class Refusal {
    None,
    PackRunning,     // a pack holds the in-use lock
    PackUnfinished,  // a pack's swap marker lies beside the table
  };

  explicit LogSession(Options options) : options_(options) {}
  ~LogSession() { Drop(); }
  LogSession(const LogSession&) = delete;
  LogSession& operator=(const LogSession&) = delete;

  const Options& Settings() const { return options_; }
  void SetOptions(const Options& options) { options_ = options; }

  // Takes the in-use lock on `files` (kept until Close or Drop) and checks that no pack
  // is replacing the pair. Returns 0, or kDosAccessDenied with `refusal` saying which
  // pack stands in the way, or the status of the failed lock. Nothing is held after a
  // failure. A session that holds the log already answers 0.
  [[nodiscard]] uint16_t Hold(const LogFiles& files, Refusal& refusal);

  // Opens both files of the held log (Hold has answered 0): the table with the log's
  // layout checked (501 or 515 otherwise, see CheckLogLayout), then the memo file, and
  // finds the fields' places. On failure neither file is open; the in-use lock stays.
  [[nodiscard]] uint16_t OpenFiles();

  // Hold, then OpenFiles; on any failure nothing is held.
  [[nodiscard]] uint16_t Open(const LogFiles& files, Refusal& refusal);

  // Closes the memo file, then the table (see the file comment), and gives the in-use
  // lock up. Returns the table close's status; the session holds nothing afterwards.
  [[nodiscard]] uint16_t Close();

  // Drops both handles and the in-use lock at once, writing nothing.
  void Drop();

  // Closes and opens both files again, memo file first, after a change. A failure is
  // returned; the file that failed is then not open.
  [[nodiscard]] uint16_t ReopenFiles();
  // Closes and opens the table again, or the memo file.
  [[nodiscard]] uint16_t ReopenTable();
  [[nodiscard]] uint16_t ReopenMemo();

  bool Held() const { return inUse_.Held(); }
  bool IsOpen() const { return table_ != nullptr; }
  const LogFiles& Files() const { return files_; }
  DbfTable* Table() const { return table_.get(); }
  DbtMemo* Memo() const { return memo_.get(); }
  // The table's record count as its header copy has it (0 when not open).
  int32_t RecordCount() const { return table_ ? DbfRecordCount(table_.get()) : 0; }
  const LogFieldPlaces& Places() const { return places_; }

  enum class Locks { Table, Memo, Both };

  // One hold of the log's locks for the length of an operation. The order is kept here
  // and nowhere else: the memo lock is taken before the table lock, so two nodes never
  // wait on each other in a cycle, and it is released before the table lock. A refused
  // lock stops the taking; Status() is its status (kStopped for a wait given up) and
  // the hold then holds only what was granted before it. Release() gives back what is
  // held (the destructor does so too) and returns the first failed unlock's status; a
  // lock whose file was closed or reopened under the hold is gone with it, and that is
  // no failure. Without locks (Options::Locks false) nothing is taken and every step
  // answers 0.
  class LockHold {
   public:
    LockHold(LogSession& session, Locks locks);
    ~LockHold() { (void)Release(); }
    LockHold(const LockHold&) = delete;
    LockHold& operator=(const LockHold&) = delete;

    uint16_t Status() const { return status_; }
    // Whether the memo lock was the one refused (no lock is then held).
    bool MemoRefused() const { return memoRefused_; }
    [[nodiscard]] uint16_t Release();

   private:
    LogSession& session_;
    uint16_t status_ = 0;
    bool memoRefused_ = false;
    bool memoTaken_ = false;
    bool tableTaken_ = false;
  };

  // Reads record `number` into `image` (at least a record long) under the table lock;
  // `deleted` is set when its deletion mark is not a blank. Returns 0 or the status of
  // the refused lock or the failed read.
  [[nodiscard]] uint16_t ReadRecord(int32_t number, std::span<char> image, bool& deleted);

  // Reads the text at `blockText` (a MEMOFLD) into `buffer` under the memo lock, as
  // DbtReadMemo does. Returns 0 or the status of the refused lock or the failed read.
  [[nodiscard]] uint16_t ReadText(std::string_view blockText, std::span<char> buffer);

  // A scan: the records from `first` to `last` (down towards 1 when `last` is below
  // `first`), served by ScannedRecord in that order from batches read ahead, with their
  // texts when `texts` (of live records, or of all with Options::DeletedTexts). What a
  // batch serves is what a read would have given at the moment the batch was read.
  // ScannedRecord answers null for a record outside the scan's order, or one that no
  // batch could read (a refused lock, a table that ends early): the caller then reads
  // it the usual way, which reports why. Any change, reopen or close ends the scan.
  void StartScan(int32_t first, int32_t last, bool texts);
  void EndScan();
  // Ends the scan and, for a session that yields the in-use lock, takes it again (see
  // Options::YieldInUse). Returns 0, or the status that ended the scan: then no more
  // is read through this session until it is opened again.
  [[nodiscard]] uint16_t FinishScan();
  // 0, or why the scan could not go on (see Options::YieldInUse).
  uint16_t ScanStatus() const { return scanStatus_; }
  bool Scanning() const { return scanning_; }
  const char* ScannedRecord(int32_t number);
  // The text at `blockText` from the scan's batch, copied into `buffer` or shown where
  // it lies (see ScanBatch); false when the batch does not hold it.
  bool TakeScannedText(std::string_view blockText, std::span<char> buffer) const;
  bool ViewScannedText(std::string_view blockText, std::size_t bufferSize,
                       std::span<const char>& text) const;

  // How many texts are read through one mapping of the memo file: every page a read
  // touched counts as the process's memory until the mapping goes, and a scan of every
  // text would so count the whole file; opening the file again drops the mapping.
  static constexpr int kTextsPerMapping = 1000;
  // Counts `texts` more texts to be read, opening the memo file again first (while no
  // lock is held) when they would make too many.
  [[nodiscard]] uint16_t MakeMappingRoom(int texts);

 private:
  ShareMode FileShareMode() const;
  bool PackMarkerFound(const std::string& table);
  void FindFieldPlaces();
  uint16_t CloseTable();
  bool ReadScanBatch(int32_t from);
  uint16_t RetakeInUse();

  Options options_;
  LogFiles files_;
  InUseLock inUse_;
  // The log's directory as it was when a look found no swap marker in it, settled.
  std::string quietDirectory_;
  FileStamp quietDirectoryStamp_;
  DbfTablePtr table_;
  DbtMemoPtr memo_;
  LogFieldPlaces places_{};
  int textsSinceOpen_ = 0;
  // The scan running, if any.
  bool scanning_ = false;
  bool scanTexts_ = false;
  int32_t scanNext_ = 0;
  int32_t scanLast_ = 0;
  int scanStep_ = -1;
  uint16_t scanStatus_ = 0;
  ScanBatch batch_;
};

}  // namespace ravlet
