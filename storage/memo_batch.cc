// The texts of a batch of records, read together (see memo_batch.h).
#include "storage/memo_batch.h"

#include <algorithm>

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
  used_ = 0;
}

uint16_t MemoBatch::Read(DbtMemo* memo, std::vector<int32_t> blocks, size_t limit) {
  Clear();
  std::erase_if(blocks, [](int32_t block) { return block < 1; });
  std::sort(blocks.begin(), blocks.end());
  blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
  blocks_ = std::move(blocks);
  const std::vector<MemoSpan> spans =
      MemoReadSpans(blocks_, static_cast<int64_t>(limit), kGap, kMostRead);
  // The spans read: those that fit within the most held, and at least the first.
  size_t total = 0;
  size_t reading = 0;
  while (reading < spans.size() &&
         (reading == 0 || total + static_cast<size_t>(spans[reading].length) <= mostHeld_)) {
    total += static_cast<size_t>(spans[reading++].length);
  }
  // Only growth is filled; the bytes of earlier batches are written over.
  if (bytes_.size() < total) bytes_.resize(total);
  for (const MemoSpan& span : std::span(spans).first(reading)) {
    const std::span<char> into(bytes_.data() + used_, static_cast<size_t>(span.length));
    size_t got = 0;
    const uint16_t s = DbtReadBytes(memo, span.offset, into, got);
    if (s != kOk) return s;
    held_.push_back({span, used_, got, got < into.size()});
    used_ += got;
  }
  return kOk;
}

const MemoBatch::HeldSpan* MemoBatch::Holding(std::string_view blockText) const {
  int32_t block = 0;
  if (!ParseMemoBlockText(blockText, block)) return nullptr;
  const auto found = std::lower_bound(blocks_.begin(), blocks_.end(), block);
  if (found == blocks_.end() || *found != block) return nullptr;
  const auto index = static_cast<size_t>(found - blocks_.begin());
  // The held span whose blocks run past `index`; it holds it when it starts at or before it.
  const auto held = std::upper_bound(held_.begin(), held_.end(), index,
                                     [](size_t i, const HeldSpan& h) { return i < h.span.past; });
  if (held == held_.end() || held->span.first > index) return nullptr;
  return &*held;
}

bool MemoBatch::Take(std::string_view blockText, std::span<char> buffer) const {
  const HeldSpan* held = Holding(blockText);
  if (held == nullptr) return false;
  const std::span<const char> bytes(bytes_.data() + held->start, held->got);
  // DbtMemoFromBytes writes nothing into `buffer` when it fails.
  return DbtMemoFromBytes(bytes, held->span.offset, held->atEnd, buffer, blockText) == kOk;
}

bool MemoBatch::View(std::string_view blockText, size_t bufferSize,
                     std::span<const char>& text) const {
  text = {};
  const HeldSpan* held = Holding(blockText);
  if (held == nullptr) return false;
  const std::span<const char> bytes(bytes_.data() + held->start, held->got);
  return DbtMemoInBytes(bytes, held->span.offset, held->atEnd, bufferSize, blockText, text) ==
         kOk;
}

}  // namespace ravlet
