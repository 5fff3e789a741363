// The log checker (see log_check.h). The files are taken apart byte by byte here, not
// through the storage engine: the engine refuses a damaged header as a whole, and the
// checker has to say what is wrong with it. The layout it checks against is the
// engine's own (storage/dbf_table.h, storage/dbt_memo.h, storage/log_format.h).
//
// Both files are read through byte sources (byte_source.h) whose window moves along
// them: the table front to back, the memo file where each text lies, mostly front to
// back too. The block range of every text goes to a sorter in bounded memory
// (external_sort.h); the shared-block check then reads them back in block order. The
// next-free check needs only the text that reaches furthest, and the number check only
// the record before, both kept as the records go by.
//
// One damage gives one line where the records cannot be read apart from it: a header
// length that puts the records in the wrong place, or a memo file without its header,
// is named once and the records (or texts) it hides are not listed one by one.
#include "logcheck/log_check.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "logcheck/byte_source.h"
#include "logcheck/external_sort.h"
#include "os/file_io.h"
#include "storage/coding.h"
#include "storage/dbf_table.h"
#include "storage/dbt_memo.h"
#include "storage/field_table.h"
#include "storage/log_format.h"
#include "storage/log_pair.h"

namespace ravlet {
namespace {

// printf into a std::string.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char line[320];
  std::snprintf(line, sizeof line, format, args...);
  return line;
}

// A field value as it may be shown on one line: bytes outside printable ASCII as \xNN.
std::string Shown(std::string_view value) {
  std::string out;
  for (unsigned char c : value) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += Format("\\x%02X", c);
    }
  }
  return out;
}

// The entry number that FN01 `text` holds when it is written exactly as an append
// writes one (RecordNumberText: five digits, or past 99,999 a capital letter and four
// base-36 digits); none for anything else.
std::optional<int32_t> EntryNumberOf(std::string_view text) {
  int32_t number = 0;
  if (!RecordNumberFromText(text, number)) return std::nullopt;
  return number;
}

// The text of one record in the memo file: the blocks its bytes fill.
struct TextPlace {
  int32_t Record;
  int32_t First;  // block
  int64_t Last;   // block of its last byte (the end mark when there is one)
};

// Block order; texts that start in one block in record order.
struct BlockOrder {
  bool operator()(const TextPlace& a, const TextPlace& b) const {
    return a.First != b.First ? a.First < b.First : a.Record < b.Record;
  }
};

using PlaceSorter = ExternalSorter<TextPlace, BlockOrder>;

// ---------------------------------------------------------------------------------
// The checks.

// Where a field of the log lies in a record of the checked table.
struct FieldPlace {
  size_t Offset = 0;
  size_t Length = 0;
};

class Checker {
 public:
  Checker(ByteSource& table, ByteSource& memo, const LogCheckOptions& options,
          const FaultSink& sink, bool bounded)
      : table_(table),
        memo_(memo),
        options_(options),
        sink_(sink),
        places_(bounded ? static_cast<size_t>(std::max<int64_t>(options.TextsInMemory, 1)) : 0,
                static_cast<size_t>(std::max<int64_t>(options.RunsPerMerge, 2))) {}

  // Runs every check. Returns 0 or the errno that stopped it; `FailedSource()` then says
  // which file it came from.
  int Run(LogCheckResult& result) {
    result_ = &result;
    if (CheckMemoHeader() && CheckTableHeader()) {
      // Records are read only through the log's own layout; in a table of another
      // layout the door finds no record either.
      bool layout = false;
      if (CheckFields(layout)) CheckRecords(layout);
    }
    if (error_ == 0) CheckSharedBlocks();
    if (error_ == 0) CheckNextFree();
    return error_;
  }

  enum class FailedFile { Table, Memo, Scratch };
  FailedFile FailedSource() const { return failedFile_; }
  static std::string ScratchName() { return ScratchFile::ScratchDirectory(); }

 private:
  void Fault(const std::string& line) {
    ++result_->FaultCount;
    sink_(line);
  }

  // A failed read or write: remembered, and every check after it is skipped.
  bool Failed(int error, FailedFile file) {
    if (error == 0) return false;
    error_ = error;
    failedFile_ = file;
    return true;
  }

  bool ViewTable(int64_t offset, size_t length, std::string_view& out) {
    return !Failed(table_.View(offset, length, out), FailedFile::Table);
  }
  bool ViewMemo(int64_t offset, size_t length, std::string_view& out) {
    return !Failed(memo_.View(offset, length, out), FailedFile::Memo);
  }

