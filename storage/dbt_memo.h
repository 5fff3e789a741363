// dBase III memo files.
//
// File layout: blocks of 512 bytes; block b starts at byte b * 512.
//
//   block 0   next free block number, 32 bits little-endian, signed; then 508 zeros
//   a memo    its text bytes and one 0x1A, from the first byte of its block; a memo of
//             n bytes (0x1A counted) takes n / 512 + 1 blocks
//
// A table record holds a memo's block number as text: the number right-aligned in
// 10 characters with leading blanks ("         1"). The file only grows; the packer
// takes space back. A new file is 513 bytes: the header (next free 1) and one 0x1A.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "storage/dbf_table.h"
#include "os/file_io.h"

namespace ravlet {

inline constexpr int kMemoBlockSize = 512;
inline constexpr int kMemoNextFreeOffset = 0;  // in block 0
inline constexpr int kMemoBlockTextLength = 10;

// The block rules of the file, for every program that reads or writes one.

// The byte where block `block` starts.
inline int64_t MemoBlockOffset(int32_t block) { return int64_t{block} * kMemoBlockSize; }

// The blocks an append of a memo of `bytes` bytes (its end mark counted) reserves: the
// next free block moves on by bytes / 512 + 1, so a memo of exactly 512 bytes reserves
// two although it fills one.
inline int64_t MemoBlocksReserved(int64_t bytes) { return bytes / kMemoBlockSize + 1; }

// The blocks that `bytes` bytes fill from the start of a block: 0 for none, 1 for 1 to
// 512, 2 for 513 to 1024. A memo in the file fills the blocks of its bytes with its end
// mark; a rewrite in place must fit in those.
inline int64_t MemoBlocksFilled(int64_t bytes) {
  return (bytes + kMemoBlockSize - 1) / kMemoBlockSize;
}

// Whether `block` can name a memo of a file of `fileSize` bytes: past the header, and
// starting inside the file.
inline bool MemoBlockInFile(int32_t block, int64_t fileSize) {
  return block >= 1 && MemoBlockOffset(block) < fileSize;
}

// The length of the text at the start of `bytes`: up to its first NUL or end mark,
// and at most `limit` bytes.
size_t MemoTextLength(std::span<const char> bytes, size_t limit);

// Block 0 of a memo file whose next free block is `nextFree`: the number, then zeros.
std::array<char, kMemoBlockSize> MemoHeader(int32_t nextFree);

// One open memo file. DbtOpen creates it and DbtClose releases it.
struct DbtMemo {
  ~DbtMemo();

  std::string Name;
  std::unique_ptr<File> Handle;
  uint16_t OpenMark = 0;       // 519 while opening, 505 while open
  int32_t NextFreeBlock = 0;   // as last read or computed
  uint8_t LockState = 0;       // 1 while this handle holds the memo lock
  uint8_t ShareFlags = 0;      // ShareFlagsFor(the open mode)
  ShareMode Mode = kShareExclusive;
};

using DbtMemoPtr = std::unique_ptr<DbtMemo>;

// Creates (or empties) a memo file and writes the 513 bytes of a new one.
[[nodiscard]] uint16_t DbtCreate(std::string_view name);

// Opens a memo file and reads its header. On failure `memo` is null: an OS code, or
// 100 for a file shorter than 512 bytes. Takes no lock. A damaged next free block is
// kept as read (memos can still be read; the packer relies on that) and refused by
// the next append.
[[nodiscard]] uint16_t DbtOpen(std::string_view name, ShareMode mode, DbtMemoPtr& memo);

// Closes the file and releases the handle (memo is null afterwards).
[[nodiscard]] uint16_t DbtClose(DbtMemoPtr& memo);

// Closes and opens the file again and rereads the next free block. The handle then
// holds no lock. On failure the handle counts as not open (519) until closed.
[[nodiscard]] uint16_t DbtReopen(DbtMemo* memo);

// Ends the text (at its first NUL or 0x1A, or cut to MemoMaxLength - 1 characters; the
// buffer is changed in place), writes it at the next free block read from the file,
// sets `blockText` to that block's 10-character text and writes the new header.
// 501, with nothing written, when the next free block is below 1 or lies more than a
// block past the end of the file.
// `text` must hold at least MemoMaxLength bytes or the text is cut at its end.
[[nodiscard]] uint16_t DbtAppendMemo(DbtMemo* memo, std::span<char> text, std::string& blockText);

// Ends the text as an append does and writes it over the memo at `blockText`. The
// header is not touched. 515 for a block text that names no memo of the file.
[[nodiscard]] uint16_t DbtRewriteMemo(DbtMemo* memo, std::span<char> text, std::string_view blockText);

// Reads the memo at `blockText` into `buffer` (up to MemoMaxLength bytes). The text
// always ends with a 0x1A inside the buffer: when the file ends first, or the memo has
// no end mark, one is put right after the data read (or in the last byte). 515 for a
// block text that is not a number or names no memo of the file; 514 when
// MemoMaxLength is below 3.
[[nodiscard]] uint16_t DbtReadMemo(DbtMemo* memo, std::span<char> buffer, std::string_view blockText);

// A scan reads the texts of many records with few reads: DbtReadBytes reads bytes of the
// memo file from `offset` with one read (fewer at the end of the file), and
// DbtMemoFromBytes takes the memo at `blockText` out of bytes so read, exactly as
// DbtReadMemo reads it from the file. `bytes` are the file's bytes from `bytesOffset`;
// they must hold all of the file from the memo's block on, up to MemoMaxLength bytes
// past its start (or to the end of the file, `bytesEndFile` set). Returns what
// DbtReadMemo would return for it: 0, 514 or 515.
[[nodiscard]] uint16_t DbtReadBytes(DbtMemo* memo, int64_t offset, std::span<char> out,
                                    size_t& got);
[[nodiscard]] uint16_t DbtMemoFromBytes(std::span<const char> bytes, int64_t bytesOffset,
                                        bool bytesEndFile, std::span<char> buffer,
                                        std::string_view blockText);
// DbtMemoInBytes finds that memo where it lies in `bytes` instead of copying it out, for
// a reader that only looks at it: `text` is set to the bytes from its start that hold
// what DbtMemoFromBytes would leave in a buffer of `bufferSize` bytes. The text is the
// start of them up to its first 0 or 26 byte, or all of them; they may run on past its
// end mark. The same statuses; `text` is empty on failure.
[[nodiscard]] uint16_t DbtMemoInBytes(std::span<const char> bytes, int64_t bytesOffset,
                                      bool bytesEndFile, size_t bufferSize,
                                      std::string_view blockText, std::span<const char>& text);

// The 10-character block text of block `block`.
std::string MemoBlockText(int32_t block);

// The block a block text names: decimal digits with blanks before or after them and
// nothing else. False for an empty or all-blank text, any other character, or a number beyond 32
// bits; `block` is then unchanged. Whether the block lies inside a file is the caller's
// check.
bool ParseMemoBlockText(std::string_view text, int32_t& block);

}  // namespace ravlet
