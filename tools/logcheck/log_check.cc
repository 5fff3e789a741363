// The log checker (see log_check.h). The files are taken apart byte by byte here, not
// through the storage engine: the engine refuses a damaged header as a whole, and the
// checker has to say what is wrong with it. The layout it checks against is the
// engine's own (storage/dbf_table.h, storage/dbt_memo.h, storage/log_format.h).
//
// Both files are read through a window of a fixed size that moves along them (the
// table front to back, the memo file where each text lies, mostly front to back too).
// The block range of every text goes to a sorter that keeps a fixed number of them in
// memory and writes sorted runs to a scratch file beyond that; the shared-block check
// then reads them back merged, in block order. The next-free check needs only the text
// that reaches furthest, kept as the records go by.
#include "tools/logcheck/log_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <queue>
#include <type_traits>

#include "storage/coding.h"
#include "storage/dbf_table.h"
#include "storage/dbt_memo.h"
#include "storage/field_table.h"
#include "os/file_io.h"
#include "storage/log_format.h"
#include "storage/log_pair.h"

namespace ravlet {
namespace {

// The window over each file: a record, the largest memo and the largest header
// (a 16-bit header length) fit in it many times over.
constexpr size_t kWindowBytes = size_t{256} << 10;
constexpr int64_t kWindowSpan = static_cast<int64_t>(kWindowBytes);
// Each run in a merge is read through a buffer of this many places.
constexpr size_t kRunBufferPlaces = 1024;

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

// ---------------------------------------------------------------------------------
// The bytes of a file, looked at a piece at a time.

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  int64_t size() const { return size_; }
  // Sets `out` to the bytes [offset, offset + length) as far as the file holds them
  // (fewer near its end, none past it); valid until the next call. Returns 0 or the
  // errno of a failed read.
  virtual int View(int64_t offset, size_t length, std::string_view& out) = 0;

 protected:
  int64_t size_ = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {
    size_ = static_cast<int64_t>(bytes.size());
  }
  int View(int64_t offset, size_t length, std::string_view& out) override {
    out = offset >= size_ ? std::string_view() : bytes_.substr(static_cast<size_t>(offset), length);
    return 0;
  }

 private:
  std::string_view bytes_;
};

// A file opened for reading only. What is read in order (a piece at or shortly after
// the last one) comes through a window of kWindowBytes that moves on along the file;
// a piece elsewhere (a text that an edit appended anew, far from its neighbours) is
// read by itself, and the window stays where the reading in order will go on.
class FileSource final : public ByteSource {
 public:
  ~FileSource() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // Returns 0 or the errno. A name that is no regular file is refused: a FIFO or a
  // device might never end.
  int Open(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return errno;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    size_ = st.st_size;
    window_.reset(new char[kWindowBytes]);
    return 0;
  }

