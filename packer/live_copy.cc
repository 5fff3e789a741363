// The packer's pass over the log: see live_copy.h for the files it writes.
//
// Records are read in large pieces straight from the table file, memos through a
// window over the old memo file (memos mostly lie in record order, so one read serves
// many), and both new files are written through large sequential buffers. Field access
// still goes through the engine (DbfGetField, DbfPutField), so MEMOFLD is found by
// name as everywhere else.
#include "packer/live_copy.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "packer/pack_screen.h"
#include "storage/field_table.h"
#include "storage/settings.h"
#include "storage/status.h"

namespace ravlet {

namespace {

constexpr std::string_view kMemoField = "MEMOFLD";
constexpr size_t kWriteBufferBytes = size_t{1} << 20;
constexpr size_t kRecordReadBytes = size_t{1} << 18;
constexpr size_t kMemoWindowBytes = size_t{1} << 18;

// Bytes written one after another from a start offset, collected and written in large
// pieces. The first failure sticks: later appends do nothing and report it.
class SequentialWriter {
 public:
  SequentialWriter(File& file, int64_t start) : file_(file), flushed_end_(start) {
    buffer_.reserve(kWriteBufferBytes);
  }

  int64_t Position() const { return flushed_end_ + static_cast<int64_t>(buffer_.size()); }

  uint16_t Append(std::string_view bytes) {
    while (status_ == kOk && !bytes.empty()) {
      size_t room = kWriteBufferBytes - buffer_.size();
      size_t take = std::min(room, bytes.size());
      buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + take);
      bytes.remove_prefix(take);
      if (buffer_.size() == kWriteBufferBytes) Flush();
    }
    return status_;
  }

  uint16_t AppendZeros(int64_t count) {
    while (status_ == kOk && count > 0) {
      size_t room = kWriteBufferBytes - buffer_.size();
      size_t take = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(room), count));
      buffer_.insert(buffer_.end(), take, '\0');
      count -= static_cast<int64_t>(take);
      if (buffer_.size() == kWriteBufferBytes) Flush();
    }
    return status_;
  }

  uint16_t Flush() {
    if (status_ == kOk && !buffer_.empty()) {
      status_ = file_.WriteAt(flushed_end_, buffer_);
      if (status_ == kOk) flushed_end_ += static_cast<int64_t>(buffer_.size());
    }
    buffer_.clear();
    return status_;
  }

 private:
  File& file_;
  int64_t flushed_end_;
  std::vector<char> buffer_;
  uint16_t status_ = kOk;
};

// Reads memos of the old memo file as the engine's DbtReadMemo does (up to
// MemoMaxLength bytes from the start of the block; the text ends at its first 0x1A or
// NUL, where the file ends, or after MemoMaxLength - 1 characters), through a window
// of the file.
class MemoReader {
 public:
  explicit MemoReader(File& file) : file_(file) {}

  uint16_t Start() {
    window_.resize(std::max(kMemoWindowBytes, static_cast<size_t>(std::max(MemoMaxLength, 0))));
    return file_.Size(&file_size_);
  }

  // Sets `text` to the memo's text without its end mark; it stays valid until the
  // next call. 515 for a block text that names no memo of the file.
  uint16_t Read(std::string_view blockText, std::string_view* text) {
    if (MemoMaxLength < 3) return kOutOfMemory;
    int32_t block = 0;
    if (!ParseMemoBlockText(blockText, &block)) return kBadBlockText;
    const int64_t offset = static_cast<int64_t>(block) * kMemoBlockSize;
    if (block < 1 || offset >= file_size_) return kBadBlockText;
    int64_t want = std::min<int64_t>(MemoMaxLength, file_size_ - offset);
    if (offset < window_offset_ || offset + want > window_offset_ + window_length_) {
      size_t got = 0;
      uint16_t status = file_.ReadAt(offset, window_, &got);
      if (status != kOk) {
        // Perhaps only a later part of the window is unreadable: try the memo alone.
        status =
            file_.ReadAt(offset, std::span<char>(window_.data(), static_cast<size_t>(want)), &got);
      }
      if (status != kOk) {
        window_length_ = 0;
        return status;
      }
      window_offset_ = offset;
      window_length_ = static_cast<int64_t>(got);
      want = std::min(want, window_length_);
    }
    const char* start = window_.data() + (offset - window_offset_);
    size_t limit = static_cast<size_t>(std::min<int64_t>(want, MemoMaxLength - 1));
    size_t length = 0;
    while (length < limit && start[length] != kEndOfFileMark && start[length] != '\0') ++length;
    *text = std::string_view(start, length);
    return kOk;
  }

 private:
  File& file_;
  int64_t file_size_ = 0;
  std::vector<char> window_;
  int64_t window_offset_ = 0;
  int64_t window_length_ = 0;
};

