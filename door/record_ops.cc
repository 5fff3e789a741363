// The door's record operations on the shared log (see record_ops.h).
//
// Each operation chains its storage calls on one status, `if (s == 0) s = ...`, so the
// first failure stops the chain and is the one kept. Locks are released before any
// error box is shown, since the box pauses for three seconds and other nodes would wait
// that long for the lock.
#include "door/record_ops.h"

#include <algorithm>
#include <cstring>

#include "door/session.h"
#include "storage/error_messages.h"
#include "storage/field_table.h"
#include "storage/locks.h"
#include "storage/log_pair.h"
#include "storage/scan_batch.h"
#include "storage/settings.h"
#include "storage/status.h"

namespace ravlet {

namespace {

// A MEMOFLD that names no text: empty, or blanks only, as other dBase tools leave it.
bool NoMemo(std::string_view blockText) {
  return blockText.find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace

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
class LogBook::LockHold {
 public:
  LockHold(LogBook& log, LogLocks locks) : log_(log) {
    if (!log.Networked()) return;
    if (locks != LogLocks::Table) {
      status_ = log.memo_ ? log.EndIfStopped(DbtLock(log.memo_.get(), LockWait)) : kMemoNotOpen;
      memoTaken_ = status_ == 0;
      memoRefused_ = status_ != 0;
    }
    if (status_ == 0 && locks != LogLocks::Memo) {
      status_ = log.table_ ? log.EndIfStopped(DbfLock(log.table_.get(), LockWait)) : kTableNotOpen;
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
    if (memoTaken_ && log_.memo_ && log_.memo_->LockState == kMemoLockHeld) {
      s = DbtLock(log_.memo_.get(), Unlock);
    }
    if (tableTaken_ && log_.table_ && log_.table_->LockState == kTableLockHeld) {
      const uint16_t table = DbfLock(log_.table_.get(), Unlock);
      if (s == 0) s = table;
    }
    memoTaken_ = tableTaken_ = false;
    return s;
  }

 private:
  LogBook& log_;
  uint16_t status_ = 0;
  bool memoRefused_ = false;
  bool memoTaken_ = false;
  bool tableTaken_ = false;
};

// The scan running (see StartScan): its order, and the batch read last.
struct LogBook::Scan {
  std::int32_t Next = 0;  // the record the scan serves next
  std::int32_t Last = 0;  // its last record
  int Step = -1;          // +1 up, -1 down towards record 1
  bool Texts = false;
  // The records and the texts of those a fetch loads.
  ScanBatch Batch;
};

LogBook::LogBook(const SessionFlags& session, RecordScreen& screen)
    : session_(session), screen_(screen) {}

LogBook::~LogBook() { DropLogFiles(); }

bool LogBook::Networked() const { return session_.NetworkMode; }

// A lock wait given up on a hang-up or an end signal (kStopped): the caller is gone
// or the door is told to end, so the screen takes its hang-up path now (the log files
// closed without messages) instead of going on without the lock. Other statuses pass.
uint16_t LogBook::EndIfStopped(uint16_t s) {
  if (s == kStopped) screen_.HangUp();
  return s;
}

void LogBook::FindFieldPlaces() {
  placesTable_ = nullptr;
  const DbfTable* table = table_.get();
  if (table == nullptr || table->RecordLength > RecordBuffer.size()) return;
  for (std::size_t i = 0; i < kRecordFields.size(); ++i) {
    const int field = LookUpField(table->Fields, kRecordFields[i].Name);
    if (field == 0) return;
    const auto j = static_cast<std::size_t>(field - 1);
    places_[i] = {table->Fields.Offsets[j], table->Fields.Descriptors[j].Length};
  }
  placesTable_ = table;
}

int32_t LogBook::RecordCount() const { return table_ ? DbfRecordCount(table_.get()) : 0; }

// Reads record `record` into `image`; RecordDeleted follows its deletion mark.
uint16_t LogBook::ReadRecordInto(int32_t record, RecordImage& image) {
  if (!table_) return kTableNotOpen;
  int16_t deleted = 0;
  uint16_t s = DbfReadRecord(table_.get(), record, image, deleted);
  RecordDeleted = deleted != 0;
  return s;
}

uint16_t LogBook::PutOneField(std::string_view name, const std::string& value) {
  if (!table_) return kTableNotOpen;
  char type = ' ';
  return DbfPutField(table_.get(), name, type, RecordBuffer, value);
}

// Closes the table. A close writes the header when records were written; in
// NetworkMode the header is first read again under the table lock and the close
// happens while the lock is held (closing the file gives the lock up), so the count
// written is the file's own and not an older copy.
uint16_t LogBook::CloseTable() {
  if (!table_) return kTableNotOpen;
  if (!Networked() || !table_->HeaderDirty) return DbfClose(table_);
  LockHold hold(*this, LogLocks::Table);
  uint16_t s = hold.Status();
  if (s == 0) s = DbfRereadHeader(table_.get());
  if (s == 0) s = DbfClose(table_);
  (void)hold.Release();  // after a failed close the table is still open and locked
  return s;
}

uint16_t LogBook::ReopenTable() {
  uint16_t s = CloseTable();
  if (s == 0) s = EndIfStopped(DbfOpen(dbfName_, kShareNetwork, table_));
  if (s == 0) FindFieldPlaces();
  return s;
}

uint16_t LogBook::ReopenMemo() {
  uint16_t s = memo_ ? DbtClose(memo_) : kMemoNotOpen;
  if (s == 0) s = DbtOpen(dbtName_, kShareNetwork, memo_);
  return s;
}

// After a change: both files written out and opened again, memo file first. A failure
// is left in the status without a box; the next operation fails on the closed file.
uint16_t LogBook::ReopenLogFiles() {
  uint16_t s = ReopenMemo();
  if (s == 0) s = ReopenTable();
  return s;
}

uint16_t LogBook::ChangeDeletionMark(int32_t record, bool deleted,
                                     std::string_view failureMessage) {
  EndScan();
  LockHold hold(*this, LogLocks::Table);
  if (hold.Status() != 0) return hold.Status();
  uint16_t s = !table_   ? kTableNotOpen
               : deleted ? DbfMarkDeleted(table_.get(), record)
                         : DbfUnmarkDeleted(table_.get(), record);
  const bool changeFailed = s != 0;
  const uint16_t unlock = hold.Release();
  if (s == 0) s = unlock;
  if (changeFailed) {
    screen_.ShowStorageError(s, failureMessage);
    return s;
  }
  if (s == 0) s = ReopenTable();
  return s;
}

uint16_t LogBook::OpenLogFiles(const std::string& dbfName, const std::string& dbtName) {
  EndScan();
  dbfName_ = dbfName;
  dbtName_ = dbtName;
  // A log that a running pack holds is not opened (the in-use lock is refused then), nor
  // one that a stopped pack left half replaced (see storage/log_pair.h).
  std::string_view failure = kOpenFailedMessage;
  uint16_t s = inUse_.Take(dbfName_, InUseLock::Mode::kShared);
  if (s == kLockRefused) {
    s = kDosAccessDenied;
    failure = kLogBeingPackedMessage;
  } else if (s == 0 && LogBeingReplaced(dbfName_)) {
    s = kDosAccessDenied;
    failure = kPackUnfinishedMessage;
  }
  if (s == 0) s = EndIfStopped(DbfOpen(dbfName_, kShareNetwork, table_));
  if (s == 0) s = CheckLogLayout(table_.get());
  if (s == 0) s = DbtOpen(dbtName_, kShareNetwork, memo_);
  if (s == 0) {
    FindFieldPlaces();
    return 0;
  }
  DropLogFiles();  // nothing was written through these handles
  screen_.ShowStorageError(s, failure);
  return s;
}

uint16_t LogBook::CloseLogFilesQuietly() {
  EndScan();
  if (memo_) (void)DbtClose(memo_);
  const uint16_t s = CloseTable();
  // A table whose close failed is let go without writing: the process is done with it.
  DropLogFiles();
  return s;
}

uint16_t LogBook::CloseLogFiles() {
  const uint16_t s = CloseLogFilesQuietly();
  if (s != 0) screen_.ShowStorageError(s, kCloseFailedMessage);
  return s;
}

void LogBook::DropLogFiles() {
  EndScan();
  table_.reset();
  memo_.reset();
  inUse_.Release();
  placesTable_ = nullptr;
}

uint16_t LogBook::PutFields() {
  RecordBuffer.fill(' ');
  uint16_t s = 0;
  for (const LogField& field : kRecordFields) {
    uint16_t put = PutOneField(field.Name, LogRecord.*field.Member);
    if (s == 0) s = put;
  }
  if (s != 0) screen_.ShowStorageError(s, kPutFailedMessage);
  return s;
}

uint16_t LogBook::GetFields() {
  const DbfTable* table = table_.get();
  if (table != nullptr && table == placesTable_ && table->OpenMark == kOpenMark) {
    for (std::size_t i = 0; i < kRecordFields.size(); ++i) {
      const FieldPlace& place = places_[i];
      std::string& text = LogRecord.*kRecordFields[i].Member;
      // Sized first, then copied by the string's size (see DbfGetField).
      text.resize(place.Length);
      std::memcpy(text.data(), RecordBuffer.data() + place.Offset, text.size());
    }
    return 0;
  }
  uint16_t s = table_ ? 0 : kTableNotOpen;
  for (const LogField& field : kRecordFields) {
    if (s != 0) break;
    char type = ' ';
    s = DbfGetField(table_.get(), field.Name, type, RecordBuffer, LogRecord.*field.Member);
  }
  if (s != 0) screen_.ShowStorageError(s, kGetFailedMessage);
  return s;
}

uint16_t LogBook::FetchRecord(int32_t record) {
  if (const char* image = ScannedImage(record)) {
    std::memcpy(FetchedCopy.data(), image, FetchedCopy.size());
    RecordDeleted = FetchedCopy[0] != kRecordActive;
    return LoadFetched(record);
  }
  LockHold hold(*this, LogLocks::Table);
  if (hold.Status() != 0) return hold.Status();
  uint16_t s = ReadRecordInto(record, FetchedCopy);
  const bool readFailed = s != 0;
  const uint16_t unlock = hold.Release();
  if (s == 0) s = unlock;  // a failed read keeps its own status
  if (readFailed) screen_.ShowStorageError(s, kFetchFailedMessage);
  if (s != 0) return s;
  return LoadFetched(record);
}

// The end of a fetch that read FetchedCopy: a record that may be shown is loaded.
uint16_t LogBook::LoadFetched(int32_t record) {
  if (RecordDeleted && !session_.FullAccess) return 0;
  screen_.ShowRecordRead(record);
  RecordBuffer = FetchedCopy;
  return GetFields();
}

void LogBook::StartScan(int32_t first, int32_t last, bool texts) {
  scan_ = std::make_unique<Scan>();
  scan_->Next = first;
  scan_->Last = last;
  scan_->Step = last < first ? -1 : +1;
  scan_->Texts = texts;
}

void LogBook::EndScan() { scan_.reset(); }

// The image of `record` from the scan's batch, reading the next batch when the scan
// has come to its end; null when the scan does not serve the record.
const char* LogBook::ScannedImage(int32_t record) {
  if (!scan_) return nullptr;
  Scan& scan = *scan_;
  const bool inOrder = scan.Step > 0 ? record >= scan.Next && record <= scan.Last
                                     : record <= scan.Next && record >= scan.Last;
  if (!inOrder) return nullptr;
  if (!scan.Batch.Holds(record) && !ReadScanBatch(record)) return nullptr;
  scan.Next = record + scan.Step;
  return scan.Batch.Holds(record) ? scan.Batch.Image(record).data() : nullptr;
}

// Reads the batch that starts at `from` in the scan's order, under one hold of the
// locks, with the texts of the records a fetch loads (storage/scan_batch.h). False when
// nothing could be read ahead: the fetch then reads as usual.
bool LogBook::ReadScanBatch(int32_t from) {
  Scan& scan = *scan_;
  scan.Batch.Clear();
  if (!table_ || (scan.Texts && !memo_) || placesTable_ != table_.get() ||
      table_->RecordLength != kRecordImageSize) {
    return false;
  }
  int32_t low = 0;
  int32_t high = 0;
  if (!scan.Batch.Plan(from, scan.Last, RecordCount(), low, high)) return false;

  LockHold hold(*this, scan.Texts ? LogLocks::Both : LogLocks::Table);
  if (hold.Status() != 0) return false;  // the fetch meets the lock again and says so
  const FieldPlace& memoPlace = places_[kRecordFields.size() - 1];
  const ScanBatch::Texts texts{
      .Memo = memo_.get(),
      .Offset = memoPlace.Offset,
      .Width = memoPlace.Length,
      .DeletedToo = session_.FullAccess,
      .Limit = std::min<std::size_t>(kMemoBufferSize, static_cast<std::size_t>(MemoMaxLength)),
  };
  return scan.Batch.Read(table_.get(), low, high, from, scan.Texts ? &texts : nullptr);
}

// Serves the text at `memoField` from the scan's batch into `text`; false when the
// batch does not hold it.
bool LogBook::ScannedText(std::string_view memoField, std::span<char> text) {
  return scan_ && scan_->Texts && scan_->Batch.TakeText(memoField, text);
}

uint16_t LogBook::DeleteRecord(int32_t record) {
  return ChangeDeletionMark(record, true, kDeleteFailedMessage);
}

uint16_t LogBook::UndeleteRecord(int32_t record) {
  return ChangeDeletionMark(record, false, kUndeleteFailedMessage);
}

uint16_t LogBook::ReadMemo(std::string_view memoField, std::span<char> text) {
  if (text.empty()) return kOutOfMemory;
  text[0] = kTextEndMark;  // an empty text until one is read
  if (NoMemo(memoField)) return 0;
  if (ScannedText(memoField, text)) return 0;
  LockHold hold(*this, LogLocks::Memo);
  if (hold.Status() != 0) return hold.Status();
  uint16_t s = memo_ ? DbtReadMemo(memo_.get(), text, memoField) : kMemoNotOpen;
  (void)hold.Release();  // the read's status is the one kept
  if (s != 0) {
    text[0] = kTextEndMark;
    screen_.ShowStorageError(s, kMemoReadFailedMessage);
  }
  return s;
}

uint16_t LogBook::RefreshFiles() {
  EndScan();
  LockHold hold(*this, LogLocks::Both);
  uint16_t s = hold.Status();
  if (s == 0) s = memo_ ? DbtReopen(memo_.get()) : kMemoNotOpen;
  if (s == 0) s = table_ ? DbfRereadHeader(table_.get()) : kTableNotOpen;
  const uint16_t unlock = hold.Release();
  if (s == 0) s = unlock;
  if (s != 0) screen_.ShowStorageError(s, kRefreshFailedMessage);
  return s;
}

uint16_t LogBook::AppendRecord(std::span<char> text, RecordFields& edit, int32_t& current) {
  EndScan();
  if (Networked()) {
    const uint16_t refreshed = RefreshFiles();
    if (refreshed != 0) {
      if (table_) current = RecordCount();
      return refreshed;
    }
  }

  // The record count is read under the table lock and the record appended in the same
  // hold, so the number given is the slot written.
  std::string_view failure = kAppendMemoFailedMessage;
  LockHold hold(*this, LogLocks::Both);
  uint16_t s = hold.Status();
  if (s == 0 && Networked()) s = DbfRereadHeader(table_.get());
  if (s == 0) {
    std::string blockText;
    s = memo_ ? DbtAppendMemo(memo_.get(), text, blockText) : kMemoNotOpen;
    if (s == 0) edit.MEMOFLD = blockText;
  }
  int32_t number = 0;
  if (s == 0) {
    failure = kAppendRecordFailedMessage;
    LogRecord.MEMOFLD = edit.MEMOFLD;
    s = PutOneField(kMemoFieldName, LogRecord.MEMOFLD);
  }
  if (s == 0) {
    number = RecordCount() + 1;
    // A log holds at most as many records as FN01 can number apart.
    if (number > kLargestRecordNumber) s = kRecordOutOfRange;
  }
  if (s == 0) {
    edit.FN01 = RecordNumberText(number);
    LogRecord.FN01 = edit.FN01;
    s = PutOneField(kNumberFieldName, LogRecord.FN01);
  }
  if (s == 0) s = DbfAddRecord(table_.get(), AppendAtEnd, RecordBuffer);
  (void)hold.Release();

  if (s != 0) screen_.ShowStorageError(s, failure);
  const uint16_t appended = s;
  if (s == 0) s = ReopenLogFiles();

  // The new record's number after a success, even when the reopen failed or other
  // nodes have appended since (the reopened count would then name their record);
  // otherwise the table's record count.
  if (appended == 0) {
    current = number;
  } else if (table_) {
    current = RecordCount();
  }
  return s;
}

uint16_t LogBook::SaveRecord(int32_t record, std::span<char> text, RecordFields& edit) {
  EndScan();
  // Cleared first, so a save stopped by a failed refresh never passes for a checked one.
  RecordUnchanged = false;
  if (Networked()) {
    const uint16_t refreshed = RefreshFiles();
    if (refreshed != 0) return refreshed;
  }

  // Both locks, memo first, are held from the re-check through the writes, so no other
  // node can change the record between the comparison and the write.
  LockHold hold(*this, LogLocks::Both);
  uint16_t s = hold.Status();
  if (s == 0) s = ReadRecordInto(record, RecheckCopy);
  if (s != 0) {
    (void)hold.Release();
    screen_.ShowStorageError(s, hold.MemoRefused() ? kSaveMemoFailedMessage : kRecheckFailedMessage);
    return s;
  }
  RecordUnchanged = !RecordDeleted && RecheckCopy == FetchedCopy;
  if (!RecordUnchanged) {
    (void)hold.Release();
    screen_.ShowStorageError(0, kRecordChangedMessage);
    return 0;
  }

  // The new text first, to blocks nothing else names; then the record that names it.
  std::string_view failure = kSaveMemoFailedMessage;
  std::string blockText;
  s = memo_ ? DbtAppendMemo(memo_.get(), text, blockText) : kMemoNotOpen;
  if (s == 0) {
    failure = kSaveRecordFailedMessage;
    edit.MEMOFLD = blockText;
    LogRecord.MEMOFLD = edit.MEMOFLD;
    s = PutOneField(kMemoFieldName, LogRecord.MEMOFLD);
  }
  if (s == 0) s = DbfWriteRecord(table_.get(), record, RecordBuffer);
  (void)hold.Release();

  if (s != 0) {
    screen_.ShowStorageError(s, failure);
    return s;
  }
  return ReopenLogFiles();
}

}  // namespace ravlet
