// The record operations when a write fails part way, and when another node appends in
// the gap between a refresh and the locks of an append.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "door/door.h"
#include "door/log_book.h"
#include "storage/dbf_table.h"
#include "os/file_io.h"
#include "storage/locks.h"
#include "tests/door/observed_file_system.h"
#include "tests/door/record_fixture.h"
#include "tests/support/faulty_file_system.h"
#include "logcheck/log_check.h"

namespace ravlet::testing {
namespace {

using RecordFaultsTest = RecordFixture;

// An append whose nth write fails (the text, the memo header, the record, its end marks
// or the table header) reports it, leaves no lock behind, and the log stays sound: the
// next append works and every counted record is whole.
TEST_F(RecordFaultsTest, FailedWriteDuringAnAppendLosesNothing) {
  for (int nth = 1; nth <= 5; ++nth) {
    SCOPED_TRACE("write " + std::to_string(nth));
    WriteBytes(door_.DbfName, LogTableImage(LogTableFields(), {}));
    WriteBytes(door_.DbtName, EmptyMemoBytes());
    OpenLog();
    AddEntry("before", "kept text");

    ASSERT_EQ(log_.CloseLogFiles(), 0);
    screen_.errors.clear();
    {
      FaultyFileSystem faulty;
      ScopedFileSystem scope(faulty);
      OpenLog();
      faulty.FailWrite(nth);
      door_.EditBuffer = RecordFields{};
      door_.EditBuffer.FN03 = "failing";
      log_.LogRecord = door_.EditBuffer;
      SetMemoText(door_.MemoBuffer, "lost text");
      EXPECT_EQ(log_.PutFields(), 0);
      EXPECT_NE(log_.AppendRecord(door_.MemoBuffer, door_.EditBuffer, door_.CurrentRecord), 0);
      EXPECT_TRUE(LocksFree());
      log_.DropLogFiles();  // the handles must not outlive the file system they use
    }
    ASSERT_FALSE(screen_.errors.empty());
    const std::string box = screen_.LastMessage();
    EXPECT_TRUE(box == " Values Not Appended to DBT! " || box == " Values Not Appended to DBF! ")
        << box;

    // Whatever the failure left, the door goes on and the log holds together.
    OpenLog();
    AddEntry("after", "new text");
    const uint32_t count = FileRecordCount();
    EXPECT_GE(count, 2u);
    PickRecord(1);
    EXPECT_EQ(ReadText(), "kept text");
    PickRecord(static_cast<int32_t>(count));
    EXPECT_EQ(log_.LogRecord.FN03.substr(0, 5), "after");
    EXPECT_EQ(ReadText(), "new text");
    EXPECT_EQ(log_.CloseLogFiles(), 0);
  }
}

// A disk that fills up: once `FillAfter(n)` has let n more writes through, every
// write that reaches past the end of its file fails with 101, writing nothing, while
// writes inside a file still work (they need no new space).
class FillingDisk final : public ForwardingFileSystem {
 public:
  void FillAfter(int64_t writes) { left_ = writes; }

  uint16_t Open(const std::string& name, OpenMode mode, std::unique_ptr<File>& file) override {
    uint16_t s = Base().Open(name, mode, file);
    if (s == 0) file = std::make_unique<FillingFile>(std::move(file), *this);
    return s;
  }

 private:
  class FillingFile final : public ForwardingFile {
   public:
    FillingFile(std::unique_ptr<File> base, FillingDisk& disk)
        : ForwardingFile(std::move(base)), disk_(disk) {}
    uint16_t WriteAt(int64_t offset, std::span<const char> data) override {
      int64_t size = 0;
      if (disk_.left_ >= 0 && disk_.left_-- == 0) disk_.full_ = true;
      if (disk_.full_ && Base().Size(size) == 0 &&
          offset + static_cast<int64_t>(data.size()) > size) {
        return kWriteFault;
      }
      return Base().WriteAt(offset, data);
    }

   private:
    FillingDisk& disk_;
  };

