// The door's record operations on the shared log (see record_ops.h).
//
// Each operation chains its storage calls on one status, `if (s == 0) s = ...`, so the
// first failure stops the chain and is the one kept. Locks are released before any
// error box is shown, since the box pauses for three seconds and other nodes would wait
// that long for the lock.
#include "door/record_ops.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

#include "door/messages.h"
#include "door/record_view.h"
#include "door/session.h"
#include "packer/pack_swap.h"
#include "screenkit/kit.h"
#include "storage/file_io.h"
#include "storage/locks.h"
#include "storage/settings.h"
#include "storage/status.h"

namespace ravlet {

DbfTablePtr LogTable;
DbtMemoPtr LogMemo;

namespace {

bool Networked() { return Session.NetworkMode; }

// A MEMOFLD that names no text: empty, or blanks only, as other dBase tools leave it.
bool NoMemo(std::string_view blockText) {
  return blockText.find_first_not_of(' ') == std::string_view::npos;
}

// Length of the text in `text` up to its end (the first 0 or 26), without the end mark,
// at most text.size() - 1: what the memo file stores of it before the end mark.
std::size_t TextLength(std::span<const char> text) {
  auto end = std::find_if(text.begin(), text.end(),
                          [](char c) { return c == 0 || c == kTextEndMark; });
  return std::min<std::size_t>(end - text.begin(), text.size() - 1);
}

// The log table: records of 229 bytes holding the ten fields. 501 for another record
// length, 515 for a missing field.
uint16_t CheckLogLayout(const DbfTable* table) {
  if (table->RecordLength != kRecordImageSize) return kNotDbaseFile;
  RecordImage scratch{};
  for (const LogField& field : kRecordFields) {
    char type = ' ';
    std::string text;
    uint16_t s = DbfGetField(table, field.name, type, scratch, text);
    if (s != 0) return s;
  }
  return 0;
}

// Whether a pack is replacing the log: the packer's swap marker lies beside the table.
// Opening the pair then could pair a new table with the old memo file, and a change
// made to it would be lost when the packer finishes the swap.
bool PackInProgress() {
  const std::filesystem::path marker =
      std::filesystem::path(DbfName).parent_path() / kPackMarkerName;
  std::error_code error;
  return std::filesystem::exists(ResolveFileName(marker.string()), error);
}

// A lock wait given up on a hang-up or an end signal (kStopped): the caller is gone
// or the door is told to end, so it takes its hang-up path now (the log files closed
// without messages) instead of going on without the lock. Other statuses pass.
uint16_t EndIfStopped(uint16_t s) {
  if (s == kStopped) HangUpNow();
  return s;
}

// Table and memo locks in NetworkMode. Taking a lock without NetworkMode does nothing.
uint16_t LockTable() {
  if (!Networked()) return 0;
  if (!LogTable) return kTableNotOpen;
  return EndIfStopped(DbfLock(LogTable.get(), LockWait));
}

uint16_t LockMemo() {
  if (!Networked()) return 0;
  if (!LogMemo) return kMemoNotOpen;
  return EndIfStopped(DbtLock(LogMemo.get(), LockWait));
}

// Releases the lock if this handle holds it. A memo file reopened under its lock no
// longer holds it (the lock went with the closed file), which is not a failure.
uint16_t UnlockTable() {
  if (!Networked() || !LogTable || LogTable->LockState != kTableLockHeld) return 0;
  return DbfLock(LogTable.get(), Unlock);
}

uint16_t UnlockMemo() {
  if (!Networked() || !LogMemo || LogMemo->LockState != kMemoLockHeld) return 0;
  return DbtLock(LogMemo.get(), Unlock);
}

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
  uint16_t s = DbfLock(LogTable.get(), LockWait);
  if (s != 0) return s;
  s = DbfRereadHeader(LogTable.get());
  if (s == 0) s = DbfClose(LogTable);
  if (LogTable) (void)DbfLock(LogTable.get(), Unlock);  // the close failed: still open
  return s;
}

uint16_t ReopenTable() {
  uint16_t s = CloseTable();
  if (s == 0) s = EndIfStopped(DbfOpen(DbfName, kShareNetwork, LogTable));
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
  static std::array<char, kMemoBufferSize> old_text;
  fits = false;
  uint16_t s = DbtReadMemo(LogMemo.get(), old_text, blockText);
  if (s != 0) return s;
  const std::size_t old_bytes = TextLength(old_text) + 1;
  const std::size_t old_blocks = (old_bytes + kMemoBlockSize - 1) / kMemoBlockSize;
  const std::size_t new_bytes = TextLength(MemoBuffer) + 1;
  fits = new_bytes <= old_blocks * kMemoBlockSize;
  return 0;
}

// Marks or unmarks record CurrentRecord, then reopens the table.
void ChangeDeletionMark(bool deleted, std::string_view failure_message) {
  uint16_t lock = LockTable();
  if (lock != 0) {
    DbStatus = lock;
    return;
  }
  uint16_t s = !LogTable                ? kTableNotOpen
               : deleted ? DbfMarkDeleted(LogTable.get(), CurrentRecord)
                         : DbfUnmarkDeleted(LogTable.get(), CurrentRecord);
  const bool change_failed = s != 0;
  uint16_t unlock = UnlockTable();
  if (s == 0) s = unlock;
  DbStatus = s;
  if (change_failed) {
    ShowStorageError(failure_message);
    return;
  }
  if (DbStatus == 0) DbStatus = ReopenTable();
}

}  // namespace

