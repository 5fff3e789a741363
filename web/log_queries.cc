// The web view's questions to the log (see log_queries.h).
#include "web/log_queries.h"

#include <algorithm>
#include <span>

#include "storage/status.h"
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
        starts_.push_back(entry.number());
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
      if (starts_.size() == static_cast<uint64_t>(page)) starts_.push_back(entry.number());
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

uint16_t FindEntry(LogReader& reader, int64_t number, LogEntry& entry, bool& found) {
  found = false;
  if (number < 1 || number > reader.RecordCount()) return 0;
  bool live = false;
  const uint16_t s = reader.ReadEntry(static_cast<int32_t>(number), entry, live);
  found = s == 0 && live;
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
  if (count < 1 || number >= records) return 0;
  const int32_t first = static_cast<int32_t>(std::max<int64_t>(number, 0) + 1);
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
      hits.push_back({entry.number(), std::move(*line)});
      entries.push_back(entry.Entry());
    }
    return static_cast<int>(hits.size()) < kMaxSearchHits;
  });
  return s != 0 ? s : failed;
}

}  // namespace ravlet