  // The memo header: 512 bytes, the next free block in the first four. False when a
  // read failed.
  bool CheckMemoHeader() {
    if (memo_.Size() < kMemoBlockSize) {
      Fault(Format("memo: header cut short: the file holds %lld bytes, a header needs %d",
                   static_cast<long long>(memo_.Size()), kMemoBlockSize));
      memoHolds_ = false;  // no text can be in it: not listed record by record
      return true;
    }
    std::string_view header;
    if (!ViewMemo(0, kMemoBlockSize, header)) return false;
    if (header.size() < kMemoNextFreeOffset + sizeof(uint32_t)) return true;  // cut as it was read
    nextFree_ = static_cast<int32_t>(DecodeFixed32(header.data() + kMemoNextFreeOffset));
    if (*nextFree_ < 1) {
      Fault(Format("memo: next free block %d lies in the header", *nextFree_));
    } else if (MemoBlockOffset(*nextFree_) > memo_.Size() + kMemoBlockSize) {
      // More than a block past the end: an append refuses to write there, so the door
      // could add no text.
      Fault(Format("memo: next free block %d lies past the end of the file (%lld bytes)",
                   *nextFree_, static_cast<long long>(memo_.Size())));
    }
    return true;
  }

  // The fixed header. False when it does not hold together well enough to find
  // records, or cannot be read.
  bool CheckTableHeader() {
    if (table_.Size() < kDbfHeaderSize) {
      Fault(Format("table: header cut short: the file holds %lld bytes, a header needs %d",
                   static_cast<long long>(table_.Size()), kDbfHeaderSize));
      return false;
    }
    std::string_view header;
    if (!ViewTable(0, kDbfHeaderSize, header) || header.size() < kDbfHeaderSize) return false;
    const uint8_t version = static_cast<uint8_t>(header[kDbfVersionOffset]);
    if ((version & 0x07) != 3) {
      Fault(Format("table: version byte 0x%02X is not a dBase III table's", version));
      return false;
    }
    headerLength_ = DecodeFixed16(header.data() + kDbfHeaderLengthOffset);
    recordLength_ = DecodeFixed16(header.data() + kDbfRecordLengthOffset);
    count_ = static_cast<int32_t>(DecodeFixed32(header.data() + kDbfRecordCountOffset));
    const long long size = static_cast<long long>(table_.Size());
    bool usable = true;
    if (headerLength_ < static_cast<size_t>(kDbfHeaderSize + 1)) {
      Fault(Format("table: header length %zu leaves no room for fields", headerLength_));
      usable = false;
    } else if (static_cast<int64_t>(headerLength_) > table_.Size()) {
      Fault(Format("table: header length %zu lies past the end of the file (%lld bytes)",
                   headerLength_, size));
      usable = false;
    }
    if (recordLength_ != kLogRecordLength) {
      Fault(Format("table: record length %zu, a log record is %zu", recordLength_,
                   kLogRecordLength));
      if (recordLength_ == 0) usable = false;
    }
    if (count_ < 0) {
      Fault(Format("table: record count %d is negative", count_));
      usable = false;
    }
    return usable;
  }