  int View(int64_t offset, size_t length, std::string_view& out) override {
    out = {};
    if (offset >= size_) return 0;
    length = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(length), size_ - offset));
    const int64_t end = offset + static_cast<int64_t>(length);
    const int64_t windowEnd = start_ + static_cast<int64_t>(loaded_);
    const bool inWindow = offset >= start_ && end <= windowEnd;
    const bool inOrder = (offset >= start_ && offset < windowEnd + kWindowSpan) ||
                         (offset >= lastEnd_ && offset < lastEnd_ + kWindowSpan);
    lastEnd_ = end;
    if (!inWindow && (inOrder || length > kWindowBytes / 4)) {
      size_t got = 0;
      const int error = ReadAt(offset, window_.get(), kWindowBytes, got);
      start_ = offset;
      loaded_ = got;
      if (error != 0) return error;
    } else if (!inWindow) {
      piece_.resize(length);
      size_t got = 0;
      const int error = ReadAt(offset, piece_.data(), length, got);
      if (error != 0) return error;
      out = std::string_view(piece_.data(), got);
      return 0;
    }
    const size_t at = static_cast<size_t>(offset - start_);
    out = std::string_view(window_.get() + at, std::min(length, loaded_ - at));
    return 0;
  }

 private:
  // Reads up to `size` bytes at `offset`. A file that ends sooner than its size said
  // (cut while it was read) gives what there is.
  int ReadAt(int64_t offset, char* into, size_t size, size_t& got) {
    got = 0;
    while (got < size) {
      const ssize_t n = ::pread(fd_, into + got, size - got,
                                static_cast<off_t>(offset + static_cast<int64_t>(got)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    return 0;
  }

  int fd_ = -1;
  std::unique_ptr<char[]> window_;
  int64_t start_ = 0;
  size_t loaded_ = 0;
  int64_t lastEnd_ = 0;       // where the piece asked for last ended
  std::vector<char> piece_;  // a piece read by itself
};

// ---------------------------------------------------------------------------------
// The block ranges of the texts, sorted by first block.

// The text of one record in the memo file: the blocks its bytes fill.
struct TextPlace {
  int32_t Record;
  int32_t First;  // block
  int64_t Last;   // block of its last byte (the end mark when there is one)
};

// Block order; texts that start in one block in record order.
bool Before(const TextPlace& a, const TextPlace& b) {
  return a.First != b.First ? a.First < b.First : a.Record < b.Record;
}

// A file of this process only, deleted as soon as it is made; the places go to it as
// they lie in memory (it is read back by this process and by nothing else).
class ScratchFile {
 public:
  ScratchFile() = default;
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  // The directory scratch files are made in: TMPDIR, else /tmp.
  static std::string Directory() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  }

  // Returns 0 or the errno.
  int Create() {
    const std::string directory = Directory();
    fd_ = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) return 0;
    // A file system without unnamed files: a named one, unlinked at once.
    std::string pattern = directory + "/ravcheck.XXXXXX";
    fd_ = ::mkstemp(pattern.data());
    if (fd_ < 0) return errno;
    ::unlink(pattern.c_str());
    return 0;
  }

  int Write(int64_t place, const TextPlace* places, size_t count) {
    return Transfer(place, const_cast<TextPlace*>(places), count, /*write=*/true);
  }
  int Read(int64_t place, TextPlace* places, size_t count) {
    return Transfer(place, places, count, /*write=*/false);
  }

 private:
  static_assert(std::is_trivially_copyable_v<TextPlace>);

  int Transfer(int64_t place, TextPlace* places, size_t count, bool write) {
    char* bytes = reinterpret_cast<char*>(places);
    const size_t total = count * sizeof(TextPlace);
    const int64_t offset = place * static_cast<int64_t>(sizeof(TextPlace));
    for (size_t done = 0; done < total;) {
      const off_t at = static_cast<off_t>(offset + static_cast<int64_t>(done));
      const ssize_t n = write ? ::pwrite(fd_, bytes + done, total - done, at)
                              : ::pread(fd_, bytes + done, total - done, at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) return write ? ENOSPC : EIO;
      done += static_cast<size_t>(n);
    }
    return 0;
  }

  int fd_ = -1;
};

// A sorted run of places in a scratch file.
struct Run {
  int64_t First;  // place
  int64_t Count;
};

// Reads a run back a buffer at a time.
class RunReader {
 public:
  RunReader(ScratchFile& file, Run run) : file_(file), next_(run.First), end_(run.First + run.Count) {}

  // The next place, or none at the end of the run; `error` gets the errno of a failed
  // read.
  std::optional<TextPlace> Next(int& error) {
    if (at_ == buffer_.size()) {
      const int64_t count = std::min<int64_t>(end_ - next_, kRunBufferPlaces);
      if (count <= 0) return std::nullopt;
      buffer_.resize(static_cast<size_t>(count));
      error = file_.Read(next_, buffer_.data(), buffer_.size());
      if (error != 0) return std::nullopt;
      next_ += count;
      at_ = 0;
    }
    return buffer_[at_++];
  }

 private:
  ScratchFile& file_;
  int64_t next_;
  int64_t end_;
  std::vector<TextPlace> buffer_;
  size_t at_ = 0;
};

// Takes the places in any order and gives them back in block order. Without a bound
// (`inMemory` 0) it keeps them all in memory; with one, it writes each batch of
// `inMemory` as a sorted run to a scratch file and merges the runs, `fanIn` at a time,
// on the way back.
class PlaceSorter {
 public:
  PlaceSorter(size_t inMemory, size_t fanIn)
      : inMemory_(inMemory), fanIn_(std::max<size_t>(fanIn, 2)) {
    if (inMemory_ > 0) places_.reserve(inMemory_);
  }

  // Returns 0 or the errno of a failed scratch file write.
  int Add(const TextPlace& place) {
    places_.push_back(place);
    if (places_.size() == inMemory_) return Spill();
    return 0;
  }

  // Hands every place to `visit` in block order. Returns 0 or an errno.
  template <typename Take>
  int Visit(Take visit) {
    if (runs_.empty()) {
      std::sort(places_.begin(), places_.end(), Before);
      for (const TextPlace& place : places_) visit(place);
      return 0;
    }
    int error = places_.empty() ? 0 : Spill();
    std::vector<TextPlace>().swap(places_);  // the run buffers take its place
    while (error == 0 && runs_.size() > fanIn_) error = MergePass();
    if (error != 0) return error;
    return Merge(*files_[current_], runs_, [&](const TextPlace& place) {
      visit(place);
      return 0;
    });
  }

