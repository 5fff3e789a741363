// The log checker: reads a log pair (the table R7vt.DBF and its memo file R7vt.DBT) and
// lists every broken invariant, one line per fault. It only reads.
//
// What a sound log holds:
//
//   table    a dBase III header (version byte with low bits 3); a header length that
//            lies inside the file and holds the field descriptors; the ten fields of
//            the log, each found by name once with its width (FN01 5, FN02 8, FN03-FN06
//            20, FN07 30, FN08 55, FN17 40, MEMOFLD 10) and nothing else, so a record
//            is 229 bytes; a record count whose records all lie inside the file; and
//            an end mark 0x1A after the last record (straight after it, or after the
//            whole records a removal of the last record leaves behind the count).
//   records  a deletion mark that is a blank or '*'; FN01 the record's own number in
//            five digits; MEMOFLD blank (no text) or a block number (leading blanks,
//            digits) of a block after the memo header and inside the memo file.
//   texts    each ends with 0x1A within the largest memo (8192 bytes, mark included)
//            and before the end of the file, with no NUL before it; no two records'
//            texts share a block (deleted records count: a pack keeps them until it
//            drops them).
//   memo     a 512-byte header whose next free block lies after the end of every text
//            and at most one block past the end of the file (where the next append
//            goes).
//
// A text's blocks are those its bytes fill, end mark included: a text of 511
// characters fills one block even though an append reserves two for it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ravlet {

struct LogCheckOptions {
  // Compare FN01 with the record's number. A pack that removes records leaves the
  // numbers of the records after them as they were, so a packed log may differ here.
  bool checkNumbers = true;
};

// What a check found: the faults (one line each, no line end) and what it counted.
struct LogCheckResult {
  std::vector<std::string> faults;
  int64_t records = 0;  // records counted and inside the file
  int64_t deleted = 0;  // of them, marked deleted
  int64_t texts = 0;    // records with a text (a MEMOFLD that is not blank)

  bool Sound() const { return faults.empty(); }
};

// Checks the log pair given as the bytes of its two files.
LogCheckResult CheckLogBytes(std::string_view table, std::string_view memo,
                             const LogCheckOptions& options = {});

// Reads both files (opened for reading only; neither is written or locked) and checks
// them. Returns 0, or the errno of a file that could not be read, with `unreadable`
// naming it; `result` is then empty.
int CheckLogFiles(const std::string& tablePath, const std::string& memoPath,
                  const LogCheckOptions& options, LogCheckResult& result,
                  std::string& unreadable);

}  // namespace ravlet
