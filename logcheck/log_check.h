// The log checker: reads a log pair (the table R7vt.DBF and its memo file R7vt.DBT) and
// lists every broken invariant, one line per fault. It only reads.
//
// What a sound log holds:
//
//   table    a dBase III header (version byte with low bits 3); a header length that
//            lies inside the file and holds the field descriptors; the ten fields of
//            the log, each found by name once with its width (FN01 5, FN02 8, FN03-FN06
//            20, FN07 30, FN08 55, FN17 40, MEMOFLD 10) and nothing else, so a record
//            is 229 bytes; records that line up from the header length (a header
//            length that misplaces them, where they line up from the end of the field
//            descriptors, is the one fault named and no record is read); a record
//            count whose records all lie inside the file; and an end mark 0x1A after
//            the last record (straight after it, or after the whole records a removal
//            of the last record leaves behind the count).
//   records  a deletion mark that is a blank or '*'; FN01 an entry number as an append
//            writes it (RecordNumberText), above the one of the record before (numbers
//            grow along the file, deleted records included, so none is held twice; a
//            pack keeps them, so they need not be the records' places); MEMOFLD blank
//            (no text) or a block number (leading blanks, digits) of a block after the
//            memo header and inside the memo file.
//   texts    each ends with 0x1A within the largest memo (8192 bytes, mark included)
//            and before the end of the file, with no NUL before it; no two records'
//            texts share a block (deleted records count: a pack keeps them until it
//            drops them).
//   memo     a 512-byte header whose next free block lies after the end of every text
//            and at most one block past the end of the file (where the next append
//            goes). A memo file too short for its header is that one fault: the texts
//            that cannot be in it are not listed one by one.
//   pair     no pack of it left unfinished: while the swap marker R7vtPack.SWP lies
//            beside the table the pair is half replaced, and only the next ravpack run
//            makes it one log again (packer/pack_swap.h). The files are then not
//            checked; the marker is the one fault.
//
// A text's blocks are those its bytes fill, end mark included: a text of 511
// characters fills one block even though an append reserves two for it.
//
// The files are read in one pass, in pieces, whatever their size: the records in
// order, each text where its MEMOFLD points. What the check keeps meanwhile is bounded
// by a fixed amount of memory: the texts' block ranges, which the shared-block check
// needs in block order, are sorted in runs on a scratch file (in TMPDIR, else /tmp,
// deleted when the check ends) once they outgrow it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ravlet {

struct LogCheckOptions {
  // Check that FN01 holds entry numbers that grow along the file. Off for a log that
  // an earlier version appended to after a pack: it numbered a new entry by the record
  // count, which can repeat a number the log holds.
  bool CheckNumbers = true;
  // The block ranges a check of the files keeps in memory before it sorts them into a
  // run on the scratch file, and how many runs one merge reads at once. They bound the
  // check's memory (16 bytes a range, 16 KB a run in a merge); the defaults keep it
  // to a few MB. (Tests make them small to reach the scratch file with a small log.)
  int64_t TextsInMemory = int64_t{64} << 10;
  int64_t RunsPerMerge = 32;
};

// What a check found: the faults (one line each, no line end) and what it counted.
struct LogCheckResult {
  std::vector<std::string> Faults;  // the lines, where the check keeps them
  int64_t FaultCount = 0;           // every fault found, kept or handed on
  int64_t Records = 0;              // records counted and inside the file
  int64_t Deleted = 0;              // of them, marked deleted
  int64_t Texts = 0;                // records with a text (a MEMOFLD that is not blank)

  bool Sound() const { return FaultCount == 0; }
};

// Takes each fault line as the check finds it.
using FaultSink = std::function<void(const std::string& line)>;

// Why a log could not be checked: the errno of a file that could not be read (one of
// the pair), or of the scratch file that could not be made or written (`Scratch`). A
// name of the pair that is no regular file (a FIFO, a device, a directory) is not
// opened for reading at all; `NotRegular` then says what it is ("a FIFO").
struct LogCheckFailure {
  int Error = 0;
  std::string File;
  bool Scratch = false;
  std::string NotRegular;
};

// Checks the log pair given as the bytes of its two files, keeping every fault line.
// (The block ranges are kept in memory here: the bytes already are.)
LogCheckResult CheckLogBytes(std::string_view table, std::string_view memo,
                             const LogCheckOptions& options = {});

// Checks the log pair on the disk in one pass with bounded memory (see above). Both
// files are opened for reading only; neither is written or locked. Each fault line is
// handed to `sink` as it is found, in the order CheckLogBytes lists them; `result`
// gets the counts (its `faults` stay empty). Returns true when the log was checked;
// false when it could not be, with `failure` saying why (the lines handed on so far
// are then no complete list).
bool CheckLogFiles(const std::string& tablePath, const std::string& memoPath,
                   const LogCheckOptions& options, const FaultSink& sink,
                   LogCheckResult& result, LogCheckFailure& failure);

// As above, keeping every fault line in `result`. Returns 0, or the errno of a file
// that could not be read or written, with `unreadable` naming it; `result` is then
// empty.
int CheckLogFiles(const std::string& tablePath, const std::string& memoPath,
                  const LogCheckOptions& options, LogCheckResult& result,
                  std::string& unreadable);

}  // namespace ravlet