  // The field descriptors: the ten fields of the log, once each, with their widths.
  // `layout` is set when the table has the log's layout. False when a read failed.
  bool CheckFields(bool& layout) {
    const int64_t faults_before = result_->FaultCount;
    std::string_view descriptors;
    if (!ViewTable(kDbfHeaderSize, headerLength_ - kDbfHeaderSize, descriptors)) return false;
    std::vector<std::string> names;
    size_t offset = 1;  // after the deletion mark
    size_t at = 0;
    for (; at + kDbfDescriptorSize <= descriptors.size(); at += kDbfDescriptorSize) {
      if (descriptors[at] == kDescriptorEnd) break;
      const std::string_view entry = descriptors.substr(at, kDbfDescriptorSize);
      std::string name(entry.substr(0, strnlen(entry.data(), kFieldNameLength)));
      const size_t length = static_cast<uint8_t>(entry[kDescriptorLengthOffset]);
      const auto field = std::find_if(kLogFields.begin(), kLogFields.end(),
                                      [&](const auto& f) { return f.Name == name; });
      if (std::find(names.begin(), names.end(), name) != names.end()) {
        Fault(Format("table: field %s appears twice", Shown(name).c_str()));
      } else if (field == kLogFields.end()) {
        Fault(Format("table: field %s is not a field of the log", Shown(name).c_str()));
      } else if (length != field->Length) {
        Fault(Format("table: field %s is %zu characters wide, not %d", name.c_str(), length,
                     static_cast<int>(field->Length)));
      } else {
        const FieldPlace place{offset, length};
        if (name == kNumberFieldName) fn01_ = place;
        if (name == kMemoFieldName) memofld_ = place;
      }
      names.push_back(name);
      offset += length;
    }
    if (at < descriptors.size() && descriptors[at] == kDescriptorEnd) {
      descriptorsEnd_ = kDbfHeaderSize + at + 1;
    }
    for (const auto& field : kLogFields) {
      if (std::find(names.begin(), names.end(), field.Name) == names.end()) {
        Fault(Format("table: field %s is missing", std::string(field.Name).c_str()));
      }
    }
    if (offset > recordLength_) {
      Fault(Format("table: the fields need %zu bytes of a record of %zu", offset,
                   recordLength_));
    }
    layout = result_->FaultCount == faults_before && recordLength_ == kLogRecordLength;
    return true;
  }

  // The count against the file, the end mark, and, in a table of the log's layout,
  // each record inside the file.
  void CheckRecords(bool layout) {
    // A header length other than the end of the descriptors is not wrong in itself (a
    // table may hold more header bytes), but when the records only line up from the
    // descriptors' end, the header length is what is broken; every record read from it
    // would be a fault of its own.
    if (descriptorsEnd_ && *descriptorsEnd_ != headerLength_) {
      bool fromHeader = false;
      bool fromDescriptors = false;
      if (!LinesUp(headerLength_, fromHeader) || !LinesUp(*descriptorsEnd_, fromDescriptors)) {
        return;
      }
      if (!fromHeader && fromDescriptors) {
        Fault(Format("table: header length %zu is wrong: the records lie after the field "
                     "descriptors, at byte %zu", headerLength_, *descriptorsEnd_));
        return;
      }
    }
    const int64_t room = table_.Size() - static_cast<int64_t>(headerLength_);
    const int64_t in_file = room / static_cast<int64_t>(recordLength_);
    const int64_t checked = std::min<int64_t>(count_, in_file);
    if (count_ > in_file) {
      Fault(Format("table: header counts %d records, the file holds %lld", count_,
                   static_cast<long long>(in_file)));
    } else {
      bool follows = false;
      if (!EndMarkFollows(follows)) return;
      if (!follows) Fault(Format("table: no end mark (0x1A) after record %d", count_));
    }
    if (!layout) return;
    for (int64_t n = 1; n <= checked; ++n) {
      std::string_view record;
      if (!ViewTable(RecordAt(n), recordLength_, record)) return;
      if (record.size() < recordLength_) break;  // the file was cut while it was read
      if (!CheckRecord(n, record)) return;
      ++result_->Records;
    }
  }

  // Where record n begins, with the records from `start` (the header length unless
  // said otherwise).
  int64_t RecordAt(int64_t n, size_t start) const {
    return static_cast<int64_t>(start) + (n - 1) * static_cast<int64_t>(recordLength_);
  }
  int64_t RecordAt(int64_t n) const { return RecordAt(n, headerLength_); }

  // Whether the records line up when they begin at `start`: all counted records inside
  // the file, the first and the last starting with a deletion mark, and an end mark
  // after them. False when a read failed.
  bool LinesUp(size_t start, bool& lines) {
    lines = false;
    if (RecordAt(int64_t{count_} + 1, start) > table_.Size()) return true;
    for (const int64_t n : {int64_t{1}, int64_t{count_}}) {
      if (n < 1 || n > count_) continue;  // an empty table: no record to look at
      std::string_view mark;
      if (!ViewTable(RecordAt(n, start), 1, mark)) return false;
      if (mark.empty() || (mark[0] != kRecordActive && mark[0] != kRecordDeleted)) return true;
    }
    return EndMarkFollows(start, lines);
  }

