// The web view's reads of the log (see log_reader.h).
#include "web/log_reader.h"

#include <algorithm>
#include <chrono>

#include "storage/field_table.h"
#include "storage/locks.h"
#include "storage/log_format.h"
#include "storage/log_pair.h"
#include "storage/settings.h"
#include "storage/status.h"
#include "web/validator.h"

namespace ravlet {

namespace {

// The fields a LogEntry holds are the log's first ones (FN01..FN08, the record number
// first); the owner key after them is not read. Then the memo field.
constexpr std::size_t kEntryFields = std::tuple_size_v<decltype(LogEntry::Fields)>;
static_assert(kLogFields.front().Name == kNumberFieldName && kEntryFields < kLogFields.size());
constexpr std::size_t kMemoPlace = kEntryFields;
static_assert(kMemoPlace + 1 == std::tuple_size_v<decltype(EntryFieldPlaces::Offsets)>);

constexpr std::string_view EntryFieldName(std::size_t i) {
  return i < kEntryFields ? kLogFields[i].Name : kMemoFieldName;
}

// A MEMOFLD that names no text: blanks only, as other dBase tools leave it.
bool NoText(std::string_view blockText) {
  return blockText.find_first_not_of(' ') == std::string_view::npos;
}

// The log's locks for one read. The order is kept here: the memo lock before the table
// lock, and given back first. The constructor waits for what it asks for; Status() is
// the first refused lock's status (what was granted before it is then held, and given
// back by the destructor).
class LogLockHold {
 public:
  LogLockHold(DbtMemo* memo, DbfTable* table) : memo_(memo), table_(table) {
    if (memo_ != nullptr) {
      status_ = DbtLock(memo_, LockWait);
      if (status_ != 0) memo_ = nullptr;
    }
    if (status_ == 0 && table_ != nullptr) {
      status_ = DbfLock(table_, LockWait);
      if (status_ != 0) table_ = nullptr;
    } else {
      table_ = nullptr;
    }
  }
  ~LogLockHold() {
    if (memo_ != nullptr) (void)DbtLock(memo_, Unlock);
    if (table_ != nullptr) (void)DbfLock(table_, Unlock);
  }
  LogLockHold(const LogLockHold&) = delete;
  LogLockHold& operator=(const LogLockHold&) = delete;

  uint16_t Status() const { return status_; }

