// The texts of a batch of records, read together (see memo_batch.h).
#include "storage/memo_batch.h"

#include <algorithm>
#include <memory>

#include "storage/status.h"

namespace ravlet {

std::vector<MemoSpan> MemoReadSpans(std::span<const int32_t> blocks, int64_t limit, int64_t gap,
                                    int64_t most) {
  std::vector<MemoSpan> spans;
  for (size_t first = 0; first < blocks.size();) {
    const int64_t start = MemoBlockOffset(blocks[first]);
    size_t past = first + 1;
    while (past < blocks.size() &&
           MemoBlockOffset(blocks[past]) <= MemoBlockOffset(blocks[past - 1]) + limit + gap &&
           MemoBlockOffset(blocks[past]) + limit - start <= most) {
      ++past;
    }
    const int64_t end = MemoBlockOffset(blocks[past - 1]) + limit;
    spans.push_back({start, end - start, first, past});
    first = past;
  }
  return spans;
}

void MemoBatch::Clear() {
  blocks_.clear();
  held_.clear();
  whole_ = true;
  used_ = 0;
}

uint16_t MemoBatch::Read(DbtMemo* memo, std::vector<int32_t> blocks, size_t limit,
                         const std::function<bool()>& stop) {
  Clear();
  std::erase_if(blocks, [](int32_t block) { return block < 1; });
  blocks_ = blocks;
  std::sort(blocks_.begin(), blocks_.end());
  blocks_.erase(std::unique(blocks_.begin(), blocks_.end()), blocks_.end());
  const std::vector<MemoSpan> spans =
      MemoReadSpans(blocks_, static_cast<int64_t>(limit), kGap, kMostRead);

  // The order of the reads: each span ranked by the first of its texts in `blocks`.
  std::vector<size_t> rank(spans.size(), blocks.size());
  for (size_t i = 0; i < blocks.size(); ++i) {
    const auto index = static_cast<size_t>(
        std::lower_bound(blocks_.begin(), blocks_.end(), blocks[i]) - blocks_.begin());
    const auto span = static_cast<size_t>(
        std::upper_bound(spans.begin(), spans.end(), index,
                         [](size_t at, const MemoSpan& sp) { return at < sp.Past; }) -
        spans.begin());
    rank[span] = std::min(rank[span], i);
  }
  std::vector<size_t> order(spans.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&rank](size_t a, size_t b) { return rank[a] < rank[b]; });

  // The spans read: those that fit within the most held, and at least the first.
  size_t total = 0;
  size_t reading = 0;
  while (reading < order.size() &&
         (reading == 0 || total + static_cast<size_t>(spans[order[reading]].Length) <= mostHeld_)) {
    total += static_cast<size_t>(spans[order[reading++]].Length);
  }
  if (capacity_ < total) {
    bytes_.reset();
    capacity_ = std::max(total, mostHeld_);
    bytes_ = std::make_unique_for_overwrite<char[]>(capacity_);
  }
  uint16_t s = kOk;
  for (size_t i = 0; i < reading; ++i) {
    if (i > 0 && stop && stop()) break;
    const MemoSpan& span = spans[order[i]];
    const std::span<char> into(bytes_.get() + used_, static_cast<size_t>(span.Length));
    size_t got = 0;
    s = DbtReadBytes(memo, span.Offset, into, got);
    if (s != kOk) break;
    held_.push_back({span, used_, got, got < into.size()});
    used_ += got;
  }
  whole_ = held_.size() == spans.size();
  // Kept in the file's order, which the texts are looked up by.
  std::sort(held_.begin(), held_.end(),
            [](const HeldSpan& a, const HeldSpan& b) { return a.Span.First < b.Span.First; });
  return s;
}

const MemoBatch::HeldSpan* MemoBatch::Holding(int32_t block) const {
  const auto found = std::lower_bound(blocks_.begin(), blocks_.end(), block);
  if (found == blocks_.end() || *found != block) return nullptr;
  const auto index = static_cast<size_t>(found - blocks_.begin());
  // The held span whose blocks run past `index`; it holds it when it starts at or before it.
  const auto held = std::upper_bound(held_.begin(), held_.end(), index,
                                     [](size_t i, const HeldSpan& h) { return i < h.Span.Past; });
  if (held == held_.end() || held->Span.First > index) return nullptr;
  return &*held;
}

const MemoBatch::HeldSpan* MemoBatch::Holding(std::string_view blockText) const {
  int32_t block = 0;
  return ParseMemoBlockText(blockText, block) ? Holding(block) : nullptr;
}

bool MemoBatch::Take(std::string_view blockText, std::span<char> buffer) const {
  const HeldSpan* held = Holding(blockText);
  if (held == nullptr) return false;
  const std::span<const char> bytes(bytes_.get() + held->Start, held->Got);
  // DbtMemoFromBytes writes nothing into `buffer` when it fails.
  return DbtMemoFromBytes(bytes, held->Span.Offset, held->AtEnd, buffer, blockText) == kOk;
}

bool MemoBatch::View(std::string_view blockText, size_t bufferSize,
                     std::span<const char>& text) const {
  text = {};
  const HeldSpan* held = Holding(blockText);
  if (held == nullptr) return false;
  const std::span<const char> bytes(bytes_.get() + held->Start, held->Got);
  return DbtMemoInBytes(bytes, held->Span.Offset, held->AtEnd, bufferSize, blockText, text) ==
         kOk;
}

}  // namespace ravlet
