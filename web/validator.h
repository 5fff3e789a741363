// The validator of the web view's answers: the entity tag (ETag) that changes whenever
// anything a page shows could have changed.
//
// A page shows records and texts of the log and the labels and title of R7vt.CFG. The
// tag is a hash of:
//
//   - the table's and the memo file's stamps: device and inode (a pack puts new files
//     in place), size (an append: the table's size grows with every record, so its
//     record count is in the tag through it), and the times of the last write and of
//     the last change (a re-written record or text, a deletion mark set or cleared:
//     each is a write that keeps the size);
//   - the settings shown (title and labels) and the program's version.
//
// The stamps are taken without opening the files (web/log_reader.h), so a request
// whose answer was made before costs no read of the log.
//
// The record count alone would miss a re-write, a deletion and an undeletion, which keep
// it. The stamps miss only a write that lands within the same tick of the file
// system's clock as the write before it, after the tag was made (every change of the
// log's contents is a write, and sets the time of the last write). So a log whose last
// write is less than kSettleTimeNs old, or lies in the future by this machine's clock,
// is not trusted: its answers get no tag and are neither cached nor used to keep the
// page index (see Validator::trusted).
#pragma once

#include <cstdint>
#include <string>

#include "web/log_reader.h"

namespace ravlet {

// How long after its last write a file's stamp is trusted to tell every change.
inline constexpr int64_t kSettleTimeNs = 2'000'000'000;

struct Validator {
  std::string ETag;      // a quoted strong entity tag
  bool Trusted = false;  // false: the log changed too recently to rely on the tag
};

// The validator of `version` for settings whose hash is `settingsHash`, at wall-clock
// time `nowNs` (nanoseconds since the epoch).
Validator MakeValidator(const LogVersion& version, uint64_t settingsHash, int64_t nowNs);

// A 64-bit FNV-1a hash of `bytes`, going on from `hash`.
uint64_t HashBytes(std::string_view bytes, uint64_t hash = 0xcbf29ce484222325ULL);

}  // namespace ravlet
