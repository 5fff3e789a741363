// The door's log book on the shared log (see log_book.h).
//
// Each operation chains its storage calls on one status, `if (s == 0) s = ...`, so the
// first failure stops the chain and is the one kept. Locks are released before any
// error box is shown, since the box pauses for three seconds and other nodes would wait
// that long for the lock.
#include "door/log_book.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "door/session.h"
#include "storage/error_messages.h"
#include "storage/field_table.h"
#include "storage/locks.h"
#include "storage/log_pair.h"
#include "storage/settings.h"
#include "storage/status.h"

namespace ravlet {

namespace {

// A MEMOFLD that names no text: empty, or blanks only, as other dBase tools leave it.
bool NoMemo(std::string_view blockText) {
  return blockText.find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace

LogBook::LogBook(const SessionFlags& session, RecordScreen& screen)
    : session_(session), screen_(screen) {}

LogBook::~LogBook() { DropLogFiles(); }

// The session, set up as the flags say now: locks in NetworkMode, and the texts of
// deleted records read ahead with FullAccess (they are shown then).
LogSession& LogBook::Log() {
  LogSession::Options options = log_.Settings();
  options.Locks = session_.NetworkMode;
  options.DeletedTexts = session_.FullAccess;
  log_.SetOptions(options);
  return log_;
}

// A lock wait given up on a hang-up or an end signal (kStopped): the caller is gone
// or the door is told to end, so the screen takes its hang-up path now (the log files
// closed without messages) instead of going on without the lock. Other statuses pass.
uint16_t LogBook::EndIfStopped(uint16_t s) {
  if (s == kStopped) screen_.HangUp();
  return s;
}

// Reads record `record` into `image`; RecordDeleted follows its deletion mark.
// The caller holds the table lock.
uint16_t LogBook::ReadRecordInto(int32_t record, RecordImage& image) {
  DbfTable* table = log_.Table();
  if (table == nullptr) return kTableNotOpen;
  int16_t deleted = 0;
  uint16_t s = DbfReadRecord(table, record, image, deleted);
  RecordDeleted = deleted != 0;
  return s;
}

uint16_t LogBook::PutOneField(std::string_view name, const std::string& value) {
  DbfTable* table = log_.Table();
  if (table == nullptr) return kTableNotOpen;
  char type = ' ';
  return DbfPutField(table, name, type, RecordBuffer, value);
}

// After a change: both files written out and opened again, memo file first. A failure
// is left in the status without a box; the next operation fails on the closed file.
uint16_t LogBook::ReopenLogFiles() { return EndIfStopped(Log().ReopenFiles()); }

uint16_t LogBook::ChangeDeletionMark(int32_t record, bool deleted,
                                     std::string_view failureMessage) {
  EndScan();
  LogSession::LockHold hold(Log(), Locks::Table);
  if (EndIfStopped(hold.Status()) != 0) return hold.Status();
  DbfTable* table = log_.Table();
  uint16_t s = !table    ? kTableNotOpen
               : deleted ? DbfMarkDeleted(table, record)
                         : DbfUnmarkDeleted(table, record);
  const bool changeFailed = s != 0;
  const uint16_t unlock = hold.Release();
  if (s == 0) s = unlock;
  if (changeFailed) {
    screen_.ShowStorageError(s, failureMessage);
    return s;
  }
  if (s == 0) s = EndIfStopped(log_.ReopenTable());
  return s;
}

uint16_t LogBook::OpenLogFiles(const std::string& dbfName, const std::string& dbtName) {
  // A log that a running pack holds is not opened (the in-use lock is refused then), nor
  // one that a stopped pack left half replaced (see storage/log_pair.h).
  LogSession::Refusal refusal = LogSession::Refusal::None;
  const uint16_t s = EndIfStopped(Log().Open(LogFiles{dbfName, dbtName}, refusal));
  if (s == 0) return 0;
  screen_.ShowStorageError(s, refusal == LogSession::Refusal::PackRunning ? kLogBeingPackedMessage
                              : refusal == LogSession::Refusal::PackUnfinished
                                  ? kPackUnfinishedMessage
                                  : kOpenFailedMessage);
  return s;
}

uint16_t LogBook::CloseLogFilesQuietly() { return Log().Close(); }

uint16_t LogBook::CloseLogFiles() {
  const uint16_t s = CloseLogFilesQuietly();
  if (s != 0) screen_.ShowStorageError(s, kCloseFailedMessage);
  return s;
}

void LogBook::DropLogFiles() { log_.Drop(); }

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

// The fields are copied from where the session found them: a scan gets every field of
// every record, and looking ten names up costs several times the copies.
uint16_t LogBook::GetFields() {
  static_assert(kRecordFields.size() == kLogFields.size());
  if (!log_.IsOpen()) {
    screen_.ShowStorageError(kTableNotOpen, kGetFailedMessage);
    return kTableNotOpen;
  }
  const LogRecordView view(0, RecordBuffer, log_.Places());
  for (std::size_t i = 0; i < kRecordFields.size(); ++i) {
    LogRecord.*kRecordFields[i].Member = view.Field(i);
  }
  return 0;
}

uint16_t LogBook::FetchRecord(int32_t record) {
  if (const char* image = Log().ScannedRecord(record)) {
    std::memcpy(FetchedCopy.data(), image, FetchedCopy.size());
    RecordDeleted = FetchedCopy[0] != kRecordActive;
    return LoadFetched(record);
  }
  LogSession::LockHold hold(Log(), Locks::Table);
  if (EndIfStopped(hold.Status()) != 0) return hold.Status();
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
  Log().StartScan(first, last, texts);
}

void LogBook::EndScan() { log_.EndScan(); }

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
  if (Log().TakeScannedText(memoField, text)) return 0;
  LogSession::LockHold hold(log_, Locks::Memo);
  if (EndIfStopped(hold.Status()) != 0) return hold.Status();
  DbtMemo* memo = log_.Memo();
  uint16_t s = memo ? DbtReadMemo(memo, text, memoField) : kMemoNotOpen;
  (void)hold.Release();  // the read's status is the one kept
  if (s != 0) {
    text[0] = kTextEndMark;
    screen_.ShowStorageError(s, kMemoReadFailedMessage);
  }
  return s;
}

uint16_t LogBook::RefreshFiles() {
  EndScan();
  uint16_t s = 0;
  // A memo file that an earlier refresh could not open again (it was away for a moment,
  // as on a network share's hiccup) is opened here, before its lock is asked for: a
  // handle without a file is refused every lock, and would stay so for the whole run.
  DbtMemo* memo = Log().Memo();
  if (memo == nullptr || memo->OpenMark != kOpenMark) s = log_.ReopenMemo();
  if (s != 0) {
    screen_.ShowStorageError(s, kRefreshFailedMessage);
    return s;
  }
  LogSession::LockHold hold(log_, Locks::Both);
  s = EndIfStopped(hold.Status());
  if (s == 0) s = log_.Memo() ? DbtReopen(log_.Memo()) : kMemoNotOpen;
  if (s == 0) s = log_.Table() ? DbfRereadHeader(log_.Table()) : kTableNotOpen;
  const uint16_t unlock = hold.Release();
  if (s == 0) s = unlock;
  if (s != 0) screen_.ShowStorageError(s, kRefreshFailedMessage);
  return s;
}

// An entry's number is its name for ever, also after a pack has closed the gaps of
// deleted records: a new entry takes one more than the highest number the log holds,
// which is the newest record's (numbers only grow along the file), and never less than
// the record count plus one, so a log that was never packed numbers each record by its
// place. A newest record whose FN01 is no number leaves the count to decide. The
// caller holds the table lock.
uint16_t LogBook::NextEntryNumber(int32_t& number) {
  const int32_t count = RecordCount();
  number = count + 1;
  if (count == 0) return 0;
  RecordImage newest{};
  int16_t deleted = 0;
  const uint16_t s = DbfReadRecord(log_.Table(), count, newest, deleted);
  if (s != 0) return s;
  int32_t highest = 0;
  const LogRecordView view(count, newest, log_.Places());
  if (RecordNumberFromText(view.Field(0), highest)) number = std::max(number, highest + 1);
  return 0;
}

uint16_t LogBook::AppendRecord(std::span<char> text, RecordFields& edit, int32_t& current) {
  EndScan();
  if (session_.NetworkMode) {
    const uint16_t refreshed = RefreshFiles();
    if (refreshed != 0) {
      if (log_.IsOpen()) current = RecordCount();
      return refreshed;
    }
  }

  // The record count is read under the table lock and the record appended in the same
  // hold, so the number given is the slot written.
  std::string_view failure = kAppendMemoFailedMessage;
  LogSession::LockHold hold(Log(), Locks::Both);
  uint16_t s = EndIfStopped(hold.Status());
  DbfTable* table = log_.Table();
  DbtMemo* memo = log_.Memo();
  if (s == 0 && table == nullptr) s = kTableNotOpen;
  if (s == 0 && session_.NetworkMode) s = DbfRereadHeader(table);
  if (s == 0) {
    std::string blockText;
    s = memo ? DbtAppendMemo(memo, text, blockText) : kMemoNotOpen;
    if (s == 0) edit.MEMOFLD = blockText;
  }
  int32_t number = 0;
  int32_t position = 0;
  if (s == 0) {
    failure = kAppendRecordFailedMessage;
    LogRecord.MEMOFLD = edit.MEMOFLD;
    s = PutOneField(kMemoFieldName, LogRecord.MEMOFLD);
  }
  if (s == 0) {
    position = RecordCount() + 1;
    s = NextEntryNumber(number);
    // A log holds at most as many records as FN01 can number apart.
    if (s == 0 && number > kLargestRecordNumber) s = kRecordOutOfRange;
  }
  if (s == 0) {
    edit.FN01 = RecordNumberText(number);
    LogRecord.FN01 = edit.FN01;
    s = PutOneField(kNumberFieldName, LogRecord.FN01);
  }
  if (s == 0) s = DbfAddRecord(table, AppendAtEnd, RecordBuffer);
  (void)hold.Release();

  if (s != 0) screen_.ShowStorageError(s, failure);
  const uint16_t appended = s;
  if (s == 0) s = ReopenLogFiles();

  // The new record's place after a success, even when the reopen failed or other nodes
  // have appended since (the reopened count would then name their record); otherwise
  // the table's record count.
  if (appended == 0) {
    current = position;
  } else if (log_.IsOpen()) {
    current = RecordCount();
  }
  return s;
}

// Whether the stored record is still the entry as fetched: the same bytes, or the same
// bytes but for MEMOFLD with the same text at both blocks. A re-written text goes to new
// blocks, so a node that saved the entry unchanged moved MEMOFLD and nothing else; the
// old text stays in the memo file until a pack, which the in-use lock keeps away. A text
// that cannot be read counts as changed. The caller holds the memo lock.
bool LogBook::SameEntry(const RecordImage& fetched, const RecordImage& stored) {
  if (fetched == stored) return true;
  const LogRecordView before(0, fetched, log_.Places());
  const LogRecordView after(0, stored, log_.Places());
  for (std::size_t i = 0; i < kLogFields.size(); ++i) {
    if (i != kMemoFieldIndex && before.Field(i) != after.Field(i)) return false;
  }
  if (fetched[0] != stored[0] || log_.Memo() == nullptr) return false;
  const auto textAt = [this](std::string_view block, std::string& text) {
    text.clear();
    if (NoMemo(block)) return true;
    std::vector<char> buffer(kLogTextSize);
    if (DbtReadMemo(log_.Memo(), buffer, block) != 0) return false;
    text.assign(buffer.data(), MemoTextLength(buffer, buffer.size()));
    return true;
  };
  std::string textBefore;
  std::string textAfter;
  return textAt(before.MemoBlock(), textBefore) && textAt(after.MemoBlock(), textAfter) &&
         textBefore == textAfter;
}

uint16_t LogBook::SaveRecord(int32_t record, std::span<char> text, RecordFields& edit) {
  EndScan();
  // Cleared first, so a save stopped by a failed refresh never passes for a checked one.
  RecordUnchanged = false;
  if (session_.NetworkMode) {
    const uint16_t refreshed = RefreshFiles();
    if (refreshed != 0) return refreshed;
  }

  // Both locks, memo first, are held from the re-check through the writes, so no other
  // node can change the record between the comparison and the write.
  LogSession::LockHold hold(Log(), Locks::Both);
  uint16_t s = EndIfStopped(hold.Status());
  if (s == 0) s = ReadRecordInto(record, RecheckCopy);
  if (s != 0) {
    (void)hold.Release();
    screen_.ShowStorageError(s, hold.MemoRefused() ? kSaveMemoFailedMessage : kRecheckFailedMessage);
    return s;
  }
  RecordUnchanged = !RecordDeleted && SameEntry(FetchedCopy, RecheckCopy);
  if (!RecordUnchanged) {
    (void)hold.Release();
    screen_.ShowStorageError(0, kRecordChangedMessage);
    return 0;
  }

  // The new text first, to blocks nothing else names; then the record that names it.
  std::string_view failure = kSaveMemoFailedMessage;
  std::string blockText;
  s = log_.Memo() ? DbtAppendMemo(log_.Memo(), text, blockText) : kMemoNotOpen;
  if (s == 0) {
    failure = kSaveRecordFailedMessage;
    edit.MEMOFLD = blockText;
    LogRecord.MEMOFLD = edit.MEMOFLD;
    s = PutOneField(kMemoFieldName, LogRecord.MEMOFLD);
  }
  if (s == 0) s = DbfWriteRecord(log_.Table(), record, RecordBuffer);
  (void)hold.Release();

  if (s != 0) {
    screen_.ShowStorageError(s, failure);
    return s;
  }
  return ReopenLogFiles();
}

}  // namespace ravlet
