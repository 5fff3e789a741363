// What the web view asks of the log: a page of the newest entries, one entry, the
// newest few, the entries after a number, and the log's search. Each works on a log
// open for the request (web/log_reader.h) and reads records through its record loop.
//
// Deleted entries are never part of an answer. Pages hold kEntriesPerPage live entries
// each, newest first, so the page of an entry depends on how many entries above it are
// live: a deep page is found by counting down from the newest record. PageIndex keeps
// where each page counted so far starts, for as long as the log keeps its version.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/log_search.h"
#include "web/log_reader.h"

namespace ravlet {

inline constexpr int kEntriesPerPage = 25;

struct PageOfEntries {
  bool Exists = false;   // false for a page past the last one
  bool HasOlder = false; // another page follows
  std::vector<LogEntry> Entries;
};

class PageIndex {
 public:
  // The entries of page `page` (from 1) of the log open in `reader`. What is known of
  // the pages' starts is kept when `reader` shows the version it was found for and
  // `versionTrusted` says that version tells every change (web/validator.h);
  // otherwise counting starts afresh. Page 1 exists always, empty for an empty log.
  // Returns 0 or the status of a failed read.
  [[nodiscard]] uint16_t Page(LogReader& reader, int64_t page, bool versionTrusted,
                              PageOfEntries& result);

 private:
  LogVersion version_;
  bool valid_ = false;
  bool complete_ = false;        // the count has reached record 1
  std::vector<int32_t> starts_;  // starts_[p - 1]: the record where page p's scan starts
};

// The entry numbered `number` (FN01, see web/entry_number.h), found by a binary search
// that reads a few records; `found` is false for a number no live entry holds.
[[nodiscard]] uint16_t FindEntry(LogReader& reader, int64_t number, LogEntry& entry,
                                 bool& found);

// The `count` newest live entries, newest first.
[[nodiscard]] uint16_t NewestEntries(LogReader& reader, int count,
                                     std::vector<LogEntry>& entries);

// Up to `count` live entries whose numbers (FN01) are above `number`, oldest first: the
// first found by a binary search on the numbers, the rest read on from there.
[[nodiscard]] uint16_t EntriesAfter(LogReader& reader, int64_t number, int count,
                                    std::vector<LogEntry>& entries);

// The log's search (storage/log_search.h): choice 1 to 7, `upperKey` already upper-cased
// (UpperCase437). The hits, newest first, in `hits`, and their entries in `entries`
// (entries[i] is the entry of hits[i]). A text that the record names wrongly, or that
// the file cuts short, is no hit; any other failure to read a text ends the search with
// its status.
[[nodiscard]] uint16_t SearchLog(LogReader& reader, int choice, std::string_view upperKey,
                                 std::vector<SearchHit>& hits, std::vector<LogEntry>& entries);

}  // namespace ravlet