  int64_t left_ = -1;
  bool full_ = false;
};

// The disk fills up after the nth write of an append or a re-write (a shorter text, or
// a longer one): the log is the old one or the new one, never between, the checker finds
// it sound, and a change that was not made says so in the error box.
TEST_F(RecordFaultsTest, FullDiskLeavesTheOldLogOrTheNew) {
  struct Case {
    const char* what;
    bool rewrite;
    std::string text;
  } cases[] = {
      {"append", false, "added text"},
      {"re-write, shorter", true, "short"},
      {"re-write, longer", true, std::string(900, 'g')},
  };
  for (const Case& c : cases) {
    for (int nth = 0;; ++nth) {
      SCOPED_TRACE(std::string(c.what) + ", full after write " + std::to_string(nth));
      WriteBytes(door_.DbfName, LogTableImage(LogTableFields(), {}));
      WriteBytes(door_.DbtName, EmptyMemoBytes());
      OpenLog();
      AddEntry("before", "old text");
      ASSERT_EQ(log_.CloseLogFiles(), 0);
      screen_.errors.clear();

      uint16_t status = 0;
      int64_t writes = 0;
      {
        FillingDisk disk;
        FaultyFileSystem counting(disk);
        ScopedFileSystem scope(counting);
        OpenLog();
        if (c.rewrite) {
          PickRecord(1);
        } else {
          door_.EditBuffer = RecordFields{};
        }
        door_.EditBuffer.FN03 = "after";
        log_.LogRecord = door_.EditBuffer;
        SetMemoText(door_.MemoBuffer, c.text);
        EXPECT_EQ(log_.PutFields(), 0);
        disk.FillAfter(nth);
        counting.ResetCounts();
        if (c.rewrite) {
          status = log_.SaveRecord(door_.CurrentRecord, door_.MemoBuffer, door_.EditBuffer);
        } else {
          status = log_.AppendRecord(door_.MemoBuffer, door_.EditBuffer, door_.CurrentRecord);
        }
        writes = counting.writes();
        EXPECT_TRUE(LocksFree());
        log_.DropLogFiles();
      }
      // What the change reported last, the box the user is left looking at.
      const std::string box = screen_.LastMessage();

      const LogCheckResult check =
          CheckLogBytes(ReadBytes(door_.DbfName), ReadBytes(door_.DbtName));
      EXPECT_TRUE(check.Sound()) << check.Faults.front();
      OpenLog();
      const int32_t count = static_cast<int32_t>(FileRecordCount());
      PickRecord(count);
      const std::string text = ReadText();
      const std::string name = log_.LogRecord.FN03.substr(0, log_.LogRecord.FN03.find(' '));
      const bool isNew = count == (c.rewrite ? 1 : 2) && name == "after" && text == c.text;
      const bool isOld = count == 1 && name == "before" && text == "old text";
      EXPECT_TRUE(isNew || isOld) << count << " records, the last " << name << ": "
                                  << text.substr(0, 20);
      if (isOld) {
        EXPECT_NE(status, 0);
        EXPECT_NE(box.find("Values Not"), std::string::npos) << "the last box: " << box;
      }
      EXPECT_EQ(log_.CloseLogFiles(), 0);
      if (nth >= writes) break;  // the disk filled after the change's last write
    }
  }
}

// A file system on which the process stops after its nth write, as if it were killed
// there: that write and every one after it reach nothing.
class CutOff final : public ForwardingFileSystem {
 public:
  void CutAfter(int64_t writes) { left_ = writes; }

  uint16_t Open(const std::string& name, OpenMode mode, std::unique_ptr<File>& file) override {
    uint16_t s = Base().Open(name, mode, file);
    if (s == 0) file = std::make_unique<CutFile>(std::move(file), *this);
    return s;
  }

 private:
  class CutFile final : public ForwardingFile {
   public:
    CutFile(std::unique_ptr<File> base, CutOff& cut) : ForwardingFile(std::move(base)), cut_(cut) {}
    uint16_t WriteAt(int64_t offset, std::span<const char> data) override {
      if (cut_.left_ >= 0 && cut_.left_-- <= 0) return kWriteFault;
      return Base().WriteAt(offset, data);
    }

