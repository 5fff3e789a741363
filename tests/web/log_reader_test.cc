// The web view's record loop reads the log a batch at a time: a scanned pass sees
// exactly what reading each record and each text on its own sees, damaged texts
// included; texts read ahead for a listing are those the reads would give; and the locks
// are taken once a batch, none of them held while an entry is visited.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "os/file_io.h"
#include "packer/pack_report.h"
#include "packer/pack_run.h"
#include "packer/pack_swap.h"
#include "storage/in_use_lock.h"
#include "storage/locks.h"
#include "storage/log_format.h"
#include "storage/status.h"
#include "tests/support/file_bytes.h"
#include "tests/support/lock_probe.h"
#include "web/log_queries.h"
#include "web/log_reader.h"
#include "web_fixture.h"

namespace ravlet {
namespace {

using testing::ScratchDir;

// Counts the waiting lock requests made on the files it opens.
class LockCountingFileSystem final : public ForwardingFileSystem {
 public:
  int lockWaits = 0;

  uint16_t Open(const std::string& name, OpenMode mode, std::unique_ptr<File>& file) override {
    const uint16_t s = ForwardingFileSystem::Open(name, mode, file);
    if (s == 0) file = std::make_unique<CountingFile>(std::move(file), *this);
    return s;
  }

 private:
  class CountingFile final : public ForwardingFile {
   public:
    CountingFile(std::unique_ptr<File> base, LockCountingFileSystem& owner)
        : ForwardingFile(std::move(base)), owner_(owner) {}
    uint16_t Lock(int64_t offset, int64_t length, bool wait) override {
      if (wait) ++owner_.lockWaits;
      return ForwardingFile::Lock(offset, length, wait);
    }

   private:
    LockCountingFileSystem& owner_;
  };
};

class LogReaderScanTest : public ::testing::Test {
 protected:
  // A generated log of `count` entries (texts of many lengths, some near the largest),
  // every seventh deleted; record 5 names a block past the end of the memo file, record
  // 6 a block text that is no number, and record 11 no text.
  void WriteLog(int32_t count) {
    testing::WriteGeneratedLog(dir.path(), count, 7);
    SetMemoField(5, "    999999");
    SetMemoField(6, "   12x    ");
    SetMemoField(11, std::string(10, ' '));
  }

  // Writes `field` as record n's MEMOFLD; a generated log has the fields in the order
  // of kLogFields, the memo field last.
  void SetMemoField(int32_t n, const std::string& field) {
    const std::string table = dir / std::string(kLogTableName);
    std::string bytes = testing::ReadBytes(table);
    const std::size_t header = static_cast<uint8_t>(bytes[8]) | static_cast<uint8_t>(bytes[9]) << 8;
    const std::size_t recordEnd = header + static_cast<std::size_t>(n) * kLogRecordLength;
    const std::size_t at = recordEnd - field.size();
    bytes.replace(at, field.size(), field);
    testing::WriteBytes(table, bytes);
  }

  void Open() {
    ASSERT_EQ(reader.Open(LogFilesIn(dir.path() + "/")), LogReader::Outcome::Open)
        << reader.Status();
  }

  // An entry as seen: its number, fields and memo field, and its text or the status of
  // the text's read.
  std::string Seen(const LogEntry& entry) {
    std::string line = std::to_string(entry.Number) + ":";
    for (const std::string& field : entry.Fields) line += field + "|";
    std::string_view text;
    const uint16_t s = reader.ReadText(entry, text);
    return line + entry.MemoBlock + " text " + std::to_string(s) + " [" + std::string(text) + "]";
  }

  // Every live entry from `first` to `last` read one by one, record and text.
  std::vector<std::string> OneByOne(int32_t first, int32_t last) {
    std::vector<std::string> seen;
    const int32_t step = first <= last ? 1 : -1;
    for (int32_t n = first;; n += step) {
      LogEntry entry;
      bool live = false;
      EXPECT_EQ(reader.ReadEntry(n, entry, live), 0) << n;
      if (live) seen.push_back(Seen(entry));
      if (n == last) return seen;
    }
  }

  std::vector<std::string> SeenAll(const std::vector<LogEntry>& entries) {
    std::vector<std::string> seen;
    for (const LogEntry& entry : entries) seen.push_back(Seen(entry));
    return seen;
  }

  std::vector<std::string> Scanned(int32_t first, int32_t last, bool texts) {
    std::vector<std::string> seen;
    EXPECT_EQ(reader.ScanRecords(first, last, texts, [&](const ScannedEntry& entry) {
      seen.push_back(Seen(entry.Entry()));
      return true;
    }),
              0);
    return seen;
  }

