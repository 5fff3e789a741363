// dBase III memo files: create, open, append, rewrite in place and read.
#include "storage/dbt_memo.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "storage/coding.h"
#include "storage/settings.h"
#include "storage/status.h"

namespace ravlet {
namespace {

bool IsOpen(const DbtMemo* memo) { return memo != nullptr && memo->OpenMark == kOpenMark; }

// Reads block 0 and returns its next free block in `next`.
uint16_t ReadMemoHeader(File& file, int32_t& next) {
  std::vector<char> block;
  try {
    block.resize(kMemoBlockSize);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  size_t got = 0;
  uint16_t s = file.ReadAt(0, block, got);
  if (s == kOk && got < block.size()) s = kReadPastEnd;
  if (s == kOk) next = static_cast<int32_t>(DecodeFixed32(block.data() + kMemoNextFreeOffset));
  return s;
}

// Ends the text in place: at its first NUL or 0x1A, or in the last byte the memo may
// use. Returns the memo's length with its 0x1A, or 0 when the buffer holds no byte.
size_t EndText(std::span<char> text) {
  size_t limit = std::min<size_t>(text.size(), static_cast<size_t>(std::max(MemoMaxLength, 0)));
  if (limit == 0) return 0;
  size_t p = MemoTextLength(text, limit - 1);
  text[p] = kTextEndMark;
  return p + 1;
}

// The block of an existing memo: a number whose block starts inside the file, past
// the header. 515 otherwise.
uint16_t MemoBlock(DbtMemo& memo, std::string_view blockText, int32_t& block) {
  if (!ParseMemoBlockText(blockText, block)) return kNoSuchName;
  int64_t size = 0;
  uint16_t s = memo.Handle->Size(size);
  if (s != kOk) return s;
  if (!MemoBlockInFile(block, size)) return kNoSuchName;
  return kOk;
}

}  // namespace

DbtMemo::~DbtMemo() {
  if (Handle) (void)Handle->Close();
}

size_t MemoTextLength(std::span<const char> bytes, size_t limit) {
  limit = std::min(limit, bytes.size());
  size_t length = 0;
  while (length < limit && bytes[length] != '\0' && bytes[length] != kTextEndMark) ++length;
  return length;
}

std::array<char, kMemoBlockSize> MemoHeader(int32_t nextFree) {
  std::array<char, kMemoBlockSize> header{};
  EncodeFixed32(header.data() + kMemoNextFreeOffset, static_cast<uint32_t>(nextFree));
  return header;
}

std::string MemoBlockText(int32_t block) {
  std::string digits = std::to_string(block);
  if (digits.size() >= static_cast<size_t>(kMemoBlockTextLength)) return digits;
  return std::string(kMemoBlockTextLength - digits.size(), ' ') + digits;
}

uint16_t DbtCreate(std::string_view name) {
  std::unique_ptr<File> file;
  uint16_t s = CurrentFileSystem().Open(std::string(name), FileSystem::OpenMode::Create, file);
  if (s != kOk) return s;
  // The header, then one end mark where the first memo will start.
  std::array<char, kMemoBlockSize + 1> image{};
  const std::array<char, kMemoBlockSize> header = MemoHeader(1);
  std::copy(header.begin(), header.end(), image.begin());
  image[kMemoBlockSize] = kTextEndMark;
  s = file->WriteAt(0, image);
  (void)file->Close();
  return s;
}

uint16_t DbtOpen(std::string_view name, ShareMode mode, DbtMemoPtr& memo) {
  memo.reset();
  DbtMemoPtr m(new (std::nothrow) DbtMemo);
  if (!m) return kOutOfMemory;
  m->OpenMark = kMemoNotOpen;
  m->Name = std::string(name);
  m->Mode = mode;
  // The network-shareable attribute of DOS has no counterpart here; nothing to set.
  uint16_t s = CurrentFileSystem().Open(m->Name, FileOpenModeFor(mode), m->Handle);
  // Texts are read through a mapping of the file (a scan reads one for every record).
  // Should another program cut the file under it, bytes past the new end read as
  // zeros or not at all, and a text ends at its first zero byte as at the end of the
  // file: the same text either way. (A table is read with reads: a record cut short
  // must be seen as one.)
  if (s == kOk) {
    m->Handle->ReadThroughMapping();
    s = ReadMemoHeader(*m->Handle, m->NextFreeBlock);
  }
  if (s != kOk) return s;
  m->OpenMark = kOpenMark;
  m->ShareFlags = ShareFlagsFor(mode);
  m->LockState = 0;
  memo = std::move(m);
  return kOk;
}

uint16_t DbtClose(DbtMemoPtr& memo) {
  if (!memo) return kMemoNotOpen;
  uint16_t s = memo->Handle ? memo->Handle->Close() : kFileNotOpen;
  memo->Handle.reset();
  memo->OpenMark = 0;
  memo.reset();
  return s;
}

uint16_t DbtReopen(DbtMemo* memo) {
  if (memo == nullptr) return kMemoNotOpen;
  if (memo->Handle) (void)memo->Handle->Close();
  memo->Handle.reset();
  memo->OpenMark = kMemoNotOpen;
  memo->LockState = 0;
  uint16_t s = CurrentFileSystem().Open(memo->Name, FileOpenModeFor(memo->Mode), memo->Handle);
  if (s == kOk) {
    memo->Handle->ReadThroughMapping();
    s = ReadMemoHeader(*memo->Handle, memo->NextFreeBlock);
  }
  if (s != kOk) {
    memo->Handle.reset();
    return s;
  }
  memo->OpenMark = kOpenMark;
  return kOk;
}

uint16_t DbtAppendMemo(DbtMemo* memo, std::span<char> text, std::string& blockText) {
  if (!IsOpen(memo)) return kMemoNotOpen;
  int32_t next = 0;
  uint16_t s = ReadMemoHeader(*memo->Handle, next);
  if (s != kOk) return s;
  memo->NextFreeBlock = next;

  // The next free block is outside input: it must lie past the header and at most one
  // block past the end of the file (a memo of a whole number of blocks ends a block
  // short of it), so that no append ever lands far beyond the file.
  int64_t size = 0;
  s = memo->Handle->Size(size);
  if (s != kOk) return s;
  if (next < 1 || MemoBlockOffset(next) > size + kMemoBlockSize) {
    return kNotDbaseFile;
  }
  size_t n = EndText(text);
  if (n == 0) return kOutOfMemory;
  int64_t newNext = next + MemoBlocksReserved(static_cast<int64_t>(n));
  if (newNext > std::numeric_limits<int32_t>::max()) return kNotDbaseFile;

  s = memo->Handle->WriteAt(MemoBlockOffset(next), text.first(n));
  if (s != kOk) return s;
  blockText = MemoBlockText(next);
  memo->NextFreeBlock = static_cast<int32_t>(newNext);
  return memo->Handle->WriteAt(0, MemoHeader(memo->NextFreeBlock));
}

uint16_t DbtRewriteMemo(DbtMemo* memo, std::span<char> text, std::string_view blockText) {
  if (!IsOpen(memo)) return kMemoNotOpen;
  int32_t block = 0;
  uint16_t s = MemoBlock(*memo, blockText, block);
  if (s != kOk) return s;
  size_t n = EndText(text);
  if (n == 0) return kOutOfMemory;
  return memo->Handle->WriteAt(MemoBlockOffset(block), text.first(n));
}

namespace {

// Ends a text of which `got` bytes were read into `buffer`, `limit` at most: the text
// always ends inside the buffer, so a memo cut short by the end of the file ends where
// its data ends, and one without an end mark is cut at the last byte.
void EndReadText(std::span<char> buffer, size_t got, size_t limit) {
  if (buffer[got - 1] != kTextEndMark &&
      std::memchr(buffer.data(), kTextEndMark, got) == nullptr) {
    buffer[std::min(got, limit - 1)] = kTextEndMark;
  }
}

// The bytes a memo may take up in a buffer of `size` bytes; 0 when memos cannot be read
// at all.
size_t MemoLimit(size_t size) {
  if (MemoMaxLength < 3) return 0;
  return std::min<size_t>(size, static_cast<size_t>(MemoMaxLength));
}

}  // namespace

uint16_t DbtReadMemo(DbtMemo* memo, std::span<char> buffer, std::string_view blockText) {
  if (MemoMaxLength < 3) return kOutOfMemory;
  if (!IsOpen(memo)) return kMemoNotOpen;
  const size_t limit = MemoLimit(buffer.size());
  if (limit < 1) return kOutOfMemory;
  // One read up to the end mark, and no look at the file's size: a block at or past
  // the end of the file names no memo of it, which the read itself shows by bringing
  // nothing. (A scan reads a memo for every record, so every system call and every
  // byte saved here counts.)
  int32_t block = 0;
  if (!ParseMemoBlockText(blockText, block) || block < 1) return kNoSuchName;
  size_t got = 0;
  uint16_t s =
      memo->Handle->ReadUpTo(MemoBlockOffset(block), buffer.first(limit), kTextEndMark, got);
  if (s != kOk) return s;
  if (got == 0) return kNoSuchName;
  EndReadText(buffer, got, limit);
  return kOk;
}

uint16_t DbtReadBytes(DbtMemo* memo, int64_t offset, std::span<char> out, size_t& got) {
  got = 0;
  if (!IsOpen(memo)) return kMemoNotOpen;
  return memo->Handle->ReadAt(offset, out, got);
}

namespace {

// Where the memo at `blockText` lies in `bytes` (the file's bytes from `bytesOffset`):
// `from` is set to the bytes from its start that a read into a buffer of `bufferSize`
// bytes brings, end mark or not, at most `limit`, which is set too.
uint16_t LocateMemo(std::span<const char> bytes, int64_t bytesOffset, bool bytesEndFile,
                    size_t bufferSize, std::string_view blockText, std::span<const char>& from,
                    size_t& limit) {
  limit = MemoLimit(bufferSize);
  if (limit < 1) return kOutOfMemory;
  int32_t block = 0;
  if (!ParseMemoBlockText(blockText, block) || block < 1) return kNoSuchName;
  const int64_t start = MemoBlockOffset(block) - bytesOffset;
  const int64_t end = bytesOffset + static_cast<int64_t>(bytes.size());
  // Bytes that do not reach as far as a read of the file would are no stand-in for it.
  if (start < 0 || (!bytesEndFile && end < MemoBlockOffset(block) + static_cast<int64_t>(limit))) {
    return kReadPastEnd;
  }
  from = start < static_cast<int64_t>(bytes.size()) ? bytes.subspan(static_cast<size_t>(start))
                                                    : std::span<const char>();
  from = from.first(std::min(from.size(), limit));
  if (from.empty()) return kNoSuchName;  // the block lies past the file's end
  return kOk;
}

}  // namespace

uint16_t DbtMemoFromBytes(std::span<const char> bytes, int64_t bytesOffset, bool bytesEndFile,
                          std::span<char> buffer, std::string_view blockText) {
  std::span<const char> from;
  size_t limit = 0;
  const uint16_t s =
      LocateMemo(bytes, bytesOffset, bytesEndFile, buffer.size(), blockText, from, limit);
  if (s != kOk) return s;
  // As a read up to the end mark: the bytes through the first end mark, at most `limit`.
  const void* mark = std::memchr(from.data(), kTextEndMark, from.size());
  const size_t got = mark != nullptr
                         ? static_cast<size_t>(static_cast<const char*>(mark) - from.data()) + 1
                         : from.size();
  std::copy_n(from.data(), got, buffer.data());
  EndReadText(buffer, got, limit);
  return kOk;
}

uint16_t DbtMemoInBytes(std::span<const char> bytes, int64_t bytesOffset, bool bytesEndFile,
                        size_t bufferSize, std::string_view blockText,
                        std::span<const char>& text) {
  text = {};
  std::span<const char> from;
  size_t limit = 0;
  const uint16_t s =
      LocateMemo(bytes, bytesOffset, bytesEndFile, bufferSize, blockText, from, limit);
  if (s != kOk) return s;
  // A read keeps at most limit - 1 bytes before an end mark: it puts one in the last
  // byte when it brought none before. Up to there the bytes are the text's, or run on
  // past its end mark, which a reader stops at.
  text = from.first(std::min(from.size(), limit - 1));
  return kOk;
}

bool ParseMemoBlockText(std::string_view text, int32_t& block) {
  text = text.substr(0, kMemoBlockTextLength);
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return false;
  // Blanks may follow the number too: tools that store it left-aligned pad it so.
  size_t end = text.size();
  while (end > i && text[end - 1] == ' ') --end;
  int64_t value = 0;
  for (; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  if (value > std::numeric_limits<int32_t>::max()) return false;
  block = static_cast<int32_t>(value);
  return true;
}

}  // namespace ravlet