void OpenLogFiles() {
  uint16_t s = PackInProgress() ? kDosAccessDenied
                                : EndIfStopped(DbfOpen(DbfName, kShareNetwork, LogTable));
  if (s == 0) s = CheckLogLayout(LogTable.get());
  if (s == 0) s = DbtOpen(DbtName, kShareNetwork, LogMemo);
  DbStatus = s;
  if (s != 0) {
    // Nothing was written through these handles: dropping them closes the files.
    LogTable.reset();
    LogMemo.reset();
    ShowStorageError(kOpenFailedMessage);
    Session.FilesNotOpen = true;
    return;
  }
  Session.FilesNotOpen = false;
}

uint16_t CloseLogFilesQuietly() {
  if (LogMemo) (void)DbtClose(LogMemo);
  return CloseTable();
}

void CloseLogFiles() {
  DbStatus = CloseLogFilesQuietly();
  if (DbStatus != 0) ShowStorageError(kCloseFailedMessage);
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
  uint16_t lock = LockTable();
  if (lock != 0) {
    DbStatus = lock;
    return;
  }
  uint16_t s = ReadRecordInto(CurrentRecord, FetchedCopy);
  const bool read_failed = s != 0;
  uint16_t unlock = UnlockTable();
  if (s == 0) s = unlock;  // a failed read keeps its own status
  DbStatus = s;
  if (read_failed) ShowStorageError(kFetchFailedMessage);
  if (DbStatus != 0) return;
  if (RecordDeleted && !Session.FullAccess) return;
  ShowReadIndicator(CurrentRecord);
  RecordBuffer = FetchedCopy;
  GetFields();
}

void RecheckRecord() {
  uint16_t s = LockTable();
  if (s == 0) {
    s = ReadRecordInto(CurrentRecord, RecheckCopy);
    uint16_t unlock = UnlockTable();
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
  uint16_t lock = LockMemo();
  if (lock != 0) {
    MemoBuffer[0] = kTextEndMark;
    DbStatus = lock;
    return;
  }
  uint16_t s = LogMemo ? DbtReadMemo(LogMemo.get(), MemoBuffer, EditBuffer.MEMOFLD)
                       : kMemoNotOpen;
  (void)UnlockMemo();  // the read's status is the one kept
  DbStatus = s;
  if (s != 0) {
    MemoBuffer[0] = kTextEndMark;
    ShowStorageError(kMemoReadFailedMessage);
  }
}

void RefreshFiles() {
  uint16_t s = LockMemo();
  if (s == 0) s = LockTable();
  if (s == 0) s = LogMemo ? DbtReopen(LogMemo.get()) : kMemoNotOpen;
  if (s == 0) s = LogTable ? DbfRereadHeader(LogTable.get()) : kTableNotOpen;
  uint16_t unlock_memo = UnlockMemo();
  uint16_t unlock_table = UnlockTable();
  if (s == 0) s = unlock_memo;
  if (s == 0) s = unlock_table;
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
  uint16_t s = LockMemo();
  if (s == 0) s = LockTable();
  if (s == 0 && Networked()) s = DbfRereadHeader(LogTable.get());
  if (s == 0) {
    std::string block_text;
    s = LogMemo ? DbtAppendMemo(LogMemo.get(), MemoBuffer, block_text) : kMemoNotOpen;
    if (s == 0) EditBuffer.MEMOFLD = block_text;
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
  (void)UnlockMemo();
  (void)UnlockTable();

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
  uint16_t s = LockMemo();
  if (s != 0) {
    DbStatus = s;
    ShowStorageError(kSaveMemoFailedMessage);
    return;
  }
  s = LockTable();
  if (s == 0) s = ReadRecordInto(CurrentRecord, RecheckCopy);
  if (s != 0) {
    (void)UnlockMemo();
    (void)UnlockTable();
    DbStatus = s;
    ShowStorageError(kRecheckFailedMessage);
    return;
  }
  RecordUnchanged = !RecordDeleted && RecheckCopy == FetchedCopy;
  if (!RecordUnchanged) {
    (void)UnlockMemo();
    (void)UnlockTable();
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
      std::string block_text;
      s = DbtAppendMemo(LogMemo.get(), MemoBuffer, block_text);
      if (s == 0) EditBuffer.MEMOFLD = block_text;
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
  (void)UnlockMemo();
  (void)UnlockTable();

  DbStatus = s;
  if (s != 0) {
    ShowStorageError(failure);
    return;
  }
  DbStatus = ReopenLogFiles();
}

}  // namespace ravlet
