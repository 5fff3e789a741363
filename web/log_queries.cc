// The web view's questions to the log (see log_queries.h).
#include "web/log_queries.h"

#include <algorithm>
#include <span>

#include "storage/dbt_memo.h"
#include "storage/log_format.h"
#include "storage/status.h"
#include "storage/text_match.h"
#include "web/entry_number.h"
#include "web/web_text.h"

namespace ravlet {

uint16_t PageIndex::Page(LogReader& reader, int64_t page, bool versionTrusted,
                         PageOfEntries& result) {
  result = PageOfEntries{};
  if (!valid_ || !versionTrusted || !(version_ == reader.Version())) {
    version_ = reader.Version();
    valid_ = versionTrusted;
    complete_ = false;
    starts_.assign(1, reader.RecordCount());
  }
  const int32_t count = reader.RecordCount();
  if (page < 1) return 0;
  if (count == 0) {
    result.Exists = page == 1;
    return 0;
  }

  // Count on from the last page whose start is known until page `page` has one. Every
  // kEntriesPerPage-th live entry after a start begins the next page.
  if (static_cast<uint64_t>(page) > starts_.size() && !complete_) {
    int live = 0;
    const uint16_t s = reader.ScanRecords(starts_.back(), 1, false, [&](const ScannedEntry& entry) {
      if (live > 0 && live % kEntriesPerPage == 0) {
        starts_.push_back(entry.Number());
        if (starts_.size() == static_cast<uint64_t>(page)) return false;
      }
      ++live;
      return true;
    });
    if (s != 0) {
      valid_ = false;
      return s;
    }
    if (starts_.size() < static_cast<uint64_t>(page)) complete_ = true;
  }
  if (static_cast<uint64_t>(page) > starts_.size()) return 0;

  // The page's entries, and one more to tell whether another page follows.
  const int32_t start = starts_[static_cast<std::size_t>(page - 1)];
  const uint16_t s = reader.ScanRecords(start, 1, false, [&](const ScannedEntry& entry) {
    if (result.Entries.size() == kEntriesPerPage) {
      result.HasOlder = true;
      if (starts_.size() == static_cast<uint64_t>(page)) starts_.push_back(entry.Number());
      return false;
    }
    result.Entries.push_back(entry.Entry());
    return true;
  });
  if (s != 0) {
    valid_ = false;
    return s;
  }
  // Page 1 exists even when every entry is deleted; a later page only with entries.
  result.Exists = page == 1 || !result.Entries.empty();
  return 0;
}

namespace {

// The first record whose entry number is at least `number` (RecordCount() + 1 when none
// is): a binary search, as numbers grow along the table. A record whose number field
// holds no number counts as numbered 0.
uint16_t FirstRecordNumberedFrom(LogReader& reader, int64_t number, int32_t& first) {
  int32_t low = 1;
  int32_t high = reader.RecordCount() + 1;
  LogEntry entry;
  bool live = false;
  while (low < high) {
    const int32_t middle = low + (high - low) / 2;
    const uint16_t s = reader.ReadEntry(middle, entry, live);
    if (s != 0) return s;
    if (StoredEntryNumber(entry.Fields[0]).value_or(0) < number) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  first = low;
  return 0;
}

}  // namespace

uint16_t FindEntry(LogReader& reader, int64_t number, LogEntry& entry, bool& found) {
  found = false;
  if (number < 1 || number > kLargestRecordNumber) return 0;
  int32_t n = 0;
  uint16_t s = FirstRecordNumberedFrom(reader, number, n);
  // A log packed before numbers were kept unique may hold a number twice: the first
  // live one is the entry.
  bool live = false;
  for (; s == 0 && n <= reader.RecordCount(); ++n) {
    s = reader.ReadEntry(n, entry, live);
    if (s != 0 || StoredEntryNumber(entry.Fields[0]).value_or(0) != number) break;
    if (live) {
      found = true;
      break;
    }
  }
  return s;
}

uint16_t NewestEntries(LogReader& reader, int count, std::vector<LogEntry>& entries) {
  entries.clear();
  if (count < 1 || reader.RecordCount() == 0) return 0;
  return reader.ScanRecords(reader.RecordCount(), 1, false, [&](const ScannedEntry& entry) {
    entries.push_back(entry.Entry());
    return static_cast<int>(entries.size()) < count;
  });
}

uint16_t EntriesAfter(LogReader& reader, int64_t number, int count,
                      std::vector<LogEntry>& entries) {
  entries.clear();
  const int32_t records = reader.RecordCount();
  if (count < 1 || records == 0 || number >= kLargestRecordNumber) return 0;
  int32_t first = 1;
  if (number >= 1) {
    const uint16_t s = FirstRecordNumberedFrom(reader, number + 1, first);
    if (s != 0 || first > records) return s;
  }
  return reader.ScanRecords(first, records, false, [&](const ScannedEntry& entry) {
    entries.push_back(entry.Entry());
    return static_cast<int>(entries.size()) < count;
  });
}

uint16_t SearchLog(LogReader& reader, int choice, std::string_view upperKey,
                   std::vector<SearchHit>& hits, std::vector<LogEntry>& entries) {
  hits.clear();
  entries.clear();
  if (choice < 1 || choice > kSearchChoiceCount || upperKey.empty() || reader.RecordCount() == 0)
    return 0;
  const SearchChoice& how = kSearchChoices[choice - 1];
  const bool texts = choice == kTextChoice;
  std::span<const char> text;
  uint16_t failed = 0;
  const uint16_t s = reader.ScanRecords(reader.RecordCount(), 1, texts, [&](const ScannedEntry& entry) {
    std::string_view field;
    if (texts) {
      const uint16_t read = reader.ReadTextBuffer(entry.MemoBlock(), text);
      if (read == kNoSuchName || read == kReadPastEnd) return true;
      if (read != 0) {
        failed = read;
        return false;
      }
    } else {
      field = entry.Field(static_cast<std::size_t>(how.FieldIndex));
    }
    if (std::optional<std::string> line = MatchRecord(choice, field, text, upperKey)) {
      hits.push_back({entry.Number(), std::move(*line)});
      entries.push_back(entry.Entry());
    }
    return static_cast<int>(hits.size()) < kMaxSearchHits;
  });
  return s != 0 ? s : failed;
}

}  // namespace ravlet
