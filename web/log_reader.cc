// The web view's reads of the log (see log_reader.h).
#include "web/log_reader.h"

#include <algorithm>

#include "storage/dbt_memo.h"
#include "storage/status.h"

namespace ravlet {

namespace {

// The fields a LogEntry holds are the log's first ones (FN01..FN08, the record number
// first); the owner key after them is not read.
constexpr std::size_t kEntryFields = std::tuple_size_v<decltype(LogEntry::Fields)>;
static_assert(kLogFields.front().Name == kNumberFieldName && kEntryFields < kMemoFieldIndex);

// A MEMOFLD that names no text: blanks only, as other dBase tools leave it.
bool NoText(std::string_view blockText) {
  return blockText.find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace

LogReader::Outcome LogReader::Open(const LogFiles& files, Need need) {
  if (IsOpen()) return Outcome::Open;
  uint16_t s = 0;
  if (!log_.Held()) {
    LogSession::Refusal refusal = LogSession::Refusal::None;
    s = log_.Hold(files, refusal);
    if (refusal != LogSession::Refusal::None) {
      Close();
      status_ = kLockRefused;
      return Outcome::PackUnderWay;
    }
    // While the in-use lock is held no pack replaces the files: the names lead to the
    // files that are opened below.
    FileSystem& fs = CurrentFileSystem();
    if (s == 0) s = fs.StampOf(files.Table, version_.Table);
    if (s == 0) s = fs.StampOf(files.Memo, version_.Memo);
  }
  if (s == 0 && need == Need::Records) {
    s = log_.OpenFiles();
    if (s == 0) s = log_.Table()->Handle->Stamp(version_.Table);
    if (s == 0) s = log_.Memo()->Handle->Stamp(version_.Memo);
  }
  if (s == 0 && need == Need::Records) {
    record_.assign(log_.Table()->RecordLength, ' ');
    aheadTexts_.Clear();
    memoBuffer_.assign(kLogTextSize, 0);
  }
  status_ = s;
  if (s != 0) {
    Close();
    status_ = s;
    return Outcome::Failed;
  }
  return Outcome::Open;
}

void LogReader::Close() {
  aheadTexts_.Clear();
  // Nothing was written through these handles: dropping them closes the files.
  log_.Drop();
  version_ = LogVersion{};
}

int32_t LogReader::RecordCount() const { return log_.RecordCount(); }

void ScannedEntry::CopyTo(LogEntry& entry) const {
  entry.Number = Number();
  for (std::size_t i = 0; i < entry.Fields.size(); ++i) entry.Fields[i] = Field(i);
  entry.MemoBlock = MemoBlock();
}

uint16_t LogReader::ReadRecord(int32_t n, bool& live) {
  live = false;
  if (!log_.IsOpen()) return status_ = kTableNotOpen;
  bool deleted = false;
  const uint16_t s = log_.ReadRecord(n, record_, deleted);
  if (s != 0) return status_ = s;
  live = !deleted;
  return 0;
}

uint16_t LogReader::ReadEntry(int32_t n, LogEntry& entry, bool& live) {
  const uint16_t s = ReadRecord(n, live);
  if (s == 0) ScannedEntry(LogRecordView(n, record_, log_.Places())).CopyTo(entry);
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

uint16_t LogReader::ReadTextBuffer(std::string_view memoBlock, std::span<const char>& buffer) {
  buffer = {};
  if (!log_.Memo()) return status_ = kMemoNotOpen;
  if (NoText(memoBlock)) return 0;
  // As DbtReadMemo would read it into memoBuffer_, and where it lies.
  if (log_.ViewScannedText(memoBlock, memoBuffer_.size(), buffer) ||
      aheadTexts_.View(memoBlock, memoBuffer_.size(), buffer)) {
    return 0;
  }
  const uint16_t s = log_.ReadText(memoBlock, memoBuffer_);
  if (s != 0) return status_ = s;
  buffer = memoBuffer_;
  return 0;
}

void LogReader::ReadAheadTexts(std::span<const LogEntry> entries) {
  aheadTexts_.Clear();
  if (!log_.Memo() || log_.MakeMappingRoom(static_cast<int>(entries.size())) != 0) return;
  std::vector<int32_t> blocks;
  for (const LogEntry& entry : entries) {
    int32_t block = 0;
    if (ParseMemoBlockText(entry.MemoBlock, block)) blocks.push_back(block);
  }
  if (blocks.empty()) return;
  LogSession::LockHold hold(log_, LogSession::Locks::Memo);
  if (hold.Status() == 0) {
    (void)aheadTexts_.Read(log_.Memo(), std::move(blocks),
                           std::min(memoBuffer_.size(), kLogTextSize));
  }
}

uint16_t LogReader::ScanRecords(int32_t first, int32_t last, bool texts, const Visitor& visit) {
  const int32_t count = RecordCount();
  first = std::clamp(first, 1, std::max(count, 1));
  last = std::clamp(last, 1, std::max(count, 1));
  if (count == 0) return 0;
  aheadTexts_.Clear();
  // No deleted entry is shown or searched: the batches read the texts of live ones.
  log_.StartScan(first, last, texts && log_.Memo() != nullptr);
  const int32_t step = first <= last ? 1 : -1;
  uint16_t s = 0;
  for (int32_t n = first;; n += step) {
    std::span<const char> record;
    bool live = false;
    if (const char* image = log_.ScannedRecord(n)) {
      record = {image, log_.Table()->RecordLength};
      live = record[0] == kRecordActive;
    } else if (log_.ScanStatus() != 0) {
      break;  // a pack wants the log, or has replaced it
    } else {
      // What no batch could read is read the usual way, which says why.
      s = ReadRecord(n, live);
      record = record_;
    }
    if (s != 0 || (live && !visit(ScannedEntry(LogRecordView(n, record, log_.Places())))) ||
        n == last) {
      break;
    }
  }
  const uint16_t finished = log_.FinishScan();
  if (s == 0) s = finished;
  if (s != 0) status_ = s;
  return s;
}

}  // namespace ravlet
