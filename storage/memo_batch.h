// The texts of a batch of records, read together.
//
// A scan that holds the memo lock for many records at once reads their texts with a few
// large reads of the memo file instead of one read each: the texts of records stored
// one after another lie near each other in the file. MemoBatch lays the texts' blocks
// out in spans, reads each span with one read (DbtReadBytes) and keeps the bytes; Take
// then takes a text out of them (DbtMemoFromBytes) exactly as DbtReadMemo would have
// read it from the file when the span was read.
//
// The layout (MemoReadSpans): the blocks in order; a span runs from one text's block to
// as far as a read of the largest text reaches from the last block in it; a text whose
// block lies within kGap bytes of that reach joins the span, as long as the span stays
// within kMostRead bytes. A span therefore always holds every byte that a read of each
// of its texts would bring.
//
// The spans are read in the order in which the caller will take their texts, and the
// reads may be stopped between two spans (a scan that has held the locks long enough):
// the texts of the spans read are held, the others are not. A span is therefore kept
// to a megabyte, which a shared disk reads in a few milliseconds: about what a network
// file system moves in one request, so that smaller spans would cost more round trips.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "storage/dbt_memo.h"

namespace ravlet {

// One read of the memo file: `Length` bytes from `Offset`, holding the texts at
// blocks[First] .. blocks[Past - 1] of the sorted blocks it was laid out for.
struct MemoSpan {
  int64_t Offset = 0;
  int64_t Length = 0;
  size_t First = 0;
  size_t Past = 0;
};

// The spans for the texts at `blocks` (sorted, each at least 1, no repeats), each text
// read as far as `limit` bytes from its block: texts closer than `gap` bytes share a
// span, and a span grows no longer than `most` bytes (one text's reach may exceed it).
std::vector<MemoSpan> MemoReadSpans(std::span<const int32_t> blocks, int64_t limit, int64_t gap,
                                    int64_t most);

class MemoBatch {
 public:
  // Texts closer than this share a read, and a read stops growing at this many bytes.
  static constexpr int64_t kGap = 64 << 10;
  static constexpr int64_t kMostRead = 1 << 20;
  // A batch holds no more than this many bytes of texts: spans past it are not read,
  // and their texts are left to the reader's own reads. (Texts far apart, as in a log
  // much deleted or re-written and not packed, cost a read of up to a text's largest
  // extent each; a batch of many such records would otherwise hold megabytes of them.)
  static constexpr size_t kMostHeld = 8 << 20;

  explicit MemoBatch(size_t mostHeld = kMostHeld) : mostHeld_(mostHeld) {}

  // Forgets the texts read; the memory is kept for the next batch.
  void Clear();

  // Reads the texts at `blocks` (repeats and numbers below 1 are passed over), each as
  // far as a read of `limit` bytes from its block reaches: the size of the buffers the
  // texts will be taken into (at most MemoMaxLength, as a read takes no more). The spans
  // are read in the order in which their first texts come in `blocks`, so a caller lists
  // the texts as it will take them, and as long as the bytes held stay within the most
  // held (the first span always); `stop`, when given, is asked after each span read but
  // the last, and answering true ends the reads there. Returns 0, or the status of the
  // read that failed. Either way the texts of the spans read are held and the others
  // are not (Holds, ReadWhole).
  [[nodiscard]] uint16_t Read(DbtMemo* memo, std::vector<int32_t> blocks, size_t limit,
                              const std::function<bool()>& stop = nullptr);

  // Whether the text at `block` was asked for and lies in a span that was read, so that
  // Take answers for it from the bytes read (a memo there or not) rather than leaving
  // it to the caller.
  bool Holds(int32_t block) const { return Holding(block) != nullptr; }

  // Whether every span laid out for the last Read was read.
  bool ReadWhole() const { return whole_; }

  // Takes the text at `blockText` into `buffer` as DbtReadMemo would have read it when
  // its span was read. False when the batch cannot stand in for that read, and `buffer`
  // is then as it was: the block was not among those read, the read would reach further
  // (a buffer larger than the limit read for), or the bytes hold no memo there (a block
  // past the end of the file): the caller reads it from the file, which says why.
  bool Take(std::string_view blockText, std::span<char> buffer) const;

  // The text Take would take into a buffer of `bufferSize` bytes, where it lies among
  // the bytes read (see DbtMemoInBytes): it ends at its first 0 or 26 byte, or at the
  // end of `text`. Valid until the next Read or Clear. False as for Take, `text` then
  // empty.
  bool View(std::string_view blockText, size_t bufferSize, std::span<const char>& text) const;

  // The bytes held, for a caller that bounds its memory.
  size_t BytesHeld() const { return used_; }

 private:
  // A span read, and where its bytes lie in bytes_.
  struct HeldSpan {
    MemoSpan Span;
    size_t Start = 0;    // in bytes_
    size_t Got = 0;      // bytes the read brought
    bool AtEnd = false;  // the read met the file's end
  };

  // The span read that holds the text at `block` (or at `blockText`); null when none
  // does.
  const HeldSpan* Holding(int32_t block) const;
  const HeldSpan* Holding(std::string_view blockText) const;

  std::vector<int32_t> blocks_;    // sorted, unique
  std::vector<HeldSpan> held_;     // in the file's order; only those read
  bool whole_ = true;              // every span laid out for blocks_ was read
  // The bytes read, used_ of them in use. The buffer is taken at once as large as the
  // most held, and not filled: the system hands a large allocation's pages over as
  // they are first written, each at the cost of a fault, so a buffer that grew with
  // the batches would fault its pages in again at every growth, where this one faults
  // in only as many as the reads fill. It grows past that only for a first span that
  // is larger.
  std::unique_ptr<char[]> bytes_;
  size_t capacity_ = 0;
  size_t used_ = 0;
  size_t mostHeld_;
};

}  // namespace ravlet
