// Bytes written one after another into a file from a start offset, collected and
// written in large pieces: how the packer's pass writes its new table and memo file.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "os/file_io.h"

namespace ravlet {

// The first failure sticks: later appends write nothing and report it.
class SequentialWriter {
 public:
  SequentialWriter(File& file, int64_t start);

  // Where the next byte appended will stand in the file.
  int64_t Position() const { return flushedEnd_ + static_cast<int64_t>(buffer_.size()); }

  [[nodiscard]] uint16_t Append(std::string_view bytes);
  [[nodiscard]] uint16_t AppendZeros(int64_t count);
  // Writes what is collected.
  [[nodiscard]] uint16_t Flush();

 private:
  File& file_;
  int64_t flushedEnd_;
  std::vector<char> buffer_;
  uint16_t status_ = 0;
};

}  // namespace ravlet
