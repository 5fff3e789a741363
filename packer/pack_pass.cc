// The packer's pass over the log: see pack_pass.h for the files it writes.
//
// Records are read in large pieces straight from the table file, memos through a
// window over the old memo file, and both new files are written through large
// sequential buffers (memo_streams.h, sequential_writer.h). Field access still goes
// through the engine (DbfGetField, DbfPutField), so MEMOFLD is found by name as
// everywhere else.
#include "packer/pack_pass.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "packer/memo_streams.h"
#include "packer/pack_screen.h"
#include "storage/error_messages.h"
#include "packer/sequential_writer.h"
#include "storage/coding.h"
#include "storage/dbt_memo.h"
#include "storage/field_table.h"
#include "storage/log_format.h"
#include "storage/status.h"

namespace ravlet {

namespace {


constexpr size_t kRecordReadBytes = size_t{1} << 18;

// Shows the error box with `status` and `message`.
void Fail(PackScreen& screen, uint16_t status, std::string_view message) {
  screen.ShowDbError(status, message);
}

// One pass over an open table and memo file, step by step. Each step that fails shows
// its own error box and returns its status; the pass then stops.
class LivePass {
 public:
  LivePass(DbfTable& table, File& oldMemo, File& newTable, File& newMemo, PackScreen& screen)
      : table_(table),
        oldTable_(*table.Handle),
        newTable_(newTable),
        screen_(screen),
        tableOut_(newTable, 0),
        memos_(oldMemo),
        memoOut_(newMemo),
        count_(DbfRecordCount(&table)),
        headerLength_(table.HeaderLength),
        recordLength_(table.RecordLength),
        work_(static_cast<size_t>(table.RecordLength)) {}

  uint16_t Run() {
    uint16_t status = CopyHeaderRegion();
    if (status == kOk) status = StartMemos();
    if (status == kOk) status = CopyRecords();
    if (status == kOk) status = FinishTable();
    if (status == kOk) status = FinishMemos();
    return status;
  }

 private:
  // The header copy (its count set at the end) and the field descriptors.
  uint16_t CopyHeaderRegion() {
    uint16_t status = tableOut_.Append(std::string_view(table_.Header.data(), table_.Header.size()));
    if (status != kOk) return Failed(status, kPackRecordWriteMessage);
    std::vector<char> descriptors(static_cast<size_t>(headerLength_ - kDbfHeaderSize));
    size_t got = 0;
    status = oldTable_.ReadAt(kDbfHeaderSize, descriptors, got);
    if (status == kOk && got < descriptors.size()) status = kReadPastEnd;
    if (status != kOk) return Failed(status, kFetchFailedMessage);
    status = tableOut_.Append(std::string_view(descriptors.data(), descriptors.size()));
    if (status != kOk) return Failed(status, kPackRecordWriteMessage);
    return kOk;
  }

  uint16_t StartMemos() {
    uint16_t status = memos_.Start();
    return status == kOk ? kOk : Failed(status, kMemoReadFailedMessage);
  }

  // Every record, piece by piece: the records that came whole are dealt with before a
  // read failure in their piece is reported.
  uint16_t CopyRecords() {
    const int64_t perPiece =
        std::max<int64_t>(1, static_cast<int64_t>(kRecordReadBytes) / recordLength_);
    piece_.resize(static_cast<size_t>(perPiece * recordLength_));
    for (int64_t first = 1; first <= count_; first += perPiece) {
      int64_t whole = 0;
      const uint16_t read = ReadPiece(first, std::min<int64_t>(perPiece, count_ - first + 1), whole);
      for (int64_t i = 0; i < whole; ++i) {
        if (screen_.StopRequested()) return kStopped;
        std::span<const char> raw(piece_.data() + i * recordLength_,
                                  static_cast<size_t>(recordLength_));
        uint16_t status = TakeRecord(raw);
        if (status != kOk) return status;
      }
      if (read != kOk) return Failed(read, kFetchFailedMessage);
    }
    return kOk;
  }

  // Reads `count` records from record `first` into the piece buffer; `whole` receives
  // how many came whole. When the piece cannot be read at once, its records are read
  // one by one up to the first that cannot be.
  uint16_t ReadPiece(int64_t first, int64_t count, int64_t& whole) {
    const int64_t at = headerLength_ + (first - 1) * recordLength_;
    size_t got = 0;
    uint16_t status = oldTable_.ReadAt(
        at, std::span<char>(piece_.data(), static_cast<size_t>(count * recordLength_)), got);
    if (status != kOk) {
      got = 0;
      for (int64_t i = 0; i < count; ++i) {
        size_t one = 0;
        status = oldTable_.ReadAt(
            at + i * recordLength_,
            std::span<char>(piece_.data() + i * recordLength_, static_cast<size_t>(recordLength_)),
            one);
        got += one;
        if (status != kOk || one < static_cast<size_t>(recordLength_)) break;
      }
    }
    whole = static_cast<int64_t>(got) / recordLength_;
    if (status == kOk && whole < count) status = kReadPastEnd;
    return status;
  }