  ScratchDir dir;
  LogReader reader;
};

TEST_F(LogReaderScanTest, ScannedPassSeesWhatReadsOneByOneSee) {
  WriteLog(700);  // several batches
  Open();
  const std::vector<std::string> down = OneByOne(700, 1);
  ASSERT_EQ(down.size(), 600u);
  // The two damaged texts are read and fail, so the comparison covers failures too.
  EXPECT_EQ(std::count_if(down.begin(), down.end(),
                          [](const std::string& line) {
                            return line.find(" text " + std::to_string(kNoSuchName) + " []") !=
                                   std::string::npos;
                          }),
            2);
  EXPECT_EQ(Scanned(700, 1, true), down);
  EXPECT_EQ(Scanned(700, 1, false), down);
  EXPECT_EQ(Scanned(300, 2, true), OneByOne(300, 2));
  EXPECT_EQ(Scanned(2, 650, true), OneByOne(2, 650));

  // Texts read ahead for a listing: the newest hundred, and a listing holding the two
  // damaged ones and an entry twice.
  std::vector<LogEntry> entries;
  ASSERT_EQ(NewestEntries(reader, 100, entries), 0);
  const std::vector<std::string> newest = OneByOne(700, entries.back().Number);
  reader.ReadAheadTexts(entries);
  EXPECT_EQ(SeenAll(entries), newest);
  ASSERT_EQ(EntriesAfter(reader, 3, 5, entries), 0);  // 4, 5, 6, 8, 9
  entries.push_back(entries.front());
  const std::vector<std::string> after = SeenAll(entries);
  reader.ReadAheadTexts(entries);
  EXPECT_EQ(SeenAll(entries), after);
}

TEST_F(LogReaderScanTest, LocksAreTakenOnceABatchAndNoneIsHeldWhileAnEntryIsVisited) {
  WriteLog(700);
  LockCountingFileSystem counting;
  ScopedFileSystem scope(counting);
  Open();
  const std::string table = dir / std::string(kLogTableName);
  const std::string memo = dir / std::string(kLogMemoName);
  for (const bool texts : {false, true}) {
    SCOPED_TRACE(texts ? "with texts" : "records only");
    counting.lockWaits = 0;
    int visited = 0;
    bool heldWhileVisited = false;
    ASSERT_EQ(reader.ScanRecords(700, 1, texts, [&](const ScannedEntry& entry) {
      std::span<const char> text;
      const bool damaged = entry.Number() == 5 || entry.Number() == 6;
      if (texts) {
        EXPECT_EQ(reader.ReadTextBuffer(entry.MemoBlock(), text), damaged ? kNoSuchName : 0);
      }
      if (++visited % 50 == 0) {
        for (const auto& [path, offset, length] :
             {std::tuple{table, kTableLockOffset, kTableLockLength},
              std::tuple{memo, kMemoLockOffset, kMemoLockLength}}) {
          const int fd = testing::HoldLock(path, offset, length);
          if (fd < 0) heldWhileVisited = true;
          if (fd >= 0) ::close(fd);
        }
      }
      return true;
    }),
              0);
    EXPECT_EQ(visited, 600);
    EXPECT_FALSE(heldWhileVisited);
    // Record by record the pass would wait for a lock 600 times, or 1,200 with the
    // texts; the batches take a few, and the damaged texts are read again on their own.
    EXPECT_LT(counting.lockWaits, 40);
  }
  reader.Close();
}

// A clock for the packer's wait that moves only when slept on.
class StillPackClock final : public PackClock {
 public:
  int64_t NowMs() override { return nowMs; }
  void SleepMs(int32_t ms) override {
    nowMs += ms;
    ++sleeps;
  }
  int32_t Today() override { return 0; }
  int64_t nowMs = 0;
  int sleeps = 0;
};

// A scan gives the in-use lock back between its batches: a pack run while the scan's
// visitor looks at an entry of its first batch is not refused and does not wait, and
// the scan, taking the lock again for its next batch, finds the pair replaced (or the
// pack's mark) and ends with kLockRefused, holding nothing, before any record of the
// new pair is served. A scan that no pack met ends holding the lock again, so a pack is
// then refused.
TEST_F(LogReaderScanTest, APackRunsBetweenTheBatchesOfAScanAndEndsIt) {
  enum class Packer { kNone, kRuns, kOnlyMarks };
  for (const Packer packer : {Packer::kNone, Packer::kRuns, Packer::kOnlyMarks}) {
    SCOPED_TRACE(static_cast<int>(packer));
    WriteLog(700);
    Open();
    std::optional<InUseLock> marked;
    PackOutcome outcome;
    StillPackClock clock;
    int visited = 0;
    const uint16_t s = reader.ScanRecords(700, 1, true, [&](const ScannedEntry& entry) {
      if (++visited == 1) {
        EXPECT_FALSE(reader.Held());
        const std::string table = dir / std::string(kLogTableName);
        if (packer == Packer::kRuns) {
          PlainPackScreen screen;
          outcome = RunPacker(PackNames::In(dir.path()), screen, {}, clock);
        } else if (packer == Packer::kOnlyMarks) {
          marked.emplace();
          EXPECT_EQ(marked->Want(table), 0);
        }
      }
      // Every entry served is one of the pair the scan began on, whose numbers run
      // through 700 with every seventh deleted; the packed pair has 600.
      EXPECT_NE(entry.Number() % 7, 0);
      return true;
    });
    if (packer == Packer::kNone) {
      EXPECT_EQ(s, 0);
      EXPECT_EQ(visited, 600);
      EXPECT_TRUE(reader.Held());
      PlainPackScreen screen;
      EXPECT_EQ(RunPacker(PackNames::In(dir.path()), screen, {}, clock).Result,
                PackResult::Refused);
    } else {
      EXPECT_EQ(s, kLockRefused);
      EXPECT_EQ(reader.Status(), kLockRefused);
      EXPECT_LT(visited, 600);
      EXPECT_FALSE(reader.Held());
    }
    if (packer == Packer::kRuns) {
      EXPECT_EQ(outcome.Result, PackResult::Packed);
      EXPECT_EQ(clock.sleeps, 0);
    }
    reader.Close();
  }
}

}  // namespace
}  // namespace ravlet
