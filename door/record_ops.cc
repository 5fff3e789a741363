// The door's record operations on the shared log (see record_ops.h).
//
// Each operation chains its storage calls on one status, `if (s == 0) s = ...`, so the
// first failure stops the chain and is the one kept. Locks are released before any
// error box is shown, since the box pauses for three seconds and other nodes would wait
// that long for the lock.
#include "door/record_ops.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "door/messages.h"
#include "door/record_view.h"
#include "door/session.h"
#include "screenkit/kit.h"
#include "storage/field_table.h"
#include "storage/in_use_lock.h"
#include "storage/locks.h"
#include "storage/log_pair.h"
#include "storage/settings.h"
#include "storage/status.h"

namespace ravlet {

DbfTablePtr LogTable;
DbtMemoPtr LogMemo;

namespace {

bool Networked() { return Session.NetworkMode; }

// Held shared from the open of the log to its last close, across the reopens after
// every change, so that no pack runs while this door has the log open.
InUseLock logInUse;

// A MEMOFLD that names no text: empty, or blanks only, as other dBase tools leave it.
bool NoMemo(std::string_view blockText) {
  return blockText.find_first_not_of(' ') == std::string_view::npos;
}

// Length of the text in `text` up to its end (the first 0 or 26), without the end mark,
// at most text.size() - 1: what the memo file stores of it before the end mark.
std::size_t TextLength(std::span<const char> text) {
  return MemoTextLength(text, text.size() - 1);
}

// Where the ten fields lie in a record of the open table, found once when it is opened:
// a scan gets every field of every record, and looking ten names up costs several times
// the copies. `table` is the handle they were found in; null when some field was not
// found or the records are longer than RecordBuffer, and GetFields then goes by name
// and reports the fault as it always has.
struct FieldPlace {
  uint16_t offset = 0;
  uint8_t length = 0;
};
struct FieldPlaces {
  const DbfTable* table = nullptr;
  std::array<FieldPlace, kRecordFields.size()> places{};
};
FieldPlaces Places;

// Finds the ten fields in LogTable, just opened.
void FindFieldPlaces() {
  Places.table = nullptr;
  const DbfTable* table = LogTable.get();
  if (table == nullptr || table->RecordLength > RecordBuffer.size()) return;
  for (std::size_t i = 0; i < kRecordFields.size(); ++i) {
    const int field = LookUpField(table->Fields, kRecordFields[i].name);
    if (field == 0) return;
    const auto j = static_cast<std::size_t>(field - 1);
    Places.places[i] = {table->Fields.Offsets[j], table->Fields.Descriptors[j].Length};
  }
  Places.table = table;
}

// The locks an operation needs: the table lock, the memo lock, or both.
enum class LogLocks { Table, Memo, Both };

// A lock wait given up on a hang-up or an end signal (kStopped): the caller is gone
// or the door is told to end, so it takes its hang-up path now (the log files closed
// without messages) instead of going on without the lock. Other statuses pass.
uint16_t EndIfStopped(uint16_t s) {
  if (s == kStopped) HangUpNow();
  return s;
}

// One hold of the log's locks for the length of an operation, in NetworkMode; without
// it the hold takes nothing and every step answers 0.
//
// The order is kept here and nowhere else: the memo lock is taken before the table
// lock, so two nodes never wait on each other in a cycle, and it is released before
// the table lock. A refused lock stops the taking; Status() is its status and the
// hold then holds only what was granted before it. Release() gives back what is held
// (the destructor does so too), and must run before any error box is shown, since the
// box pauses and other nodes would wait that long for the lock.
//
// A lock goes with its file: a file closed or reopened under the hold no longer holds
// it, and releasing it then is not a failure.
class LockHold {
 public:
  explicit LockHold(LogLocks locks) {
    if (!Networked()) return;
    if (locks != LogLocks::Table) {
      status_ = LogMemo ? EndIfStopped(DbtLock(LogMemo.get(), LockWait)) : kMemoNotOpen;
      memoTaken_ = status_ == 0;
      memoRefused_ = status_ != 0;
    }
    if (status_ == 0 && locks != LogLocks::Memo) {
      status_ = LogTable ? EndIfStopped(DbfLock(LogTable.get(), LockWait)) : kTableNotOpen;
      tableTaken_ = status_ == 0;
    }
  }
  ~LockHold() { (void)Release(); }
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;

  // The status of the refused lock; 0 when every lock asked for was granted.
  uint16_t Status() const { return status_; }
  // Whether the memo lock was the one refused (no lock is then held).
  bool MemoRefused() const { return memoRefused_; }

