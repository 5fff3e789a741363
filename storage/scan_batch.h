// A scan's read-ahead: a batch of the log's records read with one read of the table,
// and the texts of those of them the scan looks at, read with few large reads of the
// memo file (storage/memo_batch.h).
//
// A program that goes through many records in a row takes the locks once a batch
// rather than once a record:
//
//   Plan     which records the batch starting at a record takes (no lock needed)
//   locks    the caller takes them in the usual order: the memo lock first when texts
//            are read, then the table lock
//   Read     the records and the texts, under those locks
//   unlock   the caller gives the locks back before it serves the first record, so no
//            lock is held while a record is served
//
// What the batch holds is what a read of each record and each text would have given at
// the moment the batch was read. What it could not read (a table that ends early, a
// text it cannot stand in for) the caller reads the usual way, which reports why.
//
// The batch's size follows how long its reads take, so that a writer on another node
// never waits long for the locks: as many records as take kBatchTime at the pace of the
// batch before, but at most twice or half as many as that one, and between
// kLeastRecords and kMostRecords. Only the reads are timed: the locks' round trips cost
// the same for any size. Reads slower than the batch was sized for (a disk or a network
// that stalls) are cut short: the texts are read in the scan's order, and once the
// batch has read for its read limit it stops between two reads of texts and ends at the
// last record, in the scan's order, whose text it read; the next batch goes on from
// there.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "storage/dbf_table.h"
#include "storage/dbt_memo.h"
#include "storage/memo_batch.h"

namespace ravlet {

class ScanBatch {
 public:
  static constexpr auto kBatchTime = std::chrono::milliseconds(4);
  static constexpr int32_t kFirstRecords = 128;
  static constexpr int32_t kLeastRecords = 16;
  static constexpr int32_t kMostRecords = 2048;
  static constexpr auto kReadLimit = std::chrono::milliseconds(8);

  // Where a batch takes the time its reads take from: the steady clock, or in a test
  // a clock that moves only when told, so that what a batch holds and how large the
  // next one is do not depend on how busy the machine is.
  using Clock = std::chrono::steady_clock::time_point (*)();
  static std::chrono::steady_clock::time_point SteadyNow() {
    return std::chrono::steady_clock::now();
  }

  // A batch that stops reading texts after `readLimit` (0: after its first read of
  // texts), timed by `clock`.
  explicit ScanBatch(std::chrono::nanoseconds readLimit = kReadLimit,
                     Clock clock = &SteadyNow)
      : readLimit_(readLimit), clock_(clock) {}

  // The texts a batch reads: those named by the memo field at `offset` (of `width`
  // bytes) in a record, of live records only unless `deletedToo`, each as far as
  // `limit` bytes from its block reach: the size of the buffers they will be taken
  // into (at most MemoMaxLength, as a memo read takes no more).
  struct Texts {
    DbtMemo* Memo = nullptr;
    uint16_t Offset = 0;
    uint8_t Width = 0;
    bool DeletedToo = false;
    size_t Limit = 0;
  };

  // Forgets the records and texts held; the size of the next batch is kept, and the
  // memory for the next one.
  void Clear();
  // As Clear, and the next batch takes kFirstRecords again: for a new scan.
  void Restart() {
    Clear();
    size_ = kFirstRecords;
  }

  // The records low..high of the batch that starts at `from` and goes towards `last`
  // (down when `last` is below `from`): at most Size() of them, none beyond `last` and
  // none outside 1..`count`. False when `from` itself lies outside them.
  bool Plan(int32_t from, int32_t last, int32_t count, int32_t& low, int32_t& high) const;

  // Reads records low..high of `table` (as Plan gave them for `from`) with one read,
  // and with `texts` the texts of those records. The caller holds the locks. True when
  // the batch holds record `from`: a table that ends early gives fewer records, and a
  // batch that misses `from` holds nothing (its size is then left as it was). A batch
  // whose texts were not all read (the read limit, the most a MemoBatch holds, a read
  // that failed) holds the records from `from` on, in the scan's order, up to the last
  // whose text was read, and `from` itself in any case: the texts it lacks are left to
  // the caller's own reads.
  bool Read(DbfTable* table, int32_t low, int32_t high, int32_t from, const Texts* texts);

  // How many records the next batch takes.
  int32_t Size() const { return size_; }

  bool Holds(int32_t record) const { return record >= low_ && record <= high_; }
  // The image of held record `record`: the table's record length in bytes, its
  // deletion mark first.
  std::span<const char> Image(int32_t record) const {
    return {images_.data() + static_cast<size_t>(record - first_) * recordLength_, recordLength_};
  }
  // Takes the text at `blockText` into `buffer` as DbtReadMemo would have read it when
  // the batch was read; false when the batch cannot stand in for that read (see
  // MemoBatch::Take), and `buffer` is then as it was.
  bool TakeText(std::string_view blockText, std::span<char> buffer) const {
    return texts_.Take(blockText, buffer);
  }
  // The text TakeText would take into a buffer of `bufferSize` bytes, where it lies in
  // the batch (see MemoBatch::View); valid until the batch is read again or cleared.
  bool ViewText(std::string_view blockText, size_t bufferSize,
                std::span<const char>& text) const {
    return texts_.View(blockText, bufferSize, text);
  }

 private:
  // The size of the next batch after one of `records` whose reads took `took`.
  void Pace(int32_t records, std::chrono::steady_clock::duration took);
  // Whether `texts` asks for the text of held record `record`, which is then at `block`.
  bool AsksFor(const Texts& texts, int32_t record, int32_t& block) const;
  void ReadTexts(const Texts& texts, int32_t from, std::chrono::steady_clock::time_point stopAt);
  void EndAtLastText(const Texts& texts, int32_t from);

  std::chrono::nanoseconds readLimit_;
  Clock clock_;
  int32_t size_ = kFirstRecords;
  // The batch: records low_..high_ (none when high_ < low_), and the images read, that
  // of record first_ at their start.
  int32_t low_ = 1;
  int32_t high_ = 0;
  int32_t first_ = 1;
  size_t recordLength_ = 0;
  std::vector<char> images_;  // grown, never shrunk
  MemoBatch texts_;
};

}  // namespace ravlet