// Appends memos to a fresh memo file from block 1, as DbtAppendMemo lays them out,
// and writes the header once at the end.
class MemoWriter {
 public:
  explicit MemoWriter(File& file) : file_(file), out_(file, kMemoBlockSize) {}

  // Appends `text` and its end mark at the next free block; `blockText` receives the
  // block's text.
  uint16_t Append(std::string_view text, std::string& blockText) {
    const int64_t place = int64_t{next_free_} * kMemoBlockSize;
    uint16_t status = out_.AppendZeros(place - out_.Position());
    if (status == kOk) status = out_.Append(text);
    if (status == kOk) status = out_.Append(std::string_view(&kEndOfFileMark, 1));
    if (status != kOk) return status;
    blockText = MemoBlockText(next_free_);
    const int64_t bytes = static_cast<int64_t>(text.size()) + 1;
    next_free_ += static_cast<int32_t>(bytes / kMemoBlockSize + 1);
    return kOk;
  }

  // Writes what is buffered and then the header. A file that got no memo keeps the
  // header DbtCreate wrote, which already says block 1.
  uint16_t Finish() {
    uint16_t status = out_.Flush();
    if (status != kOk || next_free_ == 1) return status;
    std::array<char, kMemoBlockSize> header{};
    const uint32_t next = static_cast<uint32_t>(next_free_);
    for (int i = 0; i < 4; ++i) header[i] = static_cast<char>((next >> (8 * i)) & 0xFF);
    return file_.WriteAt(0, header);
  }

 private:
  File& file_;
  SequentialWriter out_;
  int32_t next_free_ = 1;
};

// Copies bytes [from, end of file) of `file` to `out`. *readFailed tells a failed
// read from a failed write.
uint16_t CopyRest(File& file, int64_t from, SequentialWriter& out, bool* readFailed) {
  int64_t size = 0;
  uint16_t status = file.Size(&size);
  *readFailed = status != kOk;
  std::vector<char> piece;
  while (status == kOk && from < size) {
    piece.resize(static_cast<size_t>(std::min<int64_t>(size - from, kRecordReadBytes)));
    size_t got = 0;
    status = file.ReadAt(from, piece, &got);
    if (status == kOk && got == 0) status = kReadPastEnd;
    if (status != kOk) {
      *readFailed = true;
      break;
    }
    status = out.Append(std::string_view(piece.data(), got));
    from += static_cast<int64_t>(got);
  }
  return status;
}

// Stores `status` as the last storage status and shows the error box.
void Fail(PackScreen& screen, uint16_t status, std::string_view message) {
  DbStatus = status;
  screen.ShowDbError(message);
}

}  // namespace