  // Releases the locks this hold took that their files still hold, the memo lock
  // first. Returns the first failing release's status, 0 when none failed or nothing
  // was held. A second call releases nothing.
  uint16_t Release() {
    uint16_t s = 0;
    if (memoTaken_ && LogMemo && LogMemo->LockState == kMemoLockHeld) {
      s = DbtLock(LogMemo.get(), Unlock);
    }
    if (tableTaken_ && LogTable && LogTable->LockState == kTableLockHeld) {
      const uint16_t table = DbfLock(LogTable.get(), Unlock);
      if (s == 0) s = table;
    }
    memoTaken_ = tableTaken_ = false;
    return s;
  }

 private:
  uint16_t status_ = 0;
  bool memoRefused_ = false;
  bool memoTaken_ = false;
  bool tableTaken_ = false;
};

// Reads record `n` into `image`; RecordDeleted follows its deletion mark.
uint16_t ReadRecordInto(int32_t n, RecordImage& image) {
  if (!LogTable) return kTableNotOpen;
  int16_t deleted = 0;
  uint16_t s = DbfReadRecord(LogTable.get(), n, image, deleted);
  RecordDeleted = deleted != 0;
  return s;
}

uint16_t PutOneField(std::string_view name, const std::string& value) {
  if (!LogTable) return kTableNotOpen;
  char type = ' ';
  return DbfPutField(LogTable.get(), name, type, RecordBuffer, value);
}

// Closes the table. A close writes the header when records were written; in
// NetworkMode the header is first read again under the table lock and the close
// happens while the lock is held (closing the file gives the lock up), so the count
// written is the file's own and not an older copy.
uint16_t CloseTable() {
  if (!LogTable) return kTableNotOpen;
  if (!Networked() || !LogTable->HeaderDirty) return DbfClose(LogTable);
  LockHold hold(LogLocks::Table);
  uint16_t s = hold.Status();
  if (s == 0) s = DbfRereadHeader(LogTable.get());
  if (s == 0) s = DbfClose(LogTable);
  (void)hold.Release();  // after a failed close the table is still open and locked
  return s;
}

uint16_t ReopenTable() {
  uint16_t s = CloseTable();
  if (s == 0) s = EndIfStopped(DbfOpen(DbfName, kShareNetwork, LogTable));
  if (s == 0) FindFieldPlaces();
  return s;
}

uint16_t ReopenMemo() {
  uint16_t s = LogMemo ? DbtClose(LogMemo) : kMemoNotOpen;
  if (s == 0) s = DbtOpen(DbtName, kShareNetwork, LogMemo);
  return s;
}

// After a change: both files written out and opened again, memo file first. A failure
// is left in the status without a box; the next operation fails on the closed file.
uint16_t ReopenLogFiles() {
  uint16_t s = ReopenMemo();
  if (s == 0) s = ReopenTable();
  return s;
}

// Whether the text in MemoBuffer, with its end mark, fits in the blocks that the text
// now stored at `blockText` occupies. The old text is measured as it is in the file
// (blocks of 512 bytes, its own end mark counted), so a rewrite never reaches into the
// blocks that follow it. Runs under the memo lock.
uint16_t FitsInOldBlocks(std::string_view blockText, bool& fits) {
  static std::array<char, kMemoBufferSize> oldText;
  fits = false;
  uint16_t s = DbtReadMemo(LogMemo.get(), oldText, blockText);
  if (s != 0) return s;
  const std::size_t oldBytes = TextLength(oldText) + 1;
  const std::size_t oldBlocks = (oldBytes + kMemoBlockSize - 1) / kMemoBlockSize;
  const std::size_t newBytes = TextLength(MemoBuffer) + 1;
  fits = newBytes <= oldBlocks * kMemoBlockSize;
  return 0;
}

// Marks or unmarks record CurrentRecord, then reopens the table.
void ChangeDeletionMark(bool deleted, std::string_view failureMessage) {
  LockHold hold(LogLocks::Table);
  if (hold.Status() != 0) {
    DbStatus = hold.Status();
    return;
  }
  uint16_t s = !LogTable                ? kTableNotOpen
               : deleted ? DbfMarkDeleted(LogTable.get(), CurrentRecord)
                         : DbfUnmarkDeleted(LogTable.get(), CurrentRecord);
  const bool changeFailed = s != 0;
  const uint16_t unlock = hold.Release();
  if (s == 0) s = unlock;
  DbStatus = s;
  if (changeFailed) {
    ShowStorageError(failureMessage);
    return;
  }
  if (DbStatus == 0) DbStatus = ReopenTable();
}

}  // namespace

void OpenLogFiles() {
  // A log that a pack is replacing is not opened (see storage/log_pair.h), nor one that
  // a running pack holds: the in-use lock is refused then.
  uint16_t s = logInUse.Take(DbfName, InUseLock::Mode::kShared);
  if (s == kLockRefused || (s == 0 && LogBeingReplaced(DbfName))) s = kDosAccessDenied;
  if (s == 0) s = EndIfStopped(DbfOpen(DbfName, kShareNetwork, LogTable));
  if (s == 0) s = CheckLogLayout(LogTable.get());
  if (s == 0) s = DbtOpen(DbtName, kShareNetwork, LogMemo);
  DbStatus = s;
  if (s == 0) FindFieldPlaces();
  if (s != 0) {
    // Nothing was written through these handles: dropping them closes the files.
    LogTable.reset();
    LogMemo.reset();
    logInUse.Release();
    Places.table = nullptr;
    ShowStorageError(kOpenFailedMessage);
    Session.FilesNotOpen = true;
    return;
  }
  Session.FilesNotOpen = false;
}

uint16_t CloseLogFilesQuietly() {
  if (LogMemo) (void)DbtClose(LogMemo);
  const uint16_t s = CloseTable();
  logInUse.Release();
  return s;
}

void CloseLogFiles() {
  DbStatus = CloseLogFilesQuietly();
  if (DbStatus != 0) ShowStorageError(kCloseFailedMessage);
}

void DropLogFiles() {
  LogTable.reset();
  LogMemo.reset();
  logInUse.Release();
  Places.table = nullptr;
}

void ClearLogRecord() { LogRecord = RecordFields{}; }

void PutFields() {
  RecordBuffer.fill(' ');
  uint16_t s = 0;
  for (const LogField& field : kRecordFields) {
    uint16_t put = PutOneField(field.name, LogRecord.*field.member);
    if (s == 0) s = put;
  }
  DbStatus = s;
  if (s != 0) ShowStorageError(kPutFailedMessage);
}

void GetFields() {
  const DbfTable* table = LogTable.get();
  if (table != nullptr && table == Places.table && table->OpenMark == kOpenMark) {
    for (std::size_t i = 0; i < kRecordFields.size(); ++i) {
      const FieldPlace& place = Places.places[i];
      std::string& text = LogRecord.*kRecordFields[i].member;
      // Sized first, then copied by the string's size (see DbfGetField).
      text.resize(place.length);
      std::memcpy(text.data(), RecordBuffer.data() + place.offset, text.size());
    }
    DbStatus = 0;
    return;
  }
  uint16_t s = LogTable ? 0 : kTableNotOpen;
  for (const LogField& field : kRecordFields) {
    if (s != 0) break;
    char type = ' ';
    s = DbfGetField(LogTable.get(), field.name, type, RecordBuffer, LogRecord.*field.member);
  }
  DbStatus = s;
  if (s != 0) ShowStorageError(kGetFailedMessage);
}

void FetchRecord() {
  LockHold hold(LogLocks::Table);
  if (hold.Status() != 0) {
    DbStatus = hold.Status();
    return;
  }
  uint16_t s = ReadRecordInto(CurrentRecord, FetchedCopy);
  const bool readFailed = s != 0;
  const uint16_t unlock = hold.Release();
  if (s == 0) s = unlock;  // a failed read keeps its own status
  DbStatus = s;
  if (readFailed) ShowStorageError(kFetchFailedMessage);
  if (DbStatus != 0) return;
  if (RecordDeleted && !Session.FullAccess) return;
  ShowReadIndicator(CurrentRecord);
  RecordBuffer = FetchedCopy;
  GetFields();
}

void RecheckRecord() {
  LockHold hold(LogLocks::Table);
  uint16_t s = hold.Status();
  if (s == 0) {
    s = ReadRecordInto(CurrentRecord, RecheckCopy);
    const uint16_t unlock = hold.Release();
    if (s == 0) s = unlock;
  }
  DbStatus = s;
  if (s != 0) {
    ShowStorageError(kRecheckFailedMessage);
    return;
  }
  if (!RecordDeleted && RecheckCopy == FetchedCopy) RecordUnchanged = true;
}

void DeleteRecord() { ChangeDeletionMark(true, kDeleteFailedMessage); }

void UndeleteRecord() { ChangeDeletionMark(false, kUndeleteFailedMessage); }

void ReadMemo() {
  if (NoMemo(EditBuffer.MEMOFLD)) {
    MemoBuffer[0] = kTextEndMark;
    DbStatus = 0;
    return;
  }
  LockHold hold(LogLocks::Memo);
  if (hold.Status() != 0) {
    MemoBuffer[0] = kTextEndMark;
    DbStatus = hold.Status();
    return;
  }
  uint16_t s = LogMemo ? DbtReadMemo(LogMemo.get(), MemoBuffer, EditBuffer.MEMOFLD)
                       : kMemoNotOpen;
  (void)hold.Release();  // the read's status is the one kept
  DbStatus = s;
  if (s != 0) {
    MemoBuffer[0] = kTextEndMark;
    ShowStorageError(kMemoReadFailedMessage);
  }
}

void RefreshFiles() {
  LockHold hold(LogLocks::Both);
  uint16_t s = hold.Status();
  if (s == 0) s = LogMemo ? DbtReopen(LogMemo.get()) : kMemoNotOpen;
  if (s == 0) s = LogTable ? DbfRereadHeader(LogTable.get()) : kTableNotOpen;
  const uint16_t unlock = hold.Release();
  if (s == 0) s = unlock;
  DbStatus = s;
  if (s != 0) ShowStorageError(kRefreshFailedMessage);
}

void AppendRecord() {
  if (Networked()) {
    RefreshFiles();
    if (DbStatus != 0) {
      if (LogTable) CurrentRecord = DbfRecordCount(LogTable.get());
      return;
    }
  }

  // The record count is read under the table lock and the record appended in the same
  // hold, so the number given is the slot written.
  std::string_view failure = kAppendMemoFailedMessage;
  LockHold hold(LogLocks::Both);
  uint16_t s = hold.Status();
  if (s == 0 && Networked()) s = DbfRereadHeader(LogTable.get());
  if (s == 0) {
    std::string blockText;
    s = LogMemo ? DbtAppendMemo(LogMemo.get(), MemoBuffer, blockText) : kMemoNotOpen;
    if (s == 0) EditBuffer.MEMOFLD = blockText;
  }
  int32_t number = 0;
  if (s == 0) {
    failure = kAppendRecordFailedMessage;
    LogRecord.MEMOFLD = EditBuffer.MEMOFLD;
    s = PutOneField("MEMOFLD", LogRecord.MEMOFLD);
  }
  if (s == 0) {
    number = DbfRecordCount(LogTable.get()) + 1;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%05d", static_cast<int>(number));
    EditBuffer.FN01 = digits;
    LogRecord.FN01 = digits;
    s = PutOneField("FN01", LogRecord.FN01);
  }
  if (s == 0) s = DbfAddRecord(LogTable.get(), AppendAtEnd, RecordBuffer);
  (void)hold.Release();

  DbStatus = s;
  if (s != 0) ShowStorageError(failure);
  if (s == 0) DbStatus = ReopenLogFiles();

  // The new record's number after a success, even when the reopen failed or other
  // nodes have appended since (the reopened count would then name their record);
  // otherwise the table's record count.
  if (s == 0) {
    CurrentRecord = number;
  } else if (LogTable) {
    CurrentRecord = DbfRecordCount(LogTable.get());
  }
}

void SaveRecord(bool memoGrows) {
  // Cleared first, so a save stopped by a failed refresh never passes for a checked one.
  RecordUnchanged = false;
  if (Networked()) {
    RefreshFiles();
    if (DbStatus != 0) return;
  }

  // Both locks, memo first, are held from the re-check through the writes, so no other
  // node can change the record between the comparison and the write.
  LockHold hold(LogLocks::Both);
  uint16_t s = hold.Status();
  if (s == 0) s = ReadRecordInto(CurrentRecord, RecheckCopy);
  if (s != 0) {
    (void)hold.Release();
    DbStatus = s;
    ShowStorageError(hold.MemoRefused() ? kSaveMemoFailedMessage : kRecheckFailedMessage);
    return;
  }
  RecordUnchanged = !RecordDeleted && RecheckCopy == FetchedCopy;
  if (!RecordUnchanged) {
    (void)hold.Release();
    DbStatus = 0;
    ShowStorageError(kRecordChangedMessage);
    return;
  }

  std::string_view failure = kSaveMemoFailedMessage;
  bool append = memoGrows || NoMemo(EditBuffer.MEMOFLD);
  if (!LogMemo) s = kMemoNotOpen;
  if (s == 0 && !append) {
    bool fits = false;
    s = FitsInOldBlocks(EditBuffer.MEMOFLD, fits);
    append = !fits;
  }
  if (s == 0) {
    if (append) {
      std::string blockText;
      s = DbtAppendMemo(LogMemo.get(), MemoBuffer, blockText);
      if (s == 0) EditBuffer.MEMOFLD = blockText;
    } else {
      s = DbtRewriteMemo(LogMemo.get(), MemoBuffer, EditBuffer.MEMOFLD);
    }
  }
  if (s == 0) {
    failure = kSaveRecordFailedMessage;
    if (append) {
      LogRecord.MEMOFLD = EditBuffer.MEMOFLD;
      s = PutOneField("MEMOFLD", LogRecord.MEMOFLD);
    }
  }
  if (s == 0) s = DbfWriteRecord(LogTable.get(), CurrentRecord, RecordBuffer);
  (void)hold.Release();

  DbStatus = s;
  if (s != 0) {
    ShowStorageError(failure);
    return;
  }
  DbStatus = ReopenLogFiles();
}

}  // namespace ravlet
