// A scan's read-ahead (see scan_batch.h).
#include "storage/scan_batch.h"

#include <algorithm>

#include "storage/status.h"

namespace ravlet {

void ScanBatch::Clear() {
  low_ = 1;
  high_ = 0;
  texts_.Clear();
}

bool ScanBatch::Plan(int32_t from, int32_t last, int32_t count, int32_t& low,
                     int32_t& high) const {
  const int step = last < from ? -1 : +1;
  const int64_t to = int64_t{from} + int64_t{step} * (size_ - 1);
  const int64_t end = step > 0 ? std::min<int64_t>({to, last, count})
                               : std::max<int64_t>({to, last, 1});
  low = static_cast<int32_t>(std::min<int64_t>(from, end));
  high = static_cast<int32_t>(std::max<int64_t>(from, end));
  return low >= 1 && high <= count && low <= high;
}

bool ScanBatch::Read(DbfTable* table, int32_t low, int32_t high, int32_t from,
                     const Texts* texts) {
  Clear();
  if (table == nullptr || low < 1 || low > high) return false;
  const auto started = clock_();
  recordLength_ = table->RecordLength;
  const int32_t records = high - low + 1;
  const size_t bytes = static_cast<size_t>(records) * recordLength_;
  if (images_.size() < bytes) images_.resize(bytes);
  int32_t got = 0;
  if (DbfReadRecords(table, low, records, images_, got) != kOk) got = 0;
  // A batch read short (the file ends early) holds the records read from `low` on; a
  // scan down needs the ones from `from` down.
  first_ = low;
  low_ = low;
  high_ = low + got - 1;
  if (!Holds(from)) {
    Clear();
    return false;
  }
  if (texts != nullptr) {
    ReadTexts(*texts, from, started + readLimit_);
    if (!texts_.ReadWhole()) EndAtLastText(*texts, from);
  }
  Pace(high_ - low_ + 1, clock_() - started);
  return true;
}

bool ScanBatch::AsksFor(const Texts& texts, int32_t record, int32_t& block) const {
  const std::span<const char> image = Image(record);
  if (image[0] != kRecordActive && !texts.DeletedToo) return false;
  return ParseMemoBlockText(std::string_view(image.data() + texts.Offset, texts.Width), block) &&
         block >= 1;
}

// The texts of the held records that `texts` asks for, in few large reads, listed from
// `from` on in the scan's order so that the reads bring first what the scan serves
// first, and stopping between two reads once it is `stopAt`. A text that cannot be
// taken from what was read is left to the caller's own read.
void ScanBatch::ReadTexts(const Texts& texts, int32_t from,
                          std::chrono::steady_clock::time_point stopAt) {
  if (texts.Memo == nullptr || size_t{texts.Offset} + texts.Width > recordLength_) return;
  const int step = from == high_ ? -1 : +1;
  std::vector<int32_t> blocks;
  for (int32_t record = from; Holds(record); record += step) {
    int32_t block = 0;
    if (AsksFor(texts, record, block)) blocks.push_back(block);
  }
  (void)texts_.Read(texts.Memo, std::move(blocks), texts.Limit,
                    [this, stopAt] { return clock_() >= stopAt; });
}

// Ends the batch, in the scan's order from `from`, at the last record before the first
// one whose text was not read; `from` stays in any case (its text is then read the
// usual way).
void ScanBatch::EndAtLastText(const Texts& texts, int32_t from) {
  if (texts.Memo == nullptr || size_t{texts.Offset} + texts.Width > recordLength_) return;
  const int step = from == high_ ? -1 : +1;
  int32_t kept = from;
  for (int32_t record = from + step; Holds(record); record += step) {
    int32_t block = 0;
    if (AsksFor(texts, record, block) && !texts_.Holds(block)) break;
    kept = record;
  }
  (step < 0 ? low_ : high_) = kept;
}

void ScanBatch::Pace(int32_t records, std::chrono::steady_clock::duration took) {
  const auto tookNs = std::max<int64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(took).count(), 1);
  const int64_t paced = int64_t{records} * std::chrono::nanoseconds(kBatchTime).count() / tookNs;
  size_ = static_cast<int32_t>(std::clamp<int64_t>(paced, std::max(size_ / 2, kLeastRecords),
                                                   std::min(size_ * 2, kMostRecords)));
}

}  // namespace ravlet