  // Where the runs went, for a failure's report.
  static std::string ScratchName() { return ScratchFile::Directory(); }

 private:
  int Spill() {
    int error = Scratch(current_);
    if (error != 0) return error;
    std::sort(places_.begin(), places_.end(), Before);
    error = files_[current_]->Write(end_[current_], places_.data(), places_.size());
    if (error != 0) return error;
    runs_.push_back(Run{end_[current_], static_cast<int64_t>(places_.size())});
    end_[current_] += static_cast<int64_t>(places_.size());
    places_.clear();
    return 0;
  }

  int Scratch(int which) {
    if (files_[which]) return 0;
    files_[which] = std::make_unique<ScratchFile>();
    const int error = files_[which]->Create();
    if (error != 0) files_[which].reset();
    return error;
  }

  // Merges the runs fanIn_ at a time into runs of the other scratch file.
  int MergePass() {
    const int other = 1 - current_;
    int error = Scratch(other);
    if (error != 0) return error;
    end_[other] = 0;
    std::vector<Run> merged;
    std::vector<TextPlace> out;
    out.reserve(kRunBufferPlaces);
    for (size_t from = 0; error == 0 && from < runs_.size(); from += fanIn_) {
      const std::vector<Run> group(runs_.begin() + static_cast<std::ptrdiff_t>(from),
                                   runs_.begin() + static_cast<std::ptrdiff_t>(
                                                       std::min(from + fanIn_, runs_.size())));
      const int64_t start = end_[other];
      const auto flush = [&] {
        const int written = files_[other]->Write(end_[other], out.data(), out.size());
        end_[other] += static_cast<int64_t>(out.size());
        out.clear();
        return written;
      };
      error = Merge(*files_[current_], group, [&](const TextPlace& place) {
        out.push_back(place);
        return out.size() == kRunBufferPlaces ? flush() : 0;
      });
      if (error == 0 && !out.empty()) error = flush();
      merged.push_back(Run{start, end_[other] - start});
    }
    runs_ = std::move(merged);
    current_ = other;
    return error;
  }

  // Merges `runs` of `file` in block order into `take`, which answers 0 or an errno.
  template <typename Take>
  static int Merge(ScratchFile& file, const std::vector<Run>& runs, Take take) {
    std::vector<RunReader> readers;
    readers.reserve(runs.size());
    for (const Run& run : runs) readers.emplace_back(file, run);
    using Head = std::pair<TextPlace, size_t>;  // a run's next place, and the run
    const auto later = [](const Head& a, const Head& b) { return Before(b.first, a.first); };
    std::priority_queue<Head, std::vector<Head>, decltype(later)> heads(later);
    int error = 0;
    for (size_t i = 0; error == 0 && i < readers.size(); ++i) {
      if (auto place = readers[i].Next(error)) heads.emplace(*place, i);
    }
    while (error == 0 && !heads.empty()) {
      const auto [place, run] = heads.top();
      heads.pop();
      error = take(place);
      if (error != 0) break;
      if (auto next = readers[run].Next(error)) heads.emplace(*next, run);
    }
    return error;
  }

