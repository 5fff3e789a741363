// The web view's hold on the log for one request: a read-only session on the log
// (storage/log_session.h) that never writes it.
//
// A request opens the log, reads what it needs and closes it again before its answer
// goes out (LogReader::Open, reads, LogReader::Close or the destructor):
//
//   open    the session's hold (the in-use lock, shared and without waiting, and the
//           check that no pack is replacing the pair); the stamps of both files (for
//           the validator; a request answered from what it made before goes no
//           further); then the session's files, opened for reading only
//   reads   a record under the table lock, a text under the memo lock, each a shared
//           (read) lock waited for and given back right after the read; a scan of many
//           records reads them a batch at a time, each batch under one hold of the
//           locks it needs, given back before the batch's first record is looked at;
//           the in-use lock too is given back after each batch and taken again before
//           the next and at the scan's end, so a pack waits at most one batch for a
//           search. Taken again, it must be refused to no pack-wanted mark and lie on
//           the files open: otherwise the scan ends with kLockRefused, the request is
//           answered 503 (the log is being packed) and nothing more is read
//   close   the memo file, the table, the in-use lock
//
// So no lock of this reader outlasts a request, a pack can run between two requests,
// and every request looks the names up afresh: after a pack it reads the packed pair.
// The reader needs only read access to the log's files: its locks are read locks, which
// wait for a door's write locks as a door's wait for them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/file_io.h"
#include "storage/log_session.h"
#include "storage/memo_batch.h"

namespace ravlet {

// One entry as the web view shows it: its record number and the eight entry fields as
// stored (full width, code page 437), and where its text lies. The owner key is not
// read into it: no page shows it.
struct LogEntry {
  int32_t Number = 0;
  std::array<std::string, 8> Fields;  // FN01 .. FN08
  std::string MemoBlock;              // MEMOFLD
};

// An entry as the record loop meets it: its number, and its fields as stored in the
// record as read. Valid only during the visit; CopyTo keeps what a LogEntry holds. A
// scan looks at one field of most records and keeps few of them, so nothing of the
// others is copied.
class ScannedEntry {
 public:
  explicit ScannedEntry(const LogRecordView& record) : record_(record) {}

  int32_t Number() const { return record_.Number(); }
  // Field `i` of LogEntry::Fields (the log's first fields), full width.
  std::string_view Field(std::size_t i) const { return record_.Field(i); }
  std::string_view MemoBlock() const { return record_.MemoBlock(); }
  void CopyTo(LogEntry& entry) const;
  LogEntry Entry() const {
    LogEntry entry;
    CopyTo(entry);
    return entry;
  }

 private:
  const LogRecordView& record_;
};

// What tells one state of the log from another (web/validator.h): both files' stamps.
// The table's size is among them, and with it the record count of its header.
struct LogVersion {
  FileStamp Table;
  FileStamp Memo;

  friend bool operator==(const LogVersion&, const LogVersion&) = default;
};

class LogReader {
 public:
  enum class Outcome {
    Open,          // the log is open
    PackUnderWay,  // a pack runs, or one was left unfinished: try again later
    Failed,        // the log could not be opened or has another layout; see Status()
  };

  LogReader() = default;
  ~LogReader() { Close(); }
  LogReader(const LogReader&) = delete;
  LogReader& operator=(const LogReader&) = delete;

  // How far Open goes.
  enum class Need {
    Version,  // the in-use lock, the pack check and the files' stamps: enough to tell
               // whether an answer made before still holds
    Records,  // all of it: the files open for reading records and texts
  };

  // Opens the log for one request, in the order of the file comment, as far as `need`
  // says; a reader opened for the version may be opened again for the records. This is
  // the one place where the web view opens the log. On any outcome but Open nothing
  // is held. Version() is then the files' stamps as the open found them: for Records,
  // those of the open files themselves.
  Outcome Open(const LogFiles& files, Need need = Need::Records);

  // Closes both files and gives the in-use lock up; nothing when not open.
  void Close();

  bool IsOpen() const { return log_.IsOpen(); }
  bool Held() const { return log_.Held(); }
  // The status of the failed open, or of the last failed read.
  uint16_t Status() const { return status_; }

  // The record count of the table's header as read at the open.
  int32_t RecordCount() const;

  // The log's version as the open found it. Only meaningful while held.
  const LogVersion& Version() const { return version_; }

  // Reads record `n` (1 to RecordCount()) into `entry`; `live` is false for a record
  // marked deleted. Returns 0 or the status of the failed lock or read.
  [[nodiscard]] uint16_t ReadEntry(int32_t n, LogEntry& entry, bool& live);

  // Reads the text of `entry`: `text` is set to its bytes before its end mark (at most
  // kLogTextSize - 1), held by the reader until its next read or its close. An entry
  // without a text gives an empty one. Returns 0 or the status of the failed lock or
  // read; `text` is then empty.
  [[nodiscard]] uint16_t ReadText(const LogEntry& entry, std::string_view& text);

  // Reads the text at `memoBlock` (an entry's MEMOFLD) as ReadText does, but gives the
  // bytes it lies in without looking for its end: the text ends at its first 0 or 26
  // byte, or at the end of `buffer`. A text of a batch (see ScanRecords and
  // ReadAheadTexts) is given where it lies in the batch, not copied. For a scan that
  // looks at every text and needs its length only for a few.
  [[nodiscard]] uint16_t ReadTextBuffer(std::string_view memoBlock, std::span<const char>& buffer);

  // Reads the texts of `entries` together, under one hold of the memo lock, with few
  // large reads of the memo file: ReadText and ReadTextBuffer then give them as they
  // were at this read, until the next scan or the close. A text that could not be read
  // so is left to their own read, which says why.
  void ReadAheadTexts(std::span<const LogEntry> entries);

  // The record loop: reads the records from `first` to `last` (either direction, both
  // included, clipped to the table) and calls `visit` with every live one until it
  // answers false. Deleted records are passed over. The records are read a batch at a
  // time (storage/scan_batch.h), and with `texts` the batch's texts too: ReadText and
  // ReadTextBuffer give those of the records visited as they were when their batch was
  // read. `visit` is called while no lock is held. Returns 0, or the status of the
  // first failed read, which ends the loop, or kLockRefused when a pack wants the log
  // or has replaced it since the scan began (see the file comment).
  using Visitor = std::function<bool(const ScannedEntry&)>;
  [[nodiscard]] uint16_t ScanRecords(int32_t first, int32_t last, bool texts,
                                     const Visitor& visit);

 private:
  // Reads record `n` into record_ under the table lock.
  [[nodiscard]] uint16_t ReadRecord(int32_t n, bool& live);

  LogSession log_{LogSession::Options{.Locks = true, .ReadOnly = true, .YieldInUse = true}};
  uint16_t status_ = 0;
  LogVersion version_;
  std::vector<char> record_;
  std::vector<char> memoBuffer_;
  // The texts read by ReadAheadTexts.
  MemoBatch aheadTexts_;
};

}  // namespace ravlet
