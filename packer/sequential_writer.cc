// Sequential writes in large pieces (see sequential_writer.h).
#include "packer/sequential_writer.h"

#include <algorithm>

#include "storage/status.h"

namespace ravlet {

namespace {

constexpr size_t kWriteBufferBytes = size_t{1} << 20;

}  // namespace

SequentialWriter::SequentialWriter(File& file, int64_t start) : file_(file), flushedEnd_(start) {
  buffer_.reserve(kWriteBufferBytes);
}

uint16_t SequentialWriter::Append(std::string_view bytes) {
  while (status_ == kOk && !bytes.empty()) {
    size_t take = std::min(kWriteBufferBytes - buffer_.size(), bytes.size());
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes.remove_prefix(take);
    if (buffer_.size() == kWriteBufferBytes) (void)Flush();
  }
  return status_;
}

uint16_t SequentialWriter::AppendZeros(int64_t count) {
  while (status_ == kOk && count > 0) {
    size_t room = kWriteBufferBytes - buffer_.size();
    size_t take = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(room), count));
    buffer_.insert(buffer_.end(), take, '\0');
    count -= static_cast<int64_t>(take);
    if (buffer_.size() == kWriteBufferBytes) (void)Flush();
  }
  return status_;
}

uint16_t SequentialWriter::Flush() {
  if (status_ == kOk && !buffer_.empty()) {
    status_ = file_.WriteAt(flushedEnd_, buffer_);
    if (status_ == kOk) flushedEnd_ += static_cast<int64_t>(buffer_.size());
  }
  buffer_.clear();
  return status_;
}

}  // namespace ravlet