  // Whether an end mark follows the last record, straight after it or after whole
  // records beyond the count (removing the last record lowers the count and leaves its
  // bytes). False when a read failed.
  bool EndMarkFollows(bool& follows) { return EndMarkFollows(headerLength_, follows); }
  bool EndMarkFollows(size_t start, bool& follows) {
    follows = false;
    for (int64_t at = RecordAt(int64_t{count_} + 1, start); at < table_.Size();
         at += static_cast<int64_t>(recordLength_)) {
      std::string_view byte;
      if (!ViewTable(at, 1, byte)) return false;
      if (!byte.empty() && byte[0] == kTextEndMark) {
        follows = true;
        break;
      }
    }
    return true;
  }

  // False when a read failed.
  bool CheckRecord(int64_t n, std::string_view record) {
    const char mark = record[0];
    if (mark == kRecordDeleted) {
      ++result_->Deleted;
    } else if (mark != kRecordActive) {
      Fault(Format("record %lld: deletion mark 0x%02X is neither a blank nor '*'",
                   static_cast<long long>(n), static_cast<uint8_t>(mark)));
    }
    if (options_.CheckNumbers) CheckNumber(n, record.substr(fn01_.Offset, fn01_.Length));
    return CheckText(n, record.substr(memofld_.Offset, memofld_.Length));
  }

  // FN01: an entry number as an append writes it, above the one of the record before
  // (so no number is held twice). Each record is compared with the one before only: a
  // single wrong number gives a line or two, not one for every record after it.
  void CheckNumber(int64_t n, std::string_view text) {
    const long long record = static_cast<long long>(n);
    const std::optional<int32_t> number = EntryNumberOf(text);
    if (!number) {
      Fault(Format("record %lld: FN01 \"%s\" is not an entry number", record,
                   Shown(text).c_str()));
    } else if (previousNumber_ && *number <= *previousNumber_) {
      const std::string before = RecordNumberText(*previousNumber_);
      if (*number == *previousNumber_) {
        Fault(Format("record %lld: FN01 %s repeats record %lld's", record, before.c_str(),
                     record - 1));
      } else {
        Fault(Format("record %lld: FN01 %s is below record %lld's %s; numbers grow along "
                     "the file", record, std::string(text).c_str(), record - 1,
                     before.c_str()));
      }
    }
    previousNumber_ = number;
  }

  // MEMOFLD and the text it names. False when a read or a scratch write failed.
  bool CheckText(int64_t n, std::string_view field) {
    if (field.find_first_not_of(' ') == std::string_view::npos) return true;  // no text
    ++result_->Texts;
    const long long record = static_cast<long long>(n);
    int32_t block = 0;
    if (!ParseMemoBlockText(field, block)) {
      Fault(Format("record %lld: MEMOFLD \"%s\" is not a block number", record,
                   Shown(field).c_str()));
      return true;
    }
    if (block < 1) {
      Fault(Format("record %lld: MEMOFLD names block %d, the memo file's header", record, block));
      return true;
    }
    if (!memoHolds_) return true;
    const int64_t start = MemoBlockOffset(block);
    if (start >= memo_.Size()) {
      Fault(Format("record %lld: MEMOFLD names block %d, past the end of the memo file "
                   "(%lld bytes)", record, block, static_cast<long long>(memo_.Size())));
      return true;
    }
    // The door reads at most the largest memo from the block.
    std::string_view window;
    if (!ViewMemo(start, kLogTextSize, window)) return false;
    const size_t end_mark = window.find(kTextEndMark);
    const size_t nul = window.find('\0');
    size_t bytes = end_mark == std::string_view::npos ? window.size() : end_mark + 1;
    if (end_mark == std::string_view::npos || nul < end_mark) {
      const char* why = nul < end_mark                   ? "a NUL byte comes first"
                        : window.size() == kLogTextSize ? "none within the largest memo"
                                                         : "the file ends first";
      Fault(Format("record %lld: text at block %d has no end mark (%s)", record, block, why));
      if (nul < end_mark) bytes = std::max<size_t>(nul, 1);
    }
    const TextPlace place{static_cast<int32_t>(n), block,
                          block + MemoBlocksFilled(static_cast<int64_t>(bytes)) - 1};
    // The text reaching furthest, for the next-free check: the first of them in
    // record order.
    if (!furthest_ || place.Last > furthest_->Last) furthest_ = place;
    return !Failed(places_.Add(place), FailedFile::Scratch);
  }

