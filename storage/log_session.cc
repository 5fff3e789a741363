// A node's session on the log pair (see log_session.h).
#include "storage/log_session.h"

#include <algorithm>
#include <chrono>

#include "storage/field_table.h"
#include "storage/log_pair.h"
#include "storage/status.h"

namespace ravlet {

namespace {

// How old a directory's last change must be before its stamp is trusted to tell a
// later change: a file system stamps at its own granularity, and two changes within
// one tick may leave the same times.
constexpr int64_t kDirectorySettleNs = 2'000'000'000;

}  // namespace

LogFiles LogFilesIn(std::string_view dataPath) {
  return {std::string(dataPath) + std::string(kLogTableName),
          std::string(dataPath) + std::string(kLogMemoName)};
}

uint16_t LogSession::Hold(const LogFiles& files, Refusal& refusal) {
  refusal = Refusal::None;
  if (inUse_.Held()) return kOk;
  EndScan();
  files_ = files;
  uint16_t s = inUse_.Take(files_.Table, InUseLock::Mode::Shared);
  if (s == kLockRefused) {
    refusal = Refusal::PackRunning;
    return kDosAccessDenied;
  }
  if (s == kOk && PackMarkerFound(files_.Table)) {
    inUse_.Release();
    refusal = Refusal::PackUnfinished;
    return kDosAccessDenied;
  }
  return s;
}

// The look for the swap marker reads the log's directory (a marker whose name differs in
// case counts too), and costs more than all else a short session does. A marker can only
// come by a new entry of that directory, which changes its stamp. So while the directory
// keeps the stamp it had when a look found no marker, none has come since, provided that
// stamp was settled at that look: an entry made later can then not carry the same time.
bool LogSession::PackMarkerFound(const std::string& table) {
  std::string directory = DirectoryOf(SwapMarkerName(table));
  if (directory.empty()) directory = ".";
  FileStamp stamp;
  const bool stamped = CurrentFileSystem().StampOf(directory, stamp) == kOk;
  if (stamped && directory == quietDirectory_ && stamp == quietDirectoryStamp_) return false;
  quietDirectory_.clear();
  if (LogBeingReplaced(table)) return true;
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  if (stamped && now - std::max(stamp.ModifiedNs, stamp.ChangedNs) >= kDirectorySettleNs) {
    quietDirectory_ = directory;
    quietDirectoryStamp_ = stamp;
  }
  return false;
}

ShareMode LogSession::FileShareMode() const {
  return options_.ReadOnly ? kShareNetworkRead : kShareNetwork;
}

uint16_t LogSession::OpenFiles() {
  EndScan();
  if (!inUse_.Held()) return kTableNotOpen;
  if (table_) return kOk;
  uint16_t s = DbfOpen(files_.Table, FileShareMode(), table_, options_.StopWait);
  if (s == kOk) s = CheckLogLayout(table_.get());
  if (s == kOk) s = DbtOpen(files_.Memo, FileShareMode(), memo_);
  if (s != kOk) {
    // Nothing was written through these handles.
    table_.reset();
    memo_.reset();
    return s;
  }
  FindFieldPlaces();
  textsSinceOpen_ = 0;
  return kOk;
}

uint16_t LogSession::Open(const LogFiles& files, Refusal& refusal) {
  uint16_t s = Hold(files, refusal);
  if (s == kOk) s = OpenFiles();
  if (s != kOk) Drop();
  return s;
}

// The layout check has found every field with the log's width; a table reopened after
// that check is the same file (the in-use lock keeps packs away).
void LogSession::FindFieldPlaces() {
  for (std::size_t i = 0; i < kLogFields.size(); ++i) {
    const int field = LookUpField(table_->Fields, kLogFields[i].Name);
    if (field == 0) continue;
    const auto j = static_cast<std::size_t>(field - 1);
    places_[i] = {table_->Fields.Offsets[j], table_->Fields.Descriptors[j].Length};
  }
}

// A close writes the header when records were written; with locks the header is first
// read again under the table lock and the close happens while the lock is held (closing
// the file gives the lock up), so the count written is the file's own and not an older
// copy.
uint16_t LogSession::CloseTable() {
  if (!table_) return kTableNotOpen;
  if (!options_.Locks || !table_->HeaderDirty) return DbfClose(table_);
  LockHold hold(*this, Locks::Table);
  uint16_t s = hold.Status();
  if (s == kOk) s = DbfRereadHeader(table_.get());
  if (s == kOk) s = DbfClose(table_);
  (void)hold.Release();  // after a failed close the table is still open and locked
  return s;
}

uint16_t LogSession::Close() {
  EndScan();
  if (memo_) (void)DbtClose(memo_);
  const uint16_t s = table_ ? CloseTable() : kTableNotOpen;
  // A table whose close failed is let go without writing: the process is done with it.
  Drop();
  return s;
}

void LogSession::Drop() {
  EndScan();
  table_.reset();
  memo_.reset();
  inUse_.Release();
}

uint16_t LogSession::ReopenTable() {
  EndScan();
  uint16_t s = CloseTable();
  if (s == kOk) s = DbfOpen(files_.Table, FileShareMode(), table_, options_.StopWait);
  if (s == kOk) s = CheckLogLayout(table_.get());
  if (s == kOk) {
    FindFieldPlaces();
  } else {
    table_.reset();
  }
  return s;
}

uint16_t LogSession::ReopenMemo() {
  EndScan();
  if (memo_) (void)DbtClose(memo_);
  const uint16_t s = DbtOpen(files_.Memo, FileShareMode(), memo_);
  textsSinceOpen_ = 0;
  return s;
}

uint16_t LogSession::ReopenFiles() {
  uint16_t s = ReopenMemo();
  if (s == kOk) s = ReopenTable();
  return s;
}

LogSession::LockHold::LockHold(LogSession& session, Locks locks) : session_(session) {
  if (!session.options_.Locks) return;
  const LockWaitStop stop = session.options_.StopWait;
  if (locks != Locks::Table) {
    status_ = session.memo_ ? DbtLock(session.memo_.get(), LockWait, stop) : kMemoNotOpen;
    memoTaken_ = status_ == kOk;
    memoRefused_ = status_ != kOk;
  }
  if (status_ == kOk && locks != Locks::Memo) {
    status_ = session.table_ ? DbfLock(session.table_.get(), LockWait, stop) : kTableNotOpen;
    tableTaken_ = status_ == kOk;
  }
}

uint16_t LogSession::LockHold::Release() {
  uint16_t s = kOk;
  // A file closed or reopened under the hold has no lock left to give back.
  if (memoTaken_ && session_.memo_ && session_.memo_->LockState == kMemoLockHeld) {
    s = DbtLock(session_.memo_.get(), Unlock);
  }
  if (tableTaken_ && session_.table_ && session_.table_->LockState == kTableLockHeld) {
    const uint16_t table = DbfLock(session_.table_.get(), Unlock);
    if (s == kOk) s = table;
  }
  memoTaken_ = tableTaken_ = false;
  return s;
}

uint16_t LogSession::ReadRecord(int32_t number, std::span<char> image, bool& deleted) {
  deleted = false;
  if (!table_) return kTableNotOpen;
  LockHold hold(*this, Locks::Table);
  if (hold.Status() != kOk) return hold.Status();
  int16_t mark = 0;
  uint16_t s = DbfReadRecord(table_.get(), number, image, mark);
  deleted = mark != 0;
  const uint16_t unlock = hold.Release();
  if (s == kOk) s = unlock;  // a failed read keeps its own status
  return s;
}

uint16_t LogSession::MakeMappingRoom(int texts) {
  textsSinceOpen_ += texts;
  if (textsSinceOpen_ <= kTextsPerMapping || !memo_) return kOk;
  textsSinceOpen_ = texts;
  return DbtReopen(memo_.get());
}

uint16_t LogSession::ReadText(std::string_view blockText, std::span<char> buffer) {
  if (!memo_) return kMemoNotOpen;
  uint16_t s = MakeMappingRoom(1);
  if (s != kOk) return s;
  LockHold hold(*this, Locks::Memo);
  if (hold.Status() != kOk) return hold.Status();
  s = DbtReadMemo(memo_.get(), buffer, blockText);
  (void)hold.Release();  // the read's status is the one kept
  return s;
}

void LogSession::StartScan(int32_t first, int32_t last, bool texts) {
  batch_.Restart();
  scanStatus_ = kOk;
  scanning_ = true;
  scanTexts_ = texts;
  scanNext_ = first;
  scanLast_ = last;
  scanStep_ = last < first ? -1 : +1;
}

void LogSession::EndScan() {
  if (!scanning_) return;
  scanning_ = false;
  batch_.Clear();
}

uint16_t LogSession::FinishScan() {
  EndScan();
  if (scanStatus_ == kOk && options_.YieldInUse && table_ && !inUse_.Held()) {
    scanStatus_ = RetakeInUse();
  }
  return scanStatus_;
}

// Takes the in-use lock again for a session that gave it back between batches, and
// checks that both names still lead to the files open: a pack that ran in between has
// put new files in their place, whose records the scan's numbers do not name.
uint16_t LogSession::RetakeInUse() {
  uint16_t s = inUse_.Take(files_.Table, InUseLock::Mode::Shared);
  FileStamp locked;
  FileStamp open;
  FileStamp named;
  if (s == kOk) s = inUse_.Stamp(locked);
  if (s == kOk) s = table_->Handle->Stamp(open);
  if (s == kOk && !SameFile(locked, open)) s = kLockRefused;
  if (s == kOk && memo_) {
    s = memo_->Handle->Stamp(open);
    if (s == kOk) s = CurrentFileSystem().StampOf(files_.Memo, named);
    if (s == kDosFileNotFound || (s == kOk && !SameFile(open, named))) s = kLockRefused;
  }
  if (s != kOk) inUse_.Release();
  return s;
}

const char* LogSession::ScannedRecord(int32_t number) {
  if (!scanning_) return nullptr;
  const bool inOrder = scanStep_ > 0 ? number >= scanNext_ && number <= scanLast_
                                     : number <= scanNext_ && number >= scanLast_;
  if (!inOrder) return nullptr;
  if (!batch_.Holds(number) && !ReadScanBatch(number)) return nullptr;
  scanNext_ = number + scanStep_;
  return batch_.Holds(number) ? batch_.Image(number).data() : nullptr;
}

// Reads the batch that starts at `from` in the scan's order under one hold of the locks,
// with the texts of the records the scan looks at. False when nothing could be read
// ahead: the caller then reads as usual and meets the failure again.
bool LogSession::ReadScanBatch(int32_t from) {
  batch_.Clear();
  if (!table_ || (scanTexts_ && !memo_) || table_->RecordLength != kLogRecordLength) return false;
  int32_t low = 0;
  int32_t high = 0;
  if (!batch_.Plan(from, scanLast_, RecordCount(), low, high)) return false;
  if (scanStatus_ != kOk) return false;
  if (options_.YieldInUse && !inUse_.Held()) {
    scanStatus_ = RetakeInUse();
    if (scanStatus_ != kOk) return false;
  }
  if (scanTexts_ && MakeMappingRoom(high - low + 1) != kOk) return false;

  LockHold hold(*this, scanTexts_ ? Locks::Both : Locks::Table);
  if (hold.Status() != kOk) return false;
  const LogFieldPlace& memoPlace = places_[kMemoFieldIndex];
  const ScanBatch::Texts texts{
      .Memo = memo_.get(),
      .Offset = memoPlace.Offset,
      .Width = memoPlace.Width,
      .DeletedToo = options_.DeletedTexts,
      .Limit = kLogTextSize,
  };
  const bool read = batch_.Read(table_.get(), low, high, from, scanTexts_ ? &texts : nullptr);
  // The locks go back in the order of the file comment: the memo and table locks, then
  // the in-use lock.
  (void)hold.Release();
  if (options_.YieldInUse) inUse_.Release();
  return read;
}

bool LogSession::TakeScannedText(std::string_view blockText, std::span<char> buffer) const {
  return scanning_ && scanTexts_ && batch_.TakeText(blockText, buffer);
}

bool LogSession::ViewScannedText(std::string_view blockText, std::size_t bufferSize,
                                 std::span<const char>& text) const {
  return scanning_ && scanTexts_ && batch_.ViewText(blockText, bufferSize, text);
}

}  // namespace ravlet
