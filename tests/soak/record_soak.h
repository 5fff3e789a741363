// The record-operations soak: several processes work on one log in NetworkMode at once
// through the door's record operations, as nodes of a busy board would, and at the end
// the log must be exactly what a model of their successful operations says.
//
// Each process (a node with full access, so it may rewrite anybody's entry) repeats
// random operations until its time or its count runs out:
//
//   append     a new entry with a text of random length (some over 512 bytes, a few
//              near the largest memo); once the log holds recordLimit entries, a
//              rewrite instead, so a long soak keeps its files small
//   fitting    fetch an entry (half the time one of the first 16, which every node
//              keeps rewriting, so saves collide), read its text, and save new fields
//              and a new text that the blocks of the old one would hold
//   longer     the same with a text that needs a block more; once the memo file passes
//              memoLimit bytes, a fitting save instead
//   (every save puts its text in new blocks; the process checks that it did)
//   delete     mark one of the node's own entries deleted, then fetch it again and
//              check the mark (only an entry's owner changes its mark)
//   undelete   the same, making it live again
//
// Every entry version carries a tag, node and sequence number, in its fields and in
// the first line of its text; fields and text are derived from the tag and the text's
// length, so the model needs only the tags. Saves race each other: the change check
// must let exactly one save go on from any stored version, and refuse the others.
//
// The processes may work on the log through other paths than the one it is written to,
// such as the same shared directory through each machine's mount of it: node i then
// opens the log in nodeDirs[i % nodeDirs.size()], and there it leaves its account of
// what it did.
//
// At the end the log checker must find the log sound, and for every record: one node
// appended it; its successful saves form one chain of versions from that append, none
// forked and none left over; its fields and text are exactly those of the chain's last
// version; and its mark is the one its owner set last. Nothing lost, nothing twice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ravlet {

struct SoakOptions {
  std::string dir;                   // where the log is written (created or emptied)
                                     // and checked at the end
  // The same directory as `dir` through other paths (other mounts of a shared disk),
  // given to the processes in turn; empty: every process works in `dir`. A path that
  // holds no log fails its processes, and so the soak.
  std::vector<std::string> nodeDirs;
  int processes = 8;
  double seconds = 0;                // each process stops after this long; 0: no limit
  int64_t operationsPerProcess = 0;  // each process stops after this many; 0: no limit
  uint32_t seed = 1;
  int32_t recordLimit = 2000;        // appends stop at about this many entries
  int64_t memoLimit = 512 << 20;     // longer saves stop at about this memo size
};

// What the processes did, summed over all of them.
struct SoakFigures {
  int64_t appends = 0;
  int64_t fittingSaves = 0;    // successful saves of a text the old one's blocks would hold
  int64_t longerSaves = 0;     // successful saves of a longer text
  int64_t refusedSaves = 0;    // refused by the change check
  int64_t deletes = 0;
  int64_t undeletes = 0;
  int64_t fetchedDeleted = 0;  // rewrites started on a deleted entry (always refused)
  double seconds = 0;          // from the start signal until the last process ended
  int64_t records = 0;         // in the log at the end
  int64_t deletedRecords = 0;
  int64_t memoBytes = 0;

  int64_t Operations() const {
    return appends + fittingSaves + longerSaves + refusedSaves + deletes + undeletes;
  }
};

struct SoakResult {
  SoakFigures figures;
  // Every disagreement: a process that failed, a fault of the log checker, a record
  // that differs from the model. Empty when the soak passed.
  std::vector<std::string> faults;
};

// Writes an empty log in options.dir, runs the processes and checks the result. The
// calling process must not have the log open; it forks the processes and waits for
// them.
SoakResult RunRecordSoak(const SoakOptions& options);

}  // namespace ravlet