   private:
    CutOff& cut_;
  };

  int64_t left_ = -1;
};

// A save cut short after any of its writes (the process killed between them) leaves the
// entry either as it was, its fields and its text, or as saved: never the new text under
// the old fields. Texts shorter and longer than the old one, and the log stays sound.
TEST_F(RecordFaultsTest, SaveCutAfterAnyWriteLeavesTheEntryAsItWasOrAsSaved) {
  for (const std::string& newText : {std::string("short"), std::string(900, 'g')}) {
    for (int nth = 0;; ++nth) {
      SCOPED_TRACE(std::to_string(newText.size()) + " characters, cut after write " +
                   std::to_string(nth));
      WriteBytes(door_.DbfName, LogTableImage(LogTableFields(), {}));
      WriteBytes(door_.DbtName, EmptyMemoBytes());
      OpenLog();
      AddEntry("before", "old text");
      ASSERT_EQ(log_.CloseLogFiles(), 0);

      int64_t writes = 0;
      {
        CutOff cut;
        FaultyFileSystem counting(cut);
        ScopedFileSystem scope(counting);
        OpenLog();
        PickRecord(1);
        door_.EditBuffer.FN03 = "after";
        cut.CutAfter(nth);
        counting.ResetCounts();
        (void)SaveEntry(door_, newText);
        writes = counting.writes();
        log_.DropLogFiles();  // the process is gone: nothing more is written
      }

      const LogCheckResult check =
          CheckLogBytes(ReadBytes(door_.DbfName), ReadBytes(door_.DbtName));
      EXPECT_TRUE(check.Sound()) << check.Faults.front();
      OpenLog();
      ASSERT_EQ(FileRecordCount(), 1u);
      PickRecord(1);
      const std::string text = ReadText();
      const std::string name = log_.LogRecord.FN03.substr(0, log_.LogRecord.FN03.find(' '));
      const bool isNew = name == "after" && text == newText;
      const bool isOld = name == "before" && text == "old text";
      EXPECT_TRUE(isNew || isOld) << name << ": " << text.substr(0, 20);
      EXPECT_EQ(log_.CloseLogFiles(), 0);
      if (nth > writes) break;  // cut after the save's last write: it is whole
    }
  }
}

// The save re-reads the record and writes it in one hold of both locks: between the
// re-read and the write no lock is given up, so no other node can write in between.
TEST_F(RecordFaultsTest, SaveHoldsTheLocksFromTheRecheckToTheWrite) {
  ObservedFileSystem observed;
  ScopedFileSystem scope(observed);
  OpenLog();
  AddEntry("entry", "old text");
  PickRecord(1);

  // Another node's handles, opened now: opening a table takes its lock for a moment.
  DbfTablePtr otherTable;
  DbtMemoPtr otherMemo;
  ASSERT_EQ(DbfOpen(door_.DbfName, kShareNetwork, otherTable), 0);
  ASSERT_EQ(DbtOpen(door_.DbtName, kShareNetwork, otherMemo), 0);

  bool rechecked = false, written = false, heldAtWrite = false;
  int unlocksBetween = 0;
  observed.observer = [&](ObservedFileSystem::Kind kind, ObservedFileSystem::Event event,
                          std::size_t size) {
    using Event = ObservedFileSystem::Event;
    const bool table = kind == ObservedFileSystem::Kind::Table;
    if (written) return;
    if (table && event == Event::Read && size == kRecordImageSize) rechecked = true;
    if (rechecked && event == Event::Unlock) ++unlocksBetween;
    if (rechecked && table && event == Event::Write && size == kRecordImageSize) {
      written = true;
      heldAtWrite = DbfLock(otherTable.get(), LockTry) == kLockRefused &&
                      DbtLock(otherMemo.get(), LockTry) == kLockRefused;
    }
  };
  door_.EditBuffer.FN08 = "changed";
  const uint16_t saved = SaveEntry(door_, "new text");
  observed.observer = nullptr;
  ASSERT_EQ(saved, 0) << LastError();
  EXPECT_TRUE(rechecked);
  EXPECT_TRUE(written);
  EXPECT_EQ(unlocksBetween, 0);
  EXPECT_TRUE(heldAtWrite);
  EXPECT_EQ(DbtClose(otherMemo), 0);
  EXPECT_EQ(DbfClose(otherTable), 0);
  log_.DropLogFiles();  // the handles must not outlive the file system they use
  EXPECT_TRUE(LocksFree());
}

// Every operation that needs both locks takes the memo lock before the table lock and
// releases the memo lock first, so two nodes never wait on each other in a cycle. (The
// refresh reopens the memo file under its lock, which gives that lock up.)
TEST_F(RecordFaultsTest, BothLocksAreTakenAndReleasedMemoFirst) {
  ObservedFileSystem observed;
  ScopedFileSystem scope(observed);
  OpenLog();
  AddEntry("entry", "old text");

  using Kind = ObservedFileSystem::Kind;
  using Event = ObservedFileSystem::Event;
  using Step = std::pair<Kind, Event>;
  std::vector<Step> steps;
  observed.observer = [&](Kind kind, Event event, std::size_t) {
    if (event == Event::LockWait || event == Event::Unlock) steps.emplace_back(kind, event);
  };
  const Step memoLock{Kind::Memo, Event::LockWait}, tableLock{Kind::Table, Event::LockWait};
  const Step memoUnlock{Kind::Memo, Event::Unlock}, tableUnlock{Kind::Table, Event::Unlock};
  const std::vector<Step> refresh = {memoLock, tableLock, tableUnlock};
  const std::vector<Step> refreshThenHold = {memoLock, tableLock, tableUnlock,
                                             memoLock, tableLock, memoUnlock, tableUnlock};
  struct Case {
    const char* what;
    std::function<uint16_t()> operation;
    const std::vector<Step>& first;  // the operation's first lock steps; the reopen follows
  } cases[] = {
      {"refresh", [&] { return log_.RefreshFiles(); }, refresh},
      {"append",
       [&] { return log_.AppendRecord(door_.MemoBuffer, door_.EditBuffer, door_.CurrentRecord); },
       refreshThenHold},
      {"save",
       [&] {
         return log_.SaveRecord(door_.CurrentRecord, door_.MemoBuffer, door_.EditBuffer);
       },
       refreshThenHold},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PickRecord(1);
    log_.LogRecord = door_.EditBuffer;
    SetMemoText(door_.MemoBuffer, "text of " + std::string(c.what));
    ASSERT_EQ(log_.PutFields(), 0);
    steps.clear();
    ASSERT_EQ(c.operation(), 0) << LastError();
    ASSERT_GE(steps.size(), c.first.size());
    EXPECT_TRUE(std::equal(c.first.begin(), c.first.end(), steps.begin()));
  }
  observed.observer = nullptr;
  log_.DropLogFiles();
  EXPECT_TRUE(LocksFree());
}

// A lock that cannot be had stops each operation before it reads or writes anything;
// only the save's re-check and the refresh say so in a box. The operation returns the
// lock's status.
TEST_F(RecordFaultsTest, RefusedLockStopsEveryOperation) {
  ObservedFileSystem observed;
  ScopedFileSystem scope(observed);
  OpenLog();
  AddEntry("entry", "its text");
  PickRecord(1);
  SetMemoText(door_.MemoBuffer, "changed text");
  log_.LogRecord = door_.EditBuffer;
  ASSERT_EQ(log_.PutFields(), 0);
  const std::string table = ReadBytes(door_.DbfName);
  const std::string memo = ReadBytes(door_.DbtName);

  const auto save = [&] {
    return log_.SaveRecord(door_.CurrentRecord, door_.MemoBuffer, door_.EditBuffer);
  };
  struct Case {
    const char* what;
    std::function<uint16_t()> operation;
    std::string_view box;  // empty: no box
    int letThrough;        // locks granted before the refusals start
  } cases[] = {
      {"fetch", [&] { return log_.FetchRecord(door_.CurrentRecord); }, "", 0},
      {"delete", [&] { return log_.DeleteRecord(door_.CurrentRecord); }, "", 0},
      {"undelete", [&] { return log_.UndeleteRecord(door_.CurrentRecord); }, "", 0},
      {"read memo", [&] { return log_.ReadMemo(door_.EditBuffer.MEMOFLD, door_.MemoBuffer); },
       "", 0},
      // The save's refresh takes both locks and gives them back; its own hold then
      // takes the memo lock and the table lock for the re-check.
      {"save's memo lock", save, kSaveMemoFailedMessage, 2},
      {"save's re-check", save, kRecheckFailedMessage, 3},
      {"refresh", [&] { return log_.RefreshFiles(); }, kRefreshFailedMessage, 0},
      {"append",
       [&] { return log_.AppendRecord(door_.MemoBuffer, door_.EditBuffer, door_.CurrentRecord); },
       kRefreshFailedMessage, 0},
      {"save", save, kRefreshFailedMessage, 0},
  };
  observed.lockAnswer = kOsErrorBase + 37;  // ENOLCK
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    observed.locksLetThrough = c.letThrough;
    const std::size_t errors = screen_.errors.size();
    const RecordFields before = log_.LogRecord;
    EXPECT_EQ(c.operation(), kLockRefused);
    ASSERT_EQ(screen_.errors.size(), errors + (c.box.empty() ? 0 : 1));
    if (!c.box.empty()) {
      EXPECT_EQ(screen_.errors.back().status, kLockRefused);
      EXPECT_EQ(screen_.errors.back().message, c.box);
    }
    EXPECT_EQ(log_.LogRecord, before);
    EXPECT_EQ(ReadBytes(door_.DbfName), table);
    EXPECT_EQ(ReadBytes(door_.DbtName), memo);
  }
  // A save stopped by its refresh leaves no "unchanged" from an earlier save behind.
  observed.locksLetThrough = 0;
  log_.RecordUnchanged = true;
  EXPECT_EQ(save(), kLockRefused);
  EXPECT_FALSE(log_.RecordUnchanged);
  observed.lockAnswer = 0;
  log_.DropLogFiles();
}

// Another node appends after this node's refresh and before its locks: the record must
// still be numbered from the count read under the locks, in the next free slot.
TEST_F(RecordFaultsTest, AppendAfterAnotherNodesAppendInTheGap) {
  ObservedFileSystem observed;
  ScopedFileSystem scope(observed);
  OpenLog();

  // The second memo lock of AppendRecord is the append's own (the first is the
  // refresh's); the other node, written directly through the engine, appends just
  // before it.
  int memoLocks = 0;
  observed.observer = [&](ObservedFileSystem::Kind kind, ObservedFileSystem::Event event,
                          std::size_t) {
    if (kind != ObservedFileSystem::Kind::Memo || event != ObservedFileSystem::Event::LockWait ||
        ++memoLocks != 2) {
      return;
    }
    DbfTablePtr table;
    ASSERT_EQ(DbfOpen(door_.DbfName, kShareNetwork, table), 0);
    ASSERT_EQ(DbfLock(table.get(), LockWait), 0);
    ASSERT_EQ(DbfRereadHeader(table.get()), 0);
    RecordImage other;
    other.fill(' ');
    char type = ' ';
    ASSERT_EQ(DbfPutField(table.get(), "FN01", type, other, "00001"), 0);
    ASSERT_EQ(DbfPutField(table.get(), "FN03", type, other, "other node"), 0);
    ASSERT_EQ(DbfAddRecord(table.get(), AppendAtEnd, other), 0);
    ASSERT_EQ(DbfClose(table), 0);  // closing gives the lock up
  };
  AddEntry("this node", "text");
  observed.observer = nullptr;
  EXPECT_GE(memoLocks, 2);
  EXPECT_EQ(door_.EditBuffer.FN01, "00002");
  EXPECT_EQ(door_.CurrentRecord, 2);
  EXPECT_EQ(FileRecordCount(), 2u);
  EXPECT_NE(FileRecord(1).find("other node"), std::string::npos);
  EXPECT_NE(FileRecord(2).find("this node"), std::string::npos);
  log_.DropLogFiles();
}

}  // namespace
}  // namespace ravlet::testing