 private:
  DbtMemo* memo_;
  DbfTable* table_;
  uint16_t status_ = 0;
};

}  // namespace

LogFiles LogFilesIn(std::string_view dataPath) {
  return {std::string(dataPath) + std::string(kLogTableName),
          std::string(dataPath) + std::string(kLogMemoName)};
}

LogReader::Outcome LogReader::Open(const LogFiles& files, Need need) {
  if (IsOpen()) return Outcome::kOpen;
  uint16_t s = 0;
  if (!inUse_.Held()) {
    // A running pack holds the in-use lock exclusive; a pack stopped part-way leaves its
    // swap marker. Either way the pair on the disk is not one to read now.
    s = inUse_.Take(files.Table, InUseLock::Mode::kShared);
    if (s == kLockRefused || (s == 0 && PackMarkerFound(files.Table))) {
      Close();
      status_ = kLockRefused;
      return Outcome::kPackUnderWay;
    }
    // While the in-use lock is held no pack replaces the files: the names lead to the
    // files that are opened below.
    FileSystem& fs = CurrentFileSystem();
    if (s == 0) s = fs.StampOf(files.Table, version_.Table);
    if (s == 0) s = fs.StampOf(files.Memo, version_.Memo);
  }
  if (s == 0 && need == Need::kRecords) {
    s = DbfOpen(files.Table, kShareNetwork, table_);
    if (s == 0) s = CheckLogLayout(table_.get());
    if (s == 0) s = DbtOpen(files.Memo, kShareNetwork, memo_);
    if (s == 0) s = table_->Handle->Stamp(version_.Table);
    if (s == 0) s = memo_->Handle->Stamp(version_.Memo);
  }
  if (s == 0 && need == Need::kRecords) {
    for (std::size_t i = 0; i < places_.Offsets.size(); ++i) {
      // The layout check has found every field, with the log's width.
      const int field = LookUpField(table_->Fields, EntryFieldName(i));
      const auto j = static_cast<std::size_t>(field - 1);
      places_.Offsets[i] = table_->Fields.Offsets[j];
      places_.Widths[i] = table_->Fields.Descriptors[j].Length;
    }
    record_.assign(table_->RecordLength, ' ');
    textsSinceOpen_ = 0;
    batch_.Clear();
    aheadTexts_.Clear();
    memoBuffer_.assign(static_cast<std::size_t>(std::max<int32_t>(MemoMaxLength, 3)), 0);
  }
  status_ = s;
  if (s != 0) {
    Close();
    status_ = s;
    return Outcome::kFailed;
  }
  return Outcome::kOpen;
}

bool LogReader::PackMarkerFound(const std::string& table) {
  // The look for the swap marker reads the log's directory (a marker whose name differs
  // in case counts too), and costs more than all else a request answered from before
  // does. A marker can only come by a new entry of that directory, which changes its
  // stamp. So while the directory keeps the stamp it had when a look found no marker,
  // none has come since, provided that stamp is older than kSettleTimeNs at that look:
  // an entry made later can then not carry the same time.
  std::string directory = DirectoryOf(SwapMarkerName(table));
  if (directory.empty()) directory = ".";
  FileStamp stamp;
  const bool stamped = CurrentFileSystem().StampOf(directory, stamp) == 0;
  if (stamped && directory == quietDirectory_ && stamp == quietDirectoryStamp_) return false;
  quietDirectory_.clear();
  if (LogBeingReplaced(table)) return true;
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  if (stamped && now - std::max(stamp.ModifiedNs, stamp.ChangedNs) >= kSettleTimeNs) {
    quietDirectory_ = directory;
    quietDirectoryStamp_ = stamp;
  }
  return false;
}

void LogReader::Close() {
  batch_.Clear();
  scanTexts_ = false;
  aheadTexts_.Clear();
  // Nothing was written through these handles: dropping them closes the files.
  memo_.reset();
  table_.reset();
  inUse_.Release();
  version_ = LogVersion{};
}

int32_t LogReader::RecordCount() const { return DbfRecordCount(table_.get()); }

void ScannedEntry::CopyTo(LogEntry& entry) const {
  entry.Number = number_;
  for (std::size_t i = 0; i < entry.Fields.size(); ++i) entry.Fields[i] = At(i);
  entry.MemoBlock = MemoBlock();
}

uint16_t LogReader::ReadRecord(int32_t n, bool& live) {
  live = false;
  if (!table_) return status_ = kTableNotOpen;
  int16_t deleted = 0;
  uint16_t s = 0;
  {
    LogLockHold hold(nullptr, table_.get());
    s = hold.Status();
    if (s == 0) s = DbfReadRecord(table_.get(), n, record_, deleted);
  }
  if (s != 0) return status_ = s;
  live = deleted == 0;
  return 0;
}

uint16_t LogReader::ReadEntry(int32_t n, LogEntry& entry, bool& live) {
  const uint16_t s = ReadRecord(n, live);
  if (s == 0) ScannedEntry(n, record_, places_).CopyTo(entry);
  return s;
}

uint16_t LogReader::ReadText(const LogEntry& entry, std::string_view& text) {
  text = {};
  std::span<const char> buffer;
  const uint16_t s = ReadTextBuffer(entry.MemoBlock, buffer);
  if (s == 0 && !buffer.empty()) {
    text = std::string_view(buffer.data(), MemoTextLength(buffer, buffer.size()));
  }
  return s;
}

size_t LogReader::TextLimit() const {
  const auto most = static_cast<size_t>(std::max<int32_t>(MemoMaxLength, 0));
  return std::min(memoBuffer_.size(), most);
}

// The memo file is read through a mapping of it, and every page of it that a read
// touched counts as this process's memory until the mapping goes. A scan of every text
// would so count the whole file; opening the file again drops the mapping. It is done
// while no lock is held (a lock goes with the file), between reads; the in-use lock
// keeps the file the same one.
uint16_t LogReader::MakeMappingRoom(int texts) {
  textsSinceOpen_ += texts;
  if (textsSinceOpen_ <= kTextsPerMapping) return 0;
  const uint16_t s = DbtReopen(memo_.get());
  if (s != 0) return status_ = s;
  textsSinceOpen_ = texts;
  return 0;
}

uint16_t LogReader::ReadTextBuffer(std::string_view memoBlock, std::span<const char>& buffer) {
  buffer = {};
  if (!memo_) return status_ = kMemoNotOpen;
  if (NoText(memoBlock)) return 0;
  // As DbtReadMemo would read it into memoBuffer_, and where it lies.
  if ((scanTexts_ && batch_.ViewText(memoBlock, memoBuffer_.size(), buffer)) ||
      aheadTexts_.View(memoBlock, memoBuffer_.size(), buffer)) {
    return 0;
  }
  uint16_t s = MakeMappingRoom(1);
  if (s != 0) return s;
  {
    LogLockHold hold(memo_.get(), nullptr);
    s = hold.Status();
    if (s == 0) s = DbtReadMemo(memo_.get(), memoBuffer_, memoBlock);
  }
  if (s != 0) return status_ = s;
  buffer = memoBuffer_;
  return 0;
}

void LogReader::ReadAheadTexts(std::span<const LogEntry> entries) {
  aheadTexts_.Clear();
  if (!memo_ || MakeMappingRoom(static_cast<int>(entries.size())) != 0) return;
  std::vector<int32_t> blocks;
  for (const LogEntry& entry : entries) {
    int32_t block = 0;
    if (ParseMemoBlockText(entry.MemoBlock, block)) blocks.push_back(block);
  }
  if (blocks.empty()) return;
  LogLockHold hold(memo_.get(), nullptr);
  if (hold.Status() == 0) (void)aheadTexts_.Read(memo_.get(), std::move(blocks), TextLimit());
}

uint16_t LogReader::ReadScanBatch(int32_t from, int32_t last) {
  batch_.Clear();
  int32_t low = 0;
  int32_t high = 0;
  if (!batch_.Plan(from, last, RecordCount(), low, high)) return 0;
  if (scanTexts_) {
    const uint16_t s = MakeMappingRoom(high - low + 1);
    if (s != 0) return s;
  }
  // A refused lock leaves the batch empty: the record's own read meets the lock again
  // and says why.
  LogLockHold hold(scanTexts_ ? memo_.get() : nullptr, table_.get());
  if (hold.Status() != 0) return 0;
  const ScanBatch::Texts texts{
      .Memo = memo_.get(),
      .Offset = places_.Offsets[kMemoPlace],
      .Width = places_.Widths[kMemoPlace],
      .DeletedToo = false,  // no deleted entry is shown or searched
      .Limit = TextLimit(),
  };
  (void)batch_.Read(table_.get(), low, high, from, scanTexts_ ? &texts : nullptr);
  return 0;
}

uint16_t LogReader::ScanRecords(int32_t first, int32_t last, bool texts, const Visitor& visit) {
  const int32_t count = RecordCount();
  first = std::clamp(first, 1, std::max(count, 1));
  last = std::clamp(last, 1, std::max(count, 1));
  if (count == 0) return 0;
  aheadTexts_.Clear();
  batch_.Restart();
  scanTexts_ = texts && memo_ != nullptr;
  const int32_t step = first <= last ? 1 : -1;
  uint16_t s = 0;
  for (int32_t n = first;; n += step) {
    if (!batch_.Holds(n)) s = ReadScanBatch(n, last);
    bool live = false;
    std::span<const char> record;
    if (s == 0 && batch_.Holds(n)) {
      record = batch_.Image(n);
      live = record[0] == kRecordActive;
    } else if (s == 0) {
      s = ReadRecord(n, live);
      record = record_;
    }
    if (s != 0 || (live && !visit(ScannedEntry(n, record, places_))) || n == last) break;
  }
  batch_.Clear();
  scanTexts_ = false;
  return s;
}

}  // namespace ravlet