  // Record `n`: a kept one is copied, a removed one left out. Either way it gets its dot.
  uint16_t TakeRecord(std::span<const char> raw) {
    if (raw[0] != kRecordDeleted) {
      uint16_t status = CopyKeptRecord(raw);
      if (status != kOk) return status;
    }
    screen_.RecordDone();
    return kOk;
  }

  // A kept record: its memo appended to the new memo file, MEMOFLD set to the new
  // block, and the record appended to the new table.
  uint16_t CopyKeptRecord(std::span<const char> raw) {
    ++kept_;
    screen_.RecordRead(kept_);
    std::copy(raw.begin(), raw.end(), work_.begin());
    std::string_view text;
    bool noText = false;
    uint16_t status = ReadOldMemo(text, noText);
    if (status != kOk) return status;
    if (!noText) {
      status = memoOut_.Append(text, newBlockText_);
      if (status != kOk) return Failed(status, kPackMemoAppendMessage);
      char type = ' ';
      status = DbfPutField(&table_, kMemoFieldName, type, work_, newBlockText_);
      if (status == kOk) status = CheckBlockReadsBack();
      if (status != kOk) return Failed(status, kPackFieldPutMessage);
    }
    status = tableOut_.Append(std::string_view(work_.data(), work_.size()));
    if (status != kOk) return Failed(status, kPackRecordWriteMessage);
    return kOk;
  }

  // Whether the MEMOFLD just put into the work buffer reads back as the block the memo
  // went to. A table whose field cannot hold the number would tie the record to another
  // text, or to none, once the old memo file is gone: such a pass is not finished.
  uint16_t CheckBlockReadsBack() {
    char type = ' ';
    std::string stored;
    int32_t written = 0;
    int32_t read = -1;
    uint16_t status = DbfGetField(&table_, kMemoFieldName, type, work_, stored);
    if (status != kOk) return status;
    if (!ParseMemoBlockText(newBlockText_, written) || !ParseMemoBlockText(stored, read) ||
        read != written) {
      return kNotDbaseFile;
    }
    return kOk;
  }

  // The old memo of the record in the work buffer. A blank MEMOFLD is how dBase tools
  // say "no text": `noText` is set, and the record keeps it blank, with no box. A
  // MEMOFLD that cannot be got, or that names no memo, has no text to lose: the box,
  // and an empty text. A memo that is there but cannot be read (an I/O error) would be
  // lost for good once the old memo file is gone, so its status ends the pass and the
  // log stays as it is.
  uint16_t ReadOldMemo(std::string_view& text, bool& noText) {
    text = {};
    noText = false;
    char type = ' ';
    const uint16_t gotField = DbfGetField(&table_, kMemoFieldName, type, work_, blockText_);
    if (gotField != kOk) {
      Fail(screen_, gotField, kGetFailedMessage);
      return kOk;
    }
    if (blockText_.find_first_not_of(' ') == std::string::npos) {
      noText = true;
      return kOk;
    }
    const uint16_t read = memos_.Read(blockText_, text);
    if (read == kOk) return kOk;
    text = {};
    Fail(screen_, read, kMemoReadFailedMessage);
    return read == kNoSuchName ? kOk : read;
  }

  // The end mark after the last kept record, then the header with their count.
  uint16_t FinishTable() {
    uint16_t status = tableOut_.Append(std::string_view(&kTextEndMark, 1));
    if (status == kOk) status = tableOut_.Flush();
    if (status == kOk) {
      std::array<char, kDbfHeaderSize> header = table_.Header;
      EncodeFixed32(header.data() + kDbfRecordCountOffset, static_cast<uint32_t>(kept_));
      status = newTable_.WriteAt(0, header);
    }
    if (status != kOk) return Failed(status, kPackRecordWriteMessage);
    return kOk;
  }

  uint16_t FinishMemos() {
    uint16_t status = memoOut_.Finish();
    return status == kOk ? kOk : Failed(status, kPackMemoAppendMessage);
  }

  // Shows the box for a step that failed and returns its status.
  uint16_t Failed(uint16_t status, std::string_view message) {
    Fail(screen_, status, message);
    return status;
  }

  DbfTable& table_;
  File& oldTable_;
  File& newTable_;
  PackScreen& screen_;
  SequentialWriter tableOut_;
  MemoReader memos_;
  MemoWriter memoOut_;
  const int32_t count_;
  const int64_t headerLength_;
  const int64_t recordLength_;
  std::vector<char> piece_;       // records as read from the old table
  std::vector<char> work_;        // the kept record being copied
  int32_t kept_ = 0;
  std::string blockText_;
  std::string newBlockText_;
};

}  // namespace

uint16_t CopyLiveRecords(DbfTable* table, DbtMemo* memo, File& newTable, File& newMemo,
                         PackScreen& screen) {
  if (table == nullptr || table->OpenMark != kOpenMark || !table->Handle) {
    Fail(screen, kTableNotOpen, kFetchFailedMessage);
    return kTableNotOpen;
  }
  if (memo == nullptr || memo->OpenMark != kOpenMark || !memo->Handle) {
    Fail(screen, kMemoNotOpen, kMemoReadFailedMessage);
    return kMemoNotOpen;
  }
  return LivePass(*table, *memo->Handle, newTable, newMemo, screen).Run();
}

}  // namespace ravlet
