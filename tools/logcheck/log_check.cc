// The log checker (see log_check.h). The files are taken apart byte by byte here, not
// through the storage engine: the engine refuses a damaged header as a whole, and the
// checker has to say what is wrong with it.
#include "tools/logcheck/log_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "storage/dbf_table.h"
#include "storage/dbt_memo.h"
#include "storage/field_table.h"
#include "storage/settings.h"
#include "tools/mklog/log_writer.h"

namespace ravlet {
namespace {

constexpr char kDescriptorEnd = 0x0D;
constexpr int kFieldLengthByte = 16;

uint32_t DecodeFixed16(std::string_view bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]) | (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8);
}

int32_t DecodeFixed32(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
  return static_cast<int32_t>(v);
}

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

// Where a field of the log lies in a record of the checked table.
struct FieldPlace {
  size_t offset = 0;
  size_t length = 0;
};

// The text of one record in the memo file: the blocks its bytes fill.
struct TextPlace {
  int64_t record;
  int64_t first;  // block
  int64_t last;   // block of its last byte (the end mark when there is one)
};

class Checker {
 public:
  Checker(std::string_view table, std::string_view memo, const LogCheckOptions& options)
      : table_(table), memo_(memo), options_(options) {}

  LogCheckResult Run() {
    CheckMemoHeader();
    if (CheckTableHeader()) {
      // Records are read only through the log's own layout; in a table of another
      // layout the door finds no record either.
      const bool layout = CheckFields();
      CheckRecords(layout);
    }
    CheckSharedBlocks();
    CheckNextFree();
    return std::move(result_);
  }

 private:
  void Fault(std::string line) { result_.faults.push_back(std::move(line)); }

  // The memo header: 512 bytes, the next free block in the first four.
  void CheckMemoHeader() {
    if (memo_.size() < static_cast<size_t>(kMemoBlockSize)) {
      Fault(Format("memo: header cut short: the file holds %zu bytes, a header needs %d",
                   memo_.size(), kMemoBlockSize));
      return;
    }
    next_free_ = DecodeFixed32(memo_, 0);
    if (*next_free_ < 1) {
      Fault(Format("memo: next free block %d lies in the header", *next_free_));
    } else if (static_cast<int64_t>(*next_free_) * kMemoBlockSize >
               static_cast<int64_t>(memo_.size()) + kMemoBlockSize) {
      // More than a block past the end: an append refuses to write there, so the door
      // could add no text.
      Fault(Format("memo: next free block %d lies past the end of the file (%lld bytes)",
                   *next_free_, static_cast<long long>(memo_.size())));
    }
  }

  // The fixed header. False when it does not hold together well enough to find records.
  bool CheckTableHeader() {
    if (table_.size() < static_cast<size_t>(kDbfHeaderSize)) {
      Fault(Format("table: header cut short: the file holds %zu bytes, a header needs %d",
                   table_.size(), kDbfHeaderSize));
      return false;
    }
    const uint8_t version = static_cast<uint8_t>(table_[0]);
    if ((version & 0x07) != 3) {
      Fault(Format("table: version byte 0x%02X is not a dBase III table's", version));
      return false;
    }
    header_length_ = DecodeFixed16(table_, 8);
    record_length_ = DecodeFixed16(table_, 10);
    count_ = DecodeFixed32(table_, kDbfRecordCountOffset);
    bool usable = true;
    if (header_length_ < static_cast<size_t>(kDbfHeaderSize + 1)) {
      Fault(Format("table: header length %zu leaves no room for fields", header_length_));
      usable = false;
    } else if (header_length_ > table_.size()) {
      Fault(Format("table: header length %zu lies past the end of the file (%zu bytes)",
                   header_length_, table_.size()));
      usable = false;
    }
    if (record_length_ != static_cast<size_t>(kLogRecordLength)) {
      Fault(Format("table: record length %zu, a log record is %d", record_length_,
                   kLogRecordLength));
      if (record_length_ == 0) usable = false;
    }
    if (count_ < 0) {
      Fault(Format("table: record count %d is negative", count_));
      usable = false;
    }
    return usable;
  }