  const size_t inMemory_;
  const size_t fanIn_;
  std::vector<TextPlace> places_;
  std::vector<Run> runs_;
  std::unique_ptr<ScratchFile> files_[2];
  int64_t end_[2] = {0, 0};  // places written to each file
  int current_ = 0;          // the file that holds runs_
};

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

  // Runs every check. Returns 0 or the errno that stopped it; `failedFile_` then says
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

  enum class FailedFile { kTable, kMemo, kScratch };
  FailedFile failedFile() const { return failedFile_; }
  static std::string ScratchName() { return PlaceSorter::ScratchName(); }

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
    return !Failed(table_.View(offset, length, out), FailedFile::kTable);
  }
  bool ViewMemo(int64_t offset, size_t length, std::string_view& out) {
    return !Failed(memo_.View(offset, length, out), FailedFile::kMemo);
  }

  // The memo header: 512 bytes, the next free block in the first four. False when a
  // read failed.
  bool CheckMemoHeader() {
    if (memo_.size() < kMemoBlockSize) {
      Fault(Format("memo: header cut short: the file holds %lld bytes, a header needs %d",
                   static_cast<long long>(memo_.size()), kMemoBlockSize));
      return true;
    }
    std::string_view header;
    if (!ViewMemo(0, kMemoBlockSize, header)) return false;
    if (header.size() < kMemoNextFreeOffset + sizeof(uint32_t)) return true;  // cut as it was read
    nextFree_ = static_cast<int32_t>(DecodeFixed32(header.data() + kMemoNextFreeOffset));
    if (*nextFree_ < 1) {
      Fault(Format("memo: next free block %d lies in the header", *nextFree_));
    } else if (MemoBlockOffset(*nextFree_) > memo_.size() + kMemoBlockSize) {
      // More than a block past the end: an append refuses to write there, so the door
      // could add no text.
      Fault(Format("memo: next free block %d lies past the end of the file (%lld bytes)",
                   *nextFree_, static_cast<long long>(memo_.size())));
    }
    return true;
  }

  // The fixed header. False when it does not hold together well enough to find
  // records, or cannot be read.
  bool CheckTableHeader() {
    if (table_.size() < kDbfHeaderSize) {
      Fault(Format("table: header cut short: the file holds %lld bytes, a header needs %d",
                   static_cast<long long>(table_.size()), kDbfHeaderSize));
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
    const long long size = static_cast<long long>(table_.size());
    bool usable = true;
    if (headerLength_ < static_cast<size_t>(kDbfHeaderSize + 1)) {
      Fault(Format("table: header length %zu leaves no room for fields", headerLength_));
      usable = false;
    } else if (static_cast<int64_t>(headerLength_) > table_.size()) {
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
    for (size_t at = 0; at + kDbfDescriptorSize <= descriptors.size(); at += kDbfDescriptorSize) {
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
    const int64_t room = table_.size() - static_cast<int64_t>(headerLength_);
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

  int64_t RecordAt(int64_t n) const {
    return static_cast<int64_t>(headerLength_) + (n - 1) * static_cast<int64_t>(recordLength_);
  }

  // Whether an end mark follows the last record, straight after it or after whole
  // records beyond the count (removing the last record lowers the count and leaves its
  // bytes). False when a read failed.
  bool EndMarkFollows(bool& follows) {
    follows = false;
    for (int64_t at = RecordAt(int64_t{count_} + 1); at < table_.size();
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
    if (options_.CheckNumbers) {
      const std::string_view number = record.substr(fn01_.Offset, fn01_.Length);
      // The number as an append writes it.
      const std::string expected = RecordNumberText(static_cast<int32_t>(n));
      if (number != expected) {
        Fault(Format("record %lld: FN01 \"%s\" is not its number %s",
                     static_cast<long long>(n), Shown(number).c_str(), expected.c_str()));
      }
    }
    return CheckText(n, record.substr(memofld_.Offset, memofld_.Length));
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
    const int64_t start = MemoBlockOffset(block);
    if (start >= memo_.size()) {
      Fault(Format("record %lld: MEMOFLD names block %d, past the end of the memo file "
                   "(%lld bytes)", record, block, static_cast<long long>(memo_.size())));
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
    return !Failed(places_.Add(place), FailedFile::kScratch);
  }

  // No block holds bytes of two records' texts.
  void CheckSharedBlocks() {
    std::optional<TextPlace> reach;  // the text reaching furthest so far
    const int error = places_.Visit([&](const TextPlace& t) {
      if (reach && t.First <= reach->Last) {
        Fault(Format("record %lld: text at blocks %lld-%lld shares block %lld with record %lld's",
                     static_cast<long long>(t.Record), static_cast<long long>(t.First),
                     static_cast<long long>(t.Last), static_cast<long long>(t.First),
                     static_cast<long long>(reach->Record)));
      }
      if (!reach || t.Last > reach->Last) reach = t;
    });
    Failed(error, FailedFile::kScratch);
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
  FailedFile failedFile_ = FailedFile::kTable;

  std::optional<int32_t> nextFree_;
  size_t headerLength_ = 0;
  size_t recordLength_ = 0;
  int32_t count_ = 0;
  FieldPlace fn01_, memofld_;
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
    if (const int error = table.Open(tablePath); error != 0) {
      failure = {error, tablePath, false};
      return false;
    }
    if (const int error = memo.Open(memoPath); error != 0) {
      failure = {error, memoPath, false};
      return false;
    }
    Checker checker(table, memo, options, sink, /*bounded=*/true);
    const int error = checker.Run(result);
    if (error == 0) return true;
    switch (checker.failedFile()) {
      case Checker::FailedFile::kTable: failure = {error, tablePath, false}; break;
      case Checker::FailedFile::kMemo: failure = {error, memoPath, false}; break;
      case Checker::FailedFile::kScratch: failure = {error, checker.ScratchName(), true}; break;
    }
    return false;
  } catch (const std::bad_alloc&) {
    failure = {ENOMEM, "", false};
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