uint16_t CopyLiveRecords(DbfTable* table, DbtMemo* memo, File& newTable, File& newMemo,
                         PackScreen& screen) {
  namespace msg = pack_message;
  struct {
    int32_t kept = 0;
    int32_t removed = 0;
  } tally;
  if (table == nullptr || table->OpenMark != kOpenMark || !table->file) {
    Fail(screen, kTableNotOpen, msg::kRecordRead);
    return kTableNotOpen;
  }
  if (memo == nullptr || memo->OpenMark != kOpenMark || !memo->file) {
    Fail(screen, kMemoNotOpen, msg::kMemoRead);
    return kMemoNotOpen;
  }
  File& oldTable = *table->file;
  const int32_t count = DbfRecordCount(table);
  const int64_t headerLength = table->HeaderLength;
  const int64_t recordLength = table->RecordLength;

  // The header region: the header copy (its count set at the end) and the descriptors.
  SequentialWriter tableOut(newTable, 0);
  uint16_t status = tableOut.Append(std::string_view(table->Header.data(), table->Header.size()));
  if (status != kOk) {
    Fail(screen, status, msg::kRecordWrite);
    return status;
  }
  {
    std::vector<char> descriptors(static_cast<size_t>(headerLength - kDbfHeaderSize));
    size_t got = 0;
    status = oldTable.ReadAt(kDbfHeaderSize, descriptors, &got);
    if (status == kOk && got < descriptors.size()) status = kReadPastEnd;
    if (status != kOk) {
      Fail(screen, status, msg::kRecordRead);
      return status;
    }
    status = tableOut.Append(std::string_view(descriptors.data(), descriptors.size()));
    if (status != kOk) {
      Fail(screen, status, msg::kRecordWrite);
      return status;
    }
  }

  MemoReader memos(*memo->file);
  status = memos.Start();
  if (status != kOk) {
    Fail(screen, status, msg::kMemoRead);
    return status;
  }
  MemoWriter memoOut(newMemo);

  const int64_t perPiece =
      std::max<int64_t>(1, static_cast<int64_t>(kRecordReadBytes) / recordLength);
  std::vector<char> piece(static_cast<size_t>(perPiece * recordLength));
  std::vector<char> work(static_cast<size_t>(recordLength));
  std::vector<char> lastRecord;    // the raw last record, when it is removed
  bool removedBeforeLast = false;  // some record other than the last was removed
  std::string blockText;
  std::string newBlockText;
  char type = ' ';

  for (int64_t first = 1; first <= count; first += perPiece) {
    const int64_t inPiece = std::min<int64_t>(perPiece, count - first + 1);
    const int64_t at = headerLength + (first - 1) * recordLength;
    size_t got = 0;
    status = oldTable.ReadAt(
        at, std::span<char>(piece.data(), static_cast<size_t>(inPiece * recordLength)), &got);
    if (status != kOk) {
      // Find the first record that cannot be read; the ones before it are dealt with.
      got = 0;
      for (int64_t i = 0; i < inPiece; ++i) {
        size_t one = 0;
        status = oldTable.ReadAt(
            at + i * recordLength,
            std::span<char>(piece.data() + i * recordLength, static_cast<size_t>(recordLength)),
            &one);
        got += one;
        if (status != kOk || one < static_cast<size_t>(recordLength)) break;
      }
    }
    const int64_t whole = static_cast<int64_t>(got) / recordLength;
    if (status == kOk && whole < inPiece) status = kReadPastEnd;

    for (int64_t i = 0; i < whole; ++i) {
      if (screen.StopRequested()) return DbStatus = kStopped;
      const int64_t n = first + i;
      std::span<const char> raw(piece.data() + i * recordLength, static_cast<size_t>(recordLength));
      if (raw[0] == kRecordDeleted) {
        ++tally.removed;
        if (n < count) {
          removedBeforeLast = true;
        } else {
          lastRecord.assign(raw.begin(), raw.end());
        }
      } else {
        ++tally.kept;
        screen.RecordRead(tally.kept);
        std::copy(raw.begin(), raw.end(), work.begin());

        std::string_view text;  // stays empty when the old memo cannot be had
        uint16_t got_field = DbfGetField(table, kMemoField, type, work, blockText);
        if (got_field != kOk) {
          Fail(screen, got_field, msg::kFieldGet);
        } else {
          uint16_t read = memos.Read(blockText, &text);
          if (read != kOk) {
            text = {};
            Fail(screen, read, msg::kMemoRead);
          }
          // A block text that names no memo has no text to lose. A memo that is there
          // but cannot be read (an I/O error) would be lost for good once the old memo
          // file is gone, so the pass ends and the log stays as it is.
          if (read != kOk && read != kBadBlockText) return read;
        }

        uint16_t step = memoOut.Append(text, newBlockText);
        if (step != kOk) {
          Fail(screen, step, msg::kMemoAppend);
          return step;
        }
        step = DbfPutField(table, kMemoField, type, work, newBlockText);
        if (step != kOk) {
          Fail(screen, step, msg::kFieldPut);
          return step;
        }
        step = tableOut.Append(std::string_view(work.data(), work.size()));
        if (step != kOk) {
          Fail(screen, step, msg::kRecordWrite);
          return step;
        }
      }
      screen.RecordDone();
    }
    if (status != kOk) {
      Fail(screen, status, msg::kRecordRead);
      return status;
    }
  }

  // What follows the last kept record (see live_copy.h).
  bool readFailed = false;
  if (tally.removed == 0) {
    status = CopyRest(oldTable, headerLength + count * recordLength, tableOut, &readFailed);
  } else if (!removedBeforeLast) {
    status = CopyRest(oldTable, headerLength + (count - 1) * recordLength, tableOut, &readFailed);
  } else {
    if (!lastRecord.empty())
      status = tableOut.Append(std::string_view(lastRecord.data(), lastRecord.size()));
    if (status == kOk) status = tableOut.Append(std::string_view(&kEndOfFileMark, 1));
  }
  if (status == kOk) status = tableOut.Flush();
  if (status == kOk) {
    std::array<char, kDbfHeaderSize> header = table->Header;
    const uint32_t kept = static_cast<uint32_t>(tally.kept);
    for (int i = 0; i < 4; ++i) {
      header[kDbfRecordCountOffset + i] = static_cast<char>((kept >> (8 * i)) & 0xFF);
    }
    status = newTable.WriteAt(0, header);
  }
  if (status != kOk) {
    Fail(screen, status, readFailed ? msg::kRecordRead : msg::kRecordWrite);
    return status;
  }
  status = memoOut.Finish();
  if (status != kOk) {
    Fail(screen, status, msg::kMemoAppend);
    return status;
  }
  return kOk;
}

}  // namespace ravlet
