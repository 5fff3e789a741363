// What a run of the packer ends with (packed, refused, failed, stopped) and the exit
// status and plain line of each; the wait for the doors on a clock of the test's; the
// retention options.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "packer/pack_report.h"
#include "packer/pack_run.h"
#include "base/dates.h"
#include "storage/dbf_table.h"
#include "storage/field_table.h"
#include "storage/in_use_lock.h"
#include "storage/log_format.h"
#include "storage/status.h"
#include "tests/packer/pack_fixture.h"

namespace ravlet::packtest {
namespace {

// A clock that moves only when slept on; `onSleep` runs at every sleep.
class TestClock final : public PackClock {
 public:
  int64_t NowMs() override { return nowMs; }
  void SleepMs(int32_t ms) override {
    nowMs += ms;
    ++sleeps;
    if (onSleep) onSleep();
  }
  int32_t Today() override { return today; }

  int64_t nowMs = 1000000;
  int sleeps = 0;
  int32_t today = DayNumber(2026, 12, 13);
  std::function<void()> onSleep;
};

// The sleeps of the wait for readers that every run makes.
constexpr int kReaderSleeps = kReaderWaitMs / kReaderWaitStepMs;

TestRecord Entry(std::string text, bool deleted = false) {
  return {deleted, std::move(text), std::nullopt};
}

// Writes the log of `records` in `dir`, with `dates` in FN02 of the records in turn
// (an empty one stays blank).
void WriteDatedLog(const std::string& dir, const std::vector<TestRecord>& records,
                   const std::vector<std::string>& dates) {
  WriteTestLog(dir, records);
  DbfTablePtr table;
  ASSERT_EQ(DbfOpen(PackNames::In(dir).Table, kShareExclusive, table), kOk);
  std::vector<char> record(kLogRecordLength);
  for (size_t k = 0; k < dates.size(); ++k) {
    if (dates[k].empty()) continue;
    const auto n = static_cast<int32_t>(k + 1);
    int16_t deleted = 0;
    char type = 0;
    ASSERT_EQ(DbfReadRecord(table.get(), n, record, deleted), kOk);
    ASSERT_EQ(DbfPutField(table.get(), "FN02", type, record, dates[k]), kOk);
    ASSERT_EQ(DbfWriteRecord(table.get(), n, record), kOk);
  }
  ASSERT_EQ(DbfClose(table), kOk);
}

// A door: the in-use lock held shared on the log of `dir`.
struct Door {
  explicit Door(const std::string& dir) {
    EXPECT_EQ(lock.Take(PackNames::In(dir).Table, InUseLock::Mode::Shared), kOk);
  }
  InUseLock lock;
};

TEST(PackOutcomeTest, EachOutcomeHasItsStatusAndLine) {
  struct Case {
    const char* what;
    bool log;
    bool damaged;  // the third entry's MEMOFLD names no block
    bool door;
    int stopAfterDots;
    PackResult result;
    int exitStatus;
    std::string line;
  } cases[] = {
      {"packed", true, false, false, -1, PackResult::Packed, 0,
       "ravpack: packed: 2 entries kept, 1 removed\n"},
      {"a text lost", true, true, false, -1, PackResult::Packed, 0,
       "ravpack: packed: 2 entries kept, 1 removed; 1 kept with an empty text, theirs could "
       "not be read (- Can`t Get the Memo Field!, error 515)\n"},
      {"a door has the log open", true, false, true, -1, PackResult::Refused, 2,
       "ravpack: not packed: a door has the log open; nothing changed\n"},
      {"no log", false, false, false, -1, PackResult::Failed, 1,
       "ravpack: failed: Problem Opening DBF's (error 2)\n"},
      {"stopped", true, false, false, 1, PackResult::Stopped, 1,
       "ravpack: stopped before the pack; nothing changed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    if (c.log) {
      TestRecord third = c.damaged ? TestRecord{false, "", std::string("   12x    ")} : Entry("three");
      WriteTestLog(dir.path(), {Entry("one"), Entry("two", true), third});
    }
    std::optional<Door> door;
    if (c.door) door.emplace(dir.path());
    RecordingScreen screen;
    screen.stopAfterDots = c.stopAfterDots;
    TestClock clock;
    const PackOutcome outcome = RunPacker(PackNames::In(dir.path()), screen, {}, clock);
    EXPECT_EQ(outcome.Result, c.result);
    EXPECT_EQ(ExitStatus(outcome), c.exitStatus);
    EXPECT_EQ(PlainReport(outcome, {}), c.line);
    EXPECT_EQ(screen.successes, c.result == PackResult::Packed ? 1 : 0);
    // Only a refusal waits: the short wait every run gives readers.
    EXPECT_EQ(clock.sleeps, c.result == PackResult::Refused ? kReaderSleeps : 0);
  }
}

// A failure in the pass (its work file cannot be made) is a failure, not a pack.
TEST(PackOutcomeTest, AFailureInThePassIsAFailure) {
  ScratchDir dir;
  WriteTestLog(dir.path(), {Entry("one"), Entry("two", true)});
  ASSERT_EQ(::mkdir((dir / "Temp.DBT").c_str(), 0755), 0);
  RecordingScreen screen;
  TestClock clock;
  const PackOutcome outcome = RunPacker(PackNames::In(dir.path()), screen, {}, clock);
  EXPECT_EQ(outcome.Result, PackResult::Failed);
  EXPECT_EQ(ExitStatus(outcome), kExitFailed);
  EXPECT_EQ(PlainReport(outcome, {}).rfind("ravpack: failed: Trouble with our new Temp.DBT", 0), 0u)
      << PlainReport(outcome, {});
}

// --wait: the in-use lock is tried again after each sleep until the wait is over, first
// in the short steps of the wait for readers that every run makes, then in the doors'
// steps. The holder here leaves at the given sleep, or never.
TEST(PackOutcomeTest, WaitsForTheDoorsToClose) {
  struct Case {
    int32_t waitSeconds;
    int doorLeavesAtSleep;  // 0: never
    PackResult result;
    int sleeps;
    int64_t waitedMs;
  } cases[] = {
      {10, kReaderSleeps + 3, PackResult::Packed, kReaderSleeps + 3,
       kReaderWaitMs + 3 * kDoorWaitStepMs},
      // 1750 ms after the readers' wait: three steps and a half.
      {2, 0, PackResult::Refused, kReaderSleeps + 4, 2000},
      {0, 0, PackResult::Refused, kReaderSleeps, kReaderWaitMs},
      // A reader lets go at the first step.
      {0, 1, PackResult::Packed, 1, kReaderWaitStepMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.waitSeconds) + " s");
    ScratchDir dir;
    WriteTestLog(dir.path(), {Entry("one"), Entry("two", true)});
    std::optional<Door> door(std::in_place, dir.path());
    TestClock clock;
    clock.onSleep = [&] {
      if (clock.sleeps == c.doorLeavesAtSleep) door.reset();
    };
    RecordingScreen screen;
    PackOptions options;
    options.WaitSeconds = c.waitSeconds;
    const PackOutcome outcome = RunPacker(PackNames::In(dir.path()), screen, options, clock);
    EXPECT_EQ(outcome.Result, c.result);
    EXPECT_EQ(clock.sleeps, c.sleeps);
    EXPECT_EQ(outcome.WaitedMs, c.waitedMs);
    if (c.result == PackResult::Refused && c.waitSeconds > 0) {
      EXPECT_EQ(PlainReport(outcome, options),
                "ravpack: not packed: a door has the log open (waited 2 s); nothing changed\n");
    }
  }
}

// Another packer's pack-wanted mark is waited out as a door is: a run with --wait packs
// once the other lets go of it, and a run without a wait long enough is refused.
TEST(PackOutcomeTest, AnotherPackersMarkIsWaitedOut) {
  for (const bool marklessAtFirstSleep : {true, false}) {
    SCOPED_TRACE(marklessAtFirstSleep ? "let go" : "kept");
    ScratchDir dir;
    WriteTestLog(dir.path(), {Entry("one"), Entry("two", true)});
    std::optional<InUseLock> other(std::in_place);
    ASSERT_EQ(other->Want(dir / "R7vt.DBF"), kOk);
    TestClock clock;
    clock.onSleep = [&] {
      if (marklessAtFirstSleep && clock.sleeps == 1) other.reset();
    };
    RecordingScreen screen;
    PackOptions options;
    options.WaitSeconds = 2;
    const PackOutcome outcome = RunPacker(PackNames::In(dir.path()), screen, options, clock);
    EXPECT_EQ(outcome.Result, marklessAtFirstSleep ? PackResult::Packed : PackResult::Refused);
    EXPECT_EQ(clock.sleeps, marklessAtFirstSleep ? 1 : kReaderSleeps + 4);
  }
}

// A stop asked for while the run waits for the doors ends the wait at once.
TEST(PackOutcomeTest, AStopEndsTheWait) {
  ScratchDir dir;
  WriteTestLog(dir.path(), {Entry("one")});
  Door door(dir.path());
  TestClock clock;
  RecordingScreen screen;
  clock.onSleep = [&] { screen.stopAfterDots = 0; };  // asks for a stop from now on
  PackOptions options;
  options.WaitSeconds = 60;
  const PackOutcome outcome = RunPacker(PackNames::In(dir.path()), screen, options, clock);
  EXPECT_EQ(outcome.Result, PackResult::Stopped);
  EXPECT_EQ(clock.sleeps, 1);
  EXPECT_TRUE(screen.errors.empty());
}

// Retention marks entries deleted before the pack; the dates are taken against the
// clock's today, 12/13/26. Entries already deleted count for neither limit.
TEST(PackOutcomeTest, RetentionRemovesTheOlderEntries) {
  const std::vector<TestRecord> log = {Entry("a"), Entry("b"),       Entry("gone", true),
                                       Entry("c"), Entry("undated"), Entry("d")};
  const std::vector<std::string> dates = {"11/01/26", "12/01/26", "12/02/26",
                                          "12/10/26", "",         "12/13/26"};
  struct Case {
    int32_t keep;
    int32_t keepDays;
    std::vector<std::string> left;
    int32_t expired;
  } cases[] = {
      {-1, -1, {"a", "b", "c", "undated", "d"}, 0},
      {3, -1, {"c", "undated", "d"}, 2},
      {0, -1, {}, 5},
      {-1, 12, {"b", "c", "undated", "d"}, 1},  // 12/01 is 12 days back: kept
      {-1, 0, {"undated", "d"}, 3},             // an undated entry has no age
      {4, 5, {"c", "undated", "d"}, 2},         // both limits at once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("keep " + std::to_string(c.keep) + ", days " + std::to_string(c.keepDays));
    ScratchDir dir;
    WriteDatedLog(dir.path(), log, dates);
    RecordingScreen screen;
    TestClock clock;
    PackOptions options;
    options.Keep = c.keep;
    options.KeepDays = c.keepDays;
    const PackOutcome outcome = RunPacker(PackNames::In(dir.path()), screen, options, clock);
    ASSERT_EQ(outcome.Result, PackResult::Packed);
    EXPECT_EQ(LiveTexts(dir.path()), c.left);
    EXPECT_EQ(outcome.Expired, c.expired);
    EXPECT_EQ(outcome.Removed, c.expired + 1);
    EXPECT_EQ(outcome.Kept, static_cast<int32_t>(c.left.size()));
  }
}

// Retention waits for the doors like the pack: refused, nothing is marked.
TEST(PackOutcomeTest, RetentionIsNotDoneWhileADoorHasTheLog) {
  ScratchDir dir;
  WriteTestLog(dir.path(), {Entry("a"), Entry("b")});
  const std::string table = ReadBytes(dir / "R7vt.DBF");
  Door door(dir.path());
  RecordingScreen screen;
  TestClock clock;
  PackOptions options;
  options.Keep = 0;
  EXPECT_EQ(RunPacker(PackNames::In(dir.path()), screen, options, clock).Result,
            PackResult::Refused);
  EXPECT_TRUE(ReadBytes(dir / "R7vt.DBF") == table);
}

TEST(PackOutcomeTest, ReadsItsOptions) {
  struct Case {
    std::vector<const char*> args;
    bool good;
    int32_t wait, keep, keepDays;
  } cases[] = {
      {{}, true, 0, -1, -1},
      {{"--wait", "600", "--keep", "500", "--keep-days=30"}, true, 600, 500, 30},
      {{"3", "--wait=0", "other"}, true, 0, -1, -1},  // a node number and the like are ignored
      {{"--wait"}, false, 0, 0, 0},
      {{"--wait", "-1"}, false, 0, 0, 0},
      {{"--keep", "ten"}, false, 0, 0, 0},
      {{"--keep-days="}, false, 0, 0, 0},
      {{"--wait", "86401"}, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"ravpack"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string error;
    const auto options = ReadPackOptions(static_cast<int>(argv.size()), argv.data(), error);
    SCOPED_TRACE(error);
    ASSERT_EQ(options.has_value(), c.good) << argv.size();
    if (!c.good) {
      EXPECT_EQ(error.rfind("ravpack: --", 0), 0u);
      continue;
    }
    EXPECT_EQ(options->WaitSeconds, c.wait);
    EXPECT_EQ(options->Keep, c.keep);
    EXPECT_EQ(options->KeepDays, c.keepDays);
  }
}

}  // namespace
}  // namespace ravlet::packtest