  // The field descriptors: the ten fields of the log, once each, with their widths.
  // True when the table has the log's layout.
  bool CheckFields() {
    const size_t faults_before = result_.faults.size();
    std::vector<std::string> names;
    size_t offset = 1;  // after the deletion mark
    for (size_t at = kDbfHeaderSize; at + kDbfDescriptorSize <= header_length_;
         at += kDbfDescriptorSize) {
      if (table_[at] == kDescriptorEnd) break;
      std::string_view entry = table_.substr(at, kDbfDescriptorSize);
      std::string name(entry.substr(0, strnlen(entry.data(), kFieldNameLength)));
      const size_t length = static_cast<uint8_t>(entry[kFieldLengthByte]);
      const auto field = std::find_if(kLogFields.begin(), kLogFields.end(),
                                      [&](const auto& f) { return f.name == name; });
      if (std::find(names.begin(), names.end(), name) != names.end()) {
        Fault(Format("table: field %s appears twice", Shown(name).c_str()));
      } else if (field == kLogFields.end()) {
        Fault(Format("table: field %s is not a field of the log", Shown(name).c_str()));
      } else if (length != field->length) {
        Fault(Format("table: field %s is %zu characters wide, not %d", name.c_str(), length,
                     static_cast<int>(field->length)));
      } else {
        const FieldPlace place{offset, length};
        if (name == "FN01") fn01_ = place;
        if (name == "MEMOFLD") memofld_ = place;
      }
      names.push_back(name);
      offset += length;
    }
    for (const auto& field : kLogFields) {
      if (std::find(names.begin(), names.end(), field.name) == names.end()) {
        Fault(Format("table: field %s is missing", std::string(field.name).c_str()));
      }
    }
    if (offset > record_length_) {
      Fault(Format("table: the fields need %zu bytes of a record of %zu", offset,
                   record_length_));
    }
    return result_.faults.size() == faults_before &&
           record_length_ == static_cast<size_t>(kLogRecordLength);
  }

  // The count against the file, the end mark, and, in a table of the log's layout,
  // each record inside the file.
  void CheckRecords(bool layout) {
    const int64_t room = static_cast<int64_t>(table_.size()) - static_cast<int64_t>(header_length_);
    const int64_t in_file = room / static_cast<int64_t>(record_length_);
    const int64_t checked = std::min<int64_t>(count_, in_file);
    if (count_ > in_file) {
      Fault(Format("table: header counts %d records, the file holds %lld", count_,
                   static_cast<long long>(in_file)));
    } else if (!EndMarkFollows()) {
      Fault(Format("table: no end mark (0x1A) after record %d", count_));
    }
    if (!layout) return;
    for (int64_t n = 1; n <= checked; ++n) {
      CheckRecord(n, table_.substr(header_length_ + (n - 1) * record_length_, record_length_));
    }
    result_.records = checked;
  }

  // An end mark follows the last record, straight after it or after whole records
  // beyond the count (removing the last record lowers the count and leaves its bytes).
  bool EndMarkFollows() const {
    for (size_t at = header_length_ + static_cast<size_t>(count_) * record_length_;
         at < table_.size(); at += record_length_) {
      if (table_[at] == kTextEndMark) return true;
    }
    return false;
  }

  void CheckRecord(int64_t n, std::string_view record) {
    const char mark = record[0];
    if (mark == kRecordDeleted) {
      ++result_.deleted;
    } else if (mark != kRecordActive) {
      Fault(Format("record %lld: deletion mark 0x%02X is neither a blank nor '*'",
                   static_cast<long long>(n), static_cast<uint8_t>(mark)));
    }
    if (options_.checkNumbers) {
      const std::string_view number = record.substr(fn01_.offset, fn01_.length);
      // The number as an append writes it: five digits with leading zeros, a longer
      // number cut to the field.
      const std::string expected =
          Format("%05lld", static_cast<long long>(n)).substr(0, fn01_.length);
      if (number != expected) {
        Fault(Format("record %lld: FN01 \"%s\" is not its number %s",
                     static_cast<long long>(n), Shown(number).c_str(), expected.c_str()));
      }
    }
    CheckText(n, record.substr(memofld_.offset, memofld_.length));
  }

