// The web view's reads of a log on disk: opening it as a node does, the pages of live
// entries, single entries, the newest and the following entries, and the search.
#include "web/log_queries.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include "storage/locks.h"
#include "storage/log_format.h"
#include "storage/text_match.h"
#include "tests/support/lock_probe.h"
#include "web/entry_number.h"
#include "web/log_reader.h"
#include "web_fixture.h"

namespace ravlet {
namespace {

using testing::ScratchDir;

class LogQueriesTest : public ::testing::Test {
 protected:
  LogFiles Files() const { return LogFilesIn(dir.path() + "/"); }

  void Open() { ASSERT_EQ(reader.Open(Files()), LogReader::Outcome::Open) << reader.Status(); }

  std::vector<int32_t> Numbers(const std::vector<LogEntry>& entries) {
    std::vector<int32_t> numbers;
    for (const LogEntry& entry : entries) numbers.push_back(entry.Number);
    return numbers;
  }

  ScratchDir dir;
  LogReader reader;
};

// 130 records, every 7th deleted: 112 live ones make four full pages and one of 12.
TEST_F(LogQueriesTest, PagesHoldTwentyFiveLiveEntriesNewestFirst) {
  testing::WriteGeneratedLog(dir.path(), 130, 7);
  std::vector<int32_t> live;
  for (int32_t n = 130; n >= 1; --n) {
    if (n % 7 != 0) live.push_back(n);
  }
  ASSERT_EQ(live.size(), 112u);
  Open();

  // Read in order, and read afresh starting deep down: the same pages either way.
  for (const bool inOrder : {true, false}) {
    PageIndex index;
    const std::vector<int64_t> order = inOrder ? std::vector<int64_t>{1, 2, 3, 4, 5, 6}
                                               : std::vector<int64_t>{5, 2, 6, 4, 1, 3};
    for (const int64_t page : order) {
      SCOPED_TRACE(::testing::Message() << "page " << page << (inOrder ? "" : " (jumping)"));
      PageOfEntries result;
      ASSERT_EQ(index.Page(reader, page, true, result), 0);
      const std::size_t first = static_cast<std::size_t>(page - 1) * kEntriesPerPage;
      if (first >= live.size()) {
        EXPECT_FALSE(result.Exists);
        EXPECT_TRUE(result.Entries.empty());
        continue;
      }
      const std::size_t last = std::min(first + kEntriesPerPage, live.size());
      EXPECT_TRUE(result.Exists);
      EXPECT_EQ(Numbers(result.Entries),
                std::vector<int32_t>(live.begin() + static_cast<std::ptrdiff_t>(first),
                                     live.begin() + static_cast<std::ptrdiff_t>(last)));
      EXPECT_EQ(result.HasOlder, last < live.size());
    }
  }
}

TEST_F(LogQueriesTest, PageEdges) {
  struct Case {
    int32_t records;
    int32_t deletedEvery;
    int64_t page;
    bool exists;
    std::size_t entries;
    bool hasOlder;
  } cases[] = {
      {0, 0, 1, true, 0, false},    // an empty log has its first page
      {0, 0, 2, false, 0, false},
      {25, 0, 1, true, 25, false},  // exactly one page: no older one
      {26, 0, 1, true, 25, true},
      {26, 0, 2, true, 1, false},
      {30, 1, 1, true, 0, false},   // every entry deleted
      {30, 1, 2, false, 0, false},
      {50, 2, 1, true, 25, false},  // half deleted: the 25 live ones are one page
      {10, 0, 0, false, 0, false},
      {10, 0, 2000000000, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.records << " records, page " << c.page);
    testing::WriteGeneratedLog(dir.path(), c.records, c.deletedEvery);
    Open();
    PageIndex index;
    PageOfEntries result;
    ASSERT_EQ(index.Page(reader, c.page, true, result), 0);
    EXPECT_EQ(result.Exists, c.exists);
    EXPECT_EQ(result.Entries.size(), c.entries);
    EXPECT_EQ(result.HasOlder, c.hasOlder);
    reader.Close();
  }
}

// The index of page starts belongs to one version of the log: a deletion on page 1
// moves every later page by one entry.
TEST_F(LogQueriesTest, PageStartsAreCountedAgainForAnotherVersion) {
  testing::WriteGeneratedLog(dir.path(), 60);
  PageIndex index;
  PageOfEntries result;
  Open();
  ASSERT_EQ(index.Page(reader, 2, true, result), 0);
  EXPECT_EQ(result.Entries.front().Number, 35);
  reader.Close();

  testing::MarkDeleted(dir.path(), 59);
  Open();
  ASSERT_EQ(index.Page(reader, 2, true, result), 0);
  EXPECT_EQ(result.Entries.front().Number, 34);
  ASSERT_EQ(index.Page(reader, 1, true, result), 0);
  EXPECT_EQ(result.Entries.size(), 25u);
  EXPECT_EQ(result.Entries[1].Number, 58);
}

TEST_F(LogQueriesTest, EntriesByNumberNewestAndAfter) {
  testing::WriteGeneratedLog(dir.path(), 40, 10);
  Open();
  LogEntry entry;
  bool found = false;
  for (const auto& [number, expected] : std::vector<std::pair<int64_t, bool>>{
           {1, true}, {39, true}, {40, false}, {10, false}, {0, false}, {41, false}}) {
    ASSERT_EQ(FindEntry(reader, number, entry, found), 0);
    EXPECT_EQ(found, expected) << number;
    if (found) {
      EXPECT_EQ(entry.Number, number);
    }
  }
  ASSERT_EQ(FindEntry(reader, 7, entry, found), 0);
  EXPECT_EQ(entry.Fields[0], "00007");

  std::vector<LogEntry> entries;
  ASSERT_EQ(NewestEntries(reader, 3, entries), 0);
  EXPECT_EQ(Numbers(entries), (std::vector<int32_t>{39, 38, 37}));
  ASSERT_EQ(EntriesAfter(reader, 27, 4, entries), 0);
  EXPECT_EQ(Numbers(entries), (std::vector<int32_t>{28, 29, 31, 32}));
  ASSERT_EQ(EntriesAfter(reader, 38, 100, entries), 0);
  EXPECT_EQ(Numbers(entries), (std::vector<int32_t>{39}));
  ASSERT_EQ(EntriesAfter(reader, 40, 100, entries), 0);
  EXPECT_TRUE(entries.empty());
}

// Entries are named by the number their record holds, which a pack keeps while their
// places change: here numbers with gaps (as after packs), the letter forms past 99,999,
// and deleted entries among them.
TEST_F(LogQueriesTest, EntriesAreFoundByTheirNumberNotTheirPlace) {
  testing::WriteGeneratedLog(dir.path(), 0);
  std::vector<int32_t> numbers;
  for (int32_t n = 3; n <= 450; n += 3) numbers.push_back(n);
  for (const int32_t n : {100000, 100035, 1779616, kLargestRecordNumber}) numbers.push_back(n);
  for (const int32_t number : numbers) {
    testing::NewEntry entry;
    entry.number = number;
    entry.fields = {"01/02/25", "Numbered", "", "", "", "", ""};
    const int32_t at = testing::AppendEntry(dir.path(), entry);
    ASSERT_GT(at, 0);
    if (number % 30 == 0 || number == 100035) testing::MarkDeleted(dir.path(), at);
  }
  Open();
  auto numbered = [](const std::vector<LogEntry>& entries) {
    std::vector<int32_t> out;
    for (const LogEntry& entry : entries) out.push_back(StoredEntryNumber(entry.Fields[0]).value_or(-1));
    return out;
  };

  struct Lookup {
    int64_t number;
    std::string fn01;  // empty: not found
  } lookups[] = {
      {3, "00003"},     {4, ""},      {30, ""},  // deleted
      {33, "00033"},    {447, "00447"}, {450, ""}, {451, ""}, {150, ""},
      {100000, "A0000"}, {100035, ""}, {1779616, "B0000"}, {kLargestRecordNumber, "ZZZZZ"},
      {0, ""},          {-1, ""},     {int64_t{kLargestRecordNumber} + 1, ""},
  };
  for (const Lookup& l : lookups) {
    LogEntry entry;
    bool found = true;
    ASSERT_EQ(FindEntry(reader, l.number, entry, found), 0) << l.number;
    EXPECT_EQ(found, !l.fn01.empty()) << l.number;
    if (found) {
      EXPECT_EQ(entry.Fields[0], l.fn01) << l.number;
    }
  }

  struct After {
    int64_t after;
    int count;
    std::vector<int32_t> numbers;
  } afters[] = {
      {0, 3, {3, 6, 9}},
      {-5, 1, {3}},
      {4, 2, {6, 9}},
      {27, 2, {33, 36}},  // 30 is deleted
      {446, 5, {447, 100000, 1779616, kLargestRecordNumber}},  // 450 is deleted
      {100000, 1, {1779616}},
      {kLargestRecordNumber, 5, {}},
  };
  for (const After& a : afters) {
    std::vector<LogEntry> entries;
    ASSERT_EQ(EntriesAfter(reader, a.after, a.count, entries), 0) << a.after;
    EXPECT_EQ(numbered(entries), a.numbers) << a.after;
  }
}

TEST_F(LogQueriesTest, SearchFindsTheNewestFiftyLiveMatches) {
  testing::WriteGeneratedLog(dir.path(), 0);
  std::vector<int32_t> expectedText;
  for (int32_t n = 1; n <= 80; ++n) {
    testing::NewEntry entry;
    entry.fields = {"01/02/25", n % 2 ? "Ren\x82" : "Bob", "Here", "", "", "", "Subject"};
    entry.text = n % 3 ? "nothing here\r\nat all" : "first line\r\nthe CAF\x90 line\r\nlast";
    ASSERT_EQ(testing::AppendEntry(dir.path(), entry), n);
  }
  testing::MarkDeleted(dir.path(), 79);
  testing::MarkDeleted(dir.path(), 78);
  Open();

  auto search = [&](int choice, std::string key) {
    UpperCase437(key);
    std::vector<SearchHit> hits;
    std::vector<LogEntry> entries;
    EXPECT_EQ(SearchLog(reader, choice, key, hits, entries), 0);
    // Each hit comes with its entry.
    EXPECT_EQ(entries.size(), hits.size());
    for (std::size_t i = 0; i < std::min(hits.size(), entries.size()); ++i)
      EXPECT_EQ(entries[i].Number, hits[i].Record);
    return hits;
  };
  // Name (choice 3), in small letters with the accented é: odd numbers, 79 deleted.
  std::vector<SearchHit> hits = search(3, "ren\x82");
  ASSERT_EQ(hits.size(), 39u);
  EXPECT_EQ(hits.front().Record, 77);
  EXPECT_EQ(hits.back().Record, 1);
  // More than fifty matches: the fifty newest.
  hits = search(4, "HERE");
  ASSERT_EQ(hits.size(), static_cast<std::size_t>(kMaxSearchHits));
  EXPECT_EQ(hits.front().Record, 80);
  EXPECT_EQ(hits.back().Record, 29);  // 80..29 less the two deleted
  // The number field holds five digits; the text choice gives the first matching line.
  EXPECT_EQ(search(1, "7").size(), 15u);  // 7, 17, ..., 67 and 70-79, less 78 and 79
  hits = search(7, "caf\x82");
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits.front().Record, 75);  // 78 deleted
  EXPECT_EQ(hits.front().Line, "the CAF\x90 line");
  EXPECT_TRUE(search(7, "nomatch").empty());
  EXPECT_TRUE(search(3, "").empty());
  // The owner key is in no field a search looks at.
  EXPECT_TRUE(search(3, "owner-key").empty());
}

TEST_F(LogQueriesTest, OpenRefusesAPackAndADamagedLogAndHoldsNothingAfterwards) {
  testing::WriteGeneratedLog(dir.path(), 5);
  const std::string table = dir / "R7vt.DBF";

  // A running pack holds the in-use lock exclusive.
  const int pack = testing::HoldLock(table, kInUseLockOffset, kInUseLockLength);
  ASSERT_GE(pack, 0);
  EXPECT_EQ(reader.Open(Files()), LogReader::Outcome::PackUnderWay);
  ::close(pack);
  // A pack stopped part-way left its swap marker.
  std::ofstream(dir / std::string(kPackMarkerName)) << "";
  EXPECT_EQ(reader.Open(Files()), LogReader::Outcome::PackUnderWay);
  std::remove((dir / std::string(kPackMarkerName)).c_str());
  EXPECT_FALSE(testing::AnyLockOn(table));

  // A table of another layout, and a missing memo file.
  {
    std::fstream file(table, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(10);
    file.put(static_cast<char>(228));  // record length
  }
  EXPECT_EQ(reader.Open(Files()), LogReader::Outcome::Failed);
  testing::WriteGeneratedLog(dir.path(), 5);
  std::remove((dir / "R7vt.DBT").c_str());
  EXPECT_EQ(reader.Open(Files()), LogReader::Outcome::Failed);
  EXPECT_FALSE(testing::AnyLockOn(table));

  // A directory nobody has changed for a while is not read again for the marker, but a
  // marker made in it since is still found.
  testing::WriteGeneratedLog(dir.path(), 5);
  timespec hourAgo[2];
  ::clock_gettime(CLOCK_REALTIME, &hourAgo[0]);
  hourAgo[0].tv_sec -= 3600;
  hourAgo[1] = hourAgo[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.path().c_str(), hourAgo, 0), 0);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(reader.Open(Files(), LogReader::Need::Version), LogReader::Outcome::Open);
    reader.Close();
  }
  std::ofstream(dir / "r7vtpack.swp") << "";  // as a DOS copy names it
  EXPECT_EQ(reader.Open(Files(), LogReader::Need::Version), LogReader::Outcome::PackUnderWay);
  std::remove((dir / "r7vtpack.swp").c_str());
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.path().c_str(), hourAgo, 0), 0);
  EXPECT_EQ(reader.Open(Files(), LogReader::Need::Version), LogReader::Outcome::Open);
  reader.Close();

  Open();
  EXPECT_TRUE(testing::AnyLockOn(table));  // the in-use lock, shared
  const int otherPack = testing::HoldLock(table, kInUseLockOffset, kInUseLockLength);
  EXPECT_LT(otherPack, 0);
  reader.Close();
  EXPECT_FALSE(testing::AnyLockOn(table));
}

}  // namespace
}  // namespace ravlet
