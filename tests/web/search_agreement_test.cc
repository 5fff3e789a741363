// The door's Search and the web view's search on the same logs: both find the same
// records, in the same order, with the same matching line, whatever the log holds
// (deleted records, texts that cannot be read, code page 437 letters in either case,
// more hits than a list takes).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "door/door.h"
#include "door/search.h"
#include "storage/log_format.h"
#include "storage/log_search.h"
#include "storage/settings.h"
#include "storage/text_match.h"
#include "tests/door/recording_screen.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/scripted_kit.h"
#include "web/log_queries.h"
#include "web/log_reader.h"
#include "web_fixture.h"

namespace ravlet {
namespace {

using Found = std::vector<std::pair<int32_t, std::string>>;  // record, matching line

// Names, places and texts that the cases below look for, in many spellings.
const std::string kNames[] = {"Ren\x82 Dupont", "REN\x90 DUPONT", "M\x81ller", "M\x9Aller",
                              "Jos\x82", "Bob", "rene dupont"};
const std::string kPlaces[] = {"K\x94ln", "K\x99LN", "Madrid", ""};
const std::string kTexts[] = {
    "",
    "zebra on line one\r\nsecond line",
    "first\r\nthe caf\x82 line\r\nthe CAF\x90 again",
    "a key across a line end: ze\r\nbra",
    std::string(74, '.') + "zebra past the searched width\r\nnext",
    std::string("before a NUL\0zebra after it", 27),
    "Zebra\r\n\r\n\r\nlast line with ZEBRA and caf\x85",
};

class SearchAgreementTest : public ::testing::Test {
 protected:
  // A log of `count` entries built from the tables above; every ninth deleted, and three
  // records whose texts hold the keys name no readable text: a block past the end of the
  // memo file, a block that is no number, no block at all.
  void WriteLog(int32_t count) {
    testing::WriteGeneratedLog(dir.path(), 0);
    for (int32_t n = 1; n <= count; ++n) {
      const auto i = static_cast<std::size_t>(n);
      testing::NewEntry entry;
      entry.fields = {n % 2 ? "06/15/24" : "12/31/99",
                      kNames[i % std::size(kNames)],
                      kPlaces[i % std::size(kPlaces)],
                      "",
                      "",
                      n % 5 ? "Comment" : "caf\x82 owner",
                      std::string(50, '-') + (n % 3 ? "endword" : "other")};
      entry.text = kTexts[i % std::size(kTexts)];
      ASSERT_EQ(testing::AppendEntry(dir.path(), entry), n);
      if (n % 9 == 0) testing::MarkDeleted(dir.path(), n);
    }
    SetMemoField(count - 1, "    999999");
    SetMemoField(count - 5, "   12x    ");
    SetMemoField(count - 8, std::string(10, ' '));
  }

  // Writes `field` as record n's MEMOFLD: the generated log's last field.
  void SetMemoField(int32_t n, const std::string& field) {
    const std::string table = dir.path() + "/" + std::string(kLogTableName);
    std::string bytes = testing::ReadBytes(table);
    const std::size_t header = static_cast<uint8_t>(bytes[8]) | static_cast<uint8_t>(bytes[9]) << 8;
    const std::size_t recordEnd = header + static_cast<std::size_t>(n) * kLogRecordLength;
    bytes.replace(recordEnd - field.size(), field.size(), field);
    testing::WriteBytes(table, bytes);
  }

  // What the door's Search lists for the choice and key.
  Found DoorFinds(int choice, const std::string& key) {
    searcher.SearchKey[static_cast<std::size_t>(choice - 1)] = key;
    searcher.ScanForHits(door.Log, choice);
    Found found;
    for (int i = 0; i < searcher.Hits.Count; ++i) {
      const SearchHit& hit = searcher.Hits.Hits[static_cast<std::size_t>(i)];
      found.emplace_back(hit.Record, hit.Line);
    }
    return found;
  }

  // What the web view's search answers for the choice and key.
  Found WebFinds(int choice, std::string key) {
    UpperCase437(key);
    LogReader reader;
    EXPECT_EQ(reader.Open(LogFilesIn(dir.path() + "/")), LogReader::Outcome::Open);
    std::vector<SearchHit> hits;
    std::vector<LogEntry> entries;
    EXPECT_EQ(SearchLog(reader, choice, key, hits, entries), 0);
    Found found;
    for (const SearchHit& hit : hits) found.emplace_back(hit.Record, hit.Line);
    return found;
  }

  void OpenDoorLog() {
    door.DbfName = dir.path() + "/" + std::string(kLogTableName);
    door.DbtName = dir.path() + "/" + std::string(kLogMemoName);
    door.Session.NetworkMode = true;
    MemoMaxLength = static_cast<int32_t>(kLogTextSize);
    ASSERT_EQ(door.Log.OpenLogFiles(door.DbfName, door.DbtName), 0);
  }

  void TearDown() override { (void)door.Log.CloseLogFilesQuietly(); }

  testing::ScratchDir dir;
  testing::ScriptedKit kit;  // the door's scan polls the keyboard
  testing::RecordingScreen screen;
  Door door{&screen};
  Searcher searcher;
};

TEST_F(SearchAgreementTest, TheWebFindsExactlyWhatTheDoorFinds) {
  WriteLog(140);
  OpenDoorLog();
  struct Case {
    int choice;
    std::string key;
  } cases[] = {
      {1, "1"},          {1, "00100"},       {2, "06/15"},           {2, "12/31/99"},
      {3, "ren\x82"},    {3, "REN\x90 DUP"}, {3, "m\x9Aller"},       {3, "M\x81LLER"},
      {3, "jos\x90"},    {3, "rene"},        {3, "nobody"},          {3, ""},
      {4, "k\x99ln"},    {4, "MADRID"},      {5, "CAF\x90 OWNER"},   {6, "endword"},
      {6, "-other"},     {7, "zebra"},       {7, "caf\x90"},         {7, "CAFA"},
      {7, "bra"},        {7, "a key across"}, {7, "ze\r\nbra"},      {7, "after it"},
      {7, "past the"},   {7, "nomatch"},
  };
  int withHits = 0, capped = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "choice " << c.choice << " [" << c.key << "]");
    const Found door = DoorFinds(c.choice, c.key);
    EXPECT_EQ(WebFinds(c.choice, c.key), door);
    withHits += door.empty() ? 0 : 1;
    capped += door.size() == static_cast<std::size_t>(kMaxSearchHits) ? 1 : 0;
  }
  // The table is worth its cases: most find something, some more than a list takes.
  EXPECT_GE(withHits, 15);
  EXPECT_GE(capped, 3);
  // The damaged texts were met (and reported by the door) on the way.
  EXPECT_FALSE(screen.errors.empty());
}

}  // namespace
}  // namespace ravlet
