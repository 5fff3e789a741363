// The memo files of the packer's pass: the old one read memo by memo through a window,
// the new one written memo after memo from block 1. Both follow the memo file's block
// rules of storage/dbt_memo.h, so what they read and write is what the engine reads
// and writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "packer/sequential_writer.h"
#include "os/file_io.h"

namespace ravlet {

// Reads memos as the engine's DbtReadMemo does (up to MemoMaxLength bytes from the
// start of the block; the text ends at its first end mark or NUL, where the file ends,
// or after MemoMaxLength - 1 characters) through a window over the file: memos mostly
// lie in record order, so one read serves many.
class MemoReader {
 public:
  explicit MemoReader(File& file) : file_(file) {}

  // Takes the window's memory and the file's size.
  [[nodiscard]] uint16_t Start();

  // Sets `text` to the memo's text without its end mark; it stays valid until the
  // next call. 515 for a block text that names no memo of the file; an I/O error as
  // the file gave it.
  [[nodiscard]] uint16_t Read(std::string_view blockText, std::string_view& text);

 private:
  File& file_;
  int64_t fileSize_ = 0;
  std::vector<char> window_;
  int64_t windowOffset_ = 0;
  int64_t windowLength_ = 0;
};

// Appends memos to a fresh memo file (as DbtCreate made it) from block 1, as
// DbtAppendMemo lays them out, and writes the header once at the end.
class MemoWriter {
 public:
  explicit MemoWriter(File& file);

  // Appends `text` and its end mark at the next free block; `blockText` receives the
  // block's text.
  [[nodiscard]] uint16_t Append(std::string_view text, std::string& blockText);

  // Writes what is buffered and then the header. A file that got no memo keeps the
  // header DbtCreate wrote, which already says block 1.
  [[nodiscard]] uint16_t Finish();

 private:
  File& file_;
  SequentialWriter out_;
  int32_t nextFree_ = 1;
};

}  // namespace ravlet