  // No block holds bytes of two records' texts.
  void CheckSharedBlocks() {
    std::optional<TextPlace> reach;  // the text reaching furthest so far
    const int error = places_.VisitInOrder([&](const TextPlace& t) {
      if (reach && t.First <= reach->Last) {
        Fault(Format("record %lld: text at blocks %lld-%lld shares block %lld with record %lld's",
                     static_cast<long long>(t.Record), static_cast<long long>(t.First),
                     static_cast<long long>(t.Last), static_cast<long long>(t.First),
                     static_cast<long long>(reach->Record)));
      }
      if (!reach || t.Last > reach->Last) reach = t;
    });
    Failed(error, FailedFile::Scratch);
  }

  // The next append must land after every text.
  void CheckNextFree() {
    if (!nextFree_ || *nextFree_ < 1 || !furthest_ || furthest_->Last < *nextFree_) return;
    Fault(Format("memo: next free block %d lies before the end of record %lld's text "
                 "(blocks %lld-%lld)", *nextFree_, static_cast<long long>(furthest_->Record),
                 static_cast<long long>(furthest_->First), static_cast<long long>(furthest_->Last)));
  }

  ByteSource& table_;
  ByteSource& memo_;
  const LogCheckOptions& options_;
  const FaultSink& sink_;
  LogCheckResult* result_ = nullptr;
  PlaceSorter places_;
  int error_ = 0;
  FailedFile failedFile_ = FailedFile::Table;

  std::optional<int32_t> nextFree_;
  bool memoHolds_ = true;  // the memo file has its header, and so room for texts
  size_t headerLength_ = 0;
  std::optional<size_t> descriptorsEnd_;  // the byte after the descriptors' end mark
  size_t recordLength_ = 0;
  int32_t count_ = 0;
  FieldPlace fn01_, memofld_;
  std::optional<int32_t> previousNumber_;  // FN01 of the record before, when it was one
  std::optional<TextPlace> furthest_;
};

}  // namespace

LogCheckResult CheckLogBytes(std::string_view table, std::string_view memo,
                             const LogCheckOptions& options) {
  LogCheckResult result;
  MemorySource tableBytes(table);
  MemorySource memoBytes(memo);
  const FaultSink keep = [&result](const std::string& line) { result.Faults.push_back(line); };
  // Nothing is read from a file and no scratch file is needed: nothing can fail.
  (void)Checker(tableBytes, memoBytes, options, keep, /*bounded=*/false).Run(result);
  return result;
}

bool CheckLogFiles(const std::string& tablePath, const std::string& memoPath,
                   const LogCheckOptions& options, const FaultSink& sink,
                   LogCheckResult& result, LogCheckFailure& failure) {
  result = LogCheckResult{};
  failure = LogCheckFailure{};
  try {
    // A pair that a pack left half replaced is one log again only after the next
    // ravpack run; its faults until then would be those of two logs mixed.
    const std::string marker = SwapMarkerName(tablePath);
    if (CurrentFileSystem().Exists(marker)) {
      ++result.FaultCount;
      sink(CurrentFileSystem().ResolveFileName(marker) +
           ": a pack of this log was left unfinished; ravpack finishes it");
      return true;
    }
    FileSource table;
    FileSource memo;
    for (const auto& [source, path] : {std::pair{&table, &tablePath}, std::pair{&memo, &memoPath}}) {
      const OpenFailure open = source->Open(*path);
      if (open.Error != 0) {
        failure = {open.Error, *path, false, open.NotRegular};
        return false;
      }
    }
    Checker checker(table, memo, options, sink, /*bounded=*/true);
    const int error = checker.Run(result);
    if (error == 0) return true;
    switch (checker.FailedSource()) {
      case Checker::FailedFile::Table: failure = {error, tablePath, false, ""}; break;
      case Checker::FailedFile::Memo: failure = {error, memoPath, false, ""}; break;
      case Checker::FailedFile::Scratch: failure = {error, checker.ScratchName(), true, ""}; break;
    }
    return false;
  } catch (const std::bad_alloc&) {
    failure = {ENOMEM, "", false, ""};
    return false;
  }
}

int CheckLogFiles(const std::string& tablePath, const std::string& memoPath,
                  const LogCheckOptions& options, LogCheckResult& result,
                  std::string& unreadable) {
  LogCheckFailure failure;
  std::vector<std::string> faults;
  const FaultSink keep = [&faults](const std::string& line) { faults.push_back(line); };
  if (!CheckLogFiles(tablePath, memoPath, options, keep, result, failure)) {
    result = LogCheckResult{};
    unreadable = failure.File;
    return failure.Error;
  }
  result.Faults = std::move(faults);
  return 0;
}

}  // namespace ravlet