  // MEMOFLD and the text it names.
  void CheckText(int64_t n, std::string_view field) {
    if (field.find_first_not_of(' ') == std::string_view::npos) return;  // no text
    ++result_.texts;
    const long long record = static_cast<long long>(n);
    int32_t block = 0;
    if (!ParseMemoBlockText(field, block)) {
      Fault(Format("record %lld: MEMOFLD \"%s\" is not a block number", record,
                   Shown(field).c_str()));
      return;
    }
    if (block < 1) {
      Fault(Format("record %lld: MEMOFLD names block %d, the memo file's header", record, block));
      return;
    }
    const int64_t start = static_cast<int64_t>(block) * kMemoBlockSize;
    if (start >= static_cast<int64_t>(memo_.size())) {
      Fault(Format("record %lld: MEMOFLD names block %d, past the end of the memo file "
                   "(%zu bytes)", record, block, memo_.size()));
      return;
    }
    // The door reads at most the largest memo from the block.
    const std::string_view window = memo_.substr(
        static_cast<size_t>(start), std::min<size_t>(MemoMaxLength, memo_.size() - start));
    const size_t end_mark = window.find(kTextEndMark);
    const size_t nul = window.find('\0');
    size_t bytes = end_mark == std::string_view::npos ? window.size() : end_mark + 1;
    if (end_mark == std::string_view::npos || nul < end_mark) {
      const char* why = nul < end_mark                         ? "a NUL byte comes first"
                        : window.size() == static_cast<size_t>(MemoMaxLength)
                            ? "none within the largest memo"
                            : "the file ends first";
      Fault(Format("record %lld: text at block %d has no end mark (%s)", record, block, why));
      if (nul < end_mark) bytes = std::max<size_t>(nul, 1);
    }
    texts_.push_back(TextPlace{n, block, block + static_cast<int64_t>(bytes - 1) / kMemoBlockSize});
  }

  // No block holds bytes of two records' texts.
  void CheckSharedBlocks() {
    std::vector<TextPlace> sorted = texts_;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TextPlace& a, const TextPlace& b) { return a.first < b.first; });
    const TextPlace* reach = nullptr;  // the text reaching furthest so far
    for (const TextPlace& t : sorted) {
      if (reach != nullptr && t.first <= reach->last) {
        Fault(Format("record %lld: text at blocks %lld-%lld shares block %lld with record %lld's",
                     static_cast<long long>(t.record), static_cast<long long>(t.first),
                     static_cast<long long>(t.last), static_cast<long long>(t.first),
                     static_cast<long long>(reach->record)));
      }
      if (reach == nullptr || t.last > reach->last) reach = &t;
    }
  }

  // The next append must land after every text.
  void CheckNextFree() {
    if (!next_free_ || *next_free_ < 1) return;
    const TextPlace* furthest = nullptr;
    for (const TextPlace& t : texts_) {
      if (t.last >= *next_free_ && (furthest == nullptr || t.last > furthest->last)) furthest = &t;
    }
    if (furthest != nullptr) {
      Fault(Format("memo: next free block %d lies before the end of record %lld's text "
                   "(blocks %lld-%lld)", *next_free_, static_cast<long long>(furthest->record),
                   static_cast<long long>(furthest->first), static_cast<long long>(furthest->last)));
    }
  }

  std::string_view table_;
  std::string_view memo_;
  LogCheckOptions options_;
  LogCheckResult result_;

  std::optional<int32_t> next_free_;
  size_t header_length_ = 0;
  size_t record_length_ = 0;
  int32_t count_ = 0;
  FieldPlace fn01_, memofld_;
  std::vector<TextPlace> texts_;
};

// Reads a whole file opened for reading only. Returns 0 or the errno.
int ReadFileBytes(const std::string& path, std::string& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;  // a FIFO or device might never end
  }
  bytes.clear();
  char buffer[1 << 16];
  while (error == 0) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return error;
}

}  // namespace

LogCheckResult CheckLogBytes(std::string_view table, std::string_view memo,
                             const LogCheckOptions& options) {
  return Checker(table, memo, options).Run();
}

int CheckLogFiles(const std::string& tablePath, const std::string& memoPath,
                  const LogCheckOptions& options, LogCheckResult& result,
                  std::string& unreadable) {
  result = LogCheckResult{};
  std::string table, memo;
  int error = ReadFileBytes(tablePath, table);
  if (error != 0) {
    unreadable = tablePath;
    return error;
  }
  error = ReadFileBytes(memoPath, memo);
  if (error != 0) {
    unreadable = memoPath;
    return error;
  }
  result = CheckLogBytes(table, memo, options);
  return 0;
}

}  // namespace ravlet
