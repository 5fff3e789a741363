// The old and the new memo file of the packer's pass (see memo_streams.h).
#include "packer/memo_streams.h"

#include <algorithm>
#include <span>

#include "storage/dbf_table.h"
#include "storage/dbt_memo.h"
#include "storage/settings.h"
#include "storage/status.h"

namespace ravlet {

namespace {

constexpr size_t kMemoWindowBytes = size_t{1} << 18;

}  // namespace

uint16_t MemoReader::Start() {
  window_.resize(std::max(kMemoWindowBytes, static_cast<size_t>(std::max(MemoMaxLength, 0))));
  return file_.Size(fileSize_);
}

uint16_t MemoReader::Read(std::string_view blockText, std::string_view& text) {
  if (MemoMaxLength < 3) return kOutOfMemory;
  int32_t block = 0;
  if (!ParseMemoBlockText(blockText, block)) return kNoSuchName;
  if (!MemoBlockInFile(block, fileSize_)) return kNoSuchName;
  const int64_t offset = MemoBlockOffset(block);
  int64_t want = std::min<int64_t>(MemoMaxLength, fileSize_ - offset);
  if (offset < windowOffset_ || offset + want > windowOffset_ + windowLength_) {
    size_t got = 0;
    uint16_t status = file_.ReadAt(offset, window_, got);
    if (status != kOk) {
      // Perhaps only a later part of the window is unreadable: try the memo alone.
      status = file_.ReadAt(offset, std::span<char>(window_.data(), static_cast<size_t>(want)), got);
    }
    if (status != kOk) {
      windowLength_ = 0;
      return status;
    }
    windowOffset_ = offset;
    windowLength_ = static_cast<int64_t>(got);
    want = std::min(want, windowLength_);
  }
  const std::span<const char> memo(window_.data() + (offset - windowOffset_),
                                   static_cast<size_t>(want));
  text = std::string_view(memo.data(), MemoTextLength(memo, static_cast<size_t>(MemoMaxLength - 1)));
  return kOk;
}

MemoWriter::MemoWriter(File& file) : file_(file), out_(file, kMemoBlockSize) {}

uint16_t MemoWriter::Append(std::string_view text, std::string& blockText) {
  uint16_t status = out_.AppendZeros(MemoBlockOffset(nextFree_) - out_.Position());
  if (status == kOk) status = out_.Append(text);
  if (status == kOk) status = out_.Append(std::string_view(&kTextEndMark, 1));
  if (status != kOk) return status;
  blockText = MemoBlockText(nextFree_);
  nextFree_ += static_cast<int32_t>(MemoBlocksReserved(static_cast<int64_t>(text.size()) + 1));
  return kOk;
}

uint16_t MemoWriter::Finish() {
  uint16_t status = out_.Flush();
  if (status != kOk || nextFree_ == 1) return status;
  return file_.WriteAt(0, MemoHeader(nextFree_));
}

}  // namespace ravlet
