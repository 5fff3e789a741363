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

#include "door/record_ops.h"
#include "storage/dbf_table.h"
#include "tests/support/faulty_file_system.h"
#include "storage/file_io.h"
#include "storage/locks.h"
#include "tests/door/record_fixture.h"
#include "tools/logcheck/log_check.h"

namespace ravlet::testing {
namespace {

using RecordFaultsTest = RecordFixture;

// An append whose nth write fails (the text, the memo header, the record, its end marks
// or the table header) reports it, leaves no lock behind, and the log stays sound: the
// next append works and every counted record is whole.
TEST_F(RecordFaultsTest, FailedWriteDuringAnAppendLosesNothing) {
  for (int nth = 1; nth <= 5; ++nth) {
    SCOPED_TRACE("write " + std::to_string(nth));
    WriteBytes(DbfName, LogTableImage(LogTableFields(), {}));
    WriteBytes(DbtName, EmptyMemoBytes());
    OpenLog();
    AddEntry("before", "kept text");

    CloseLogFiles();
    {
      FaultyFileSystem faulty;
      ScopedFileSystem scope(faulty);
      OpenLog();
      faulty.FailWrite(nth);
      EditBuffer = RecordFields{};
      EditBuffer.FN03 = "failing";
      LogRecord = EditBuffer;
      SetMemoText("lost text");
      PutFields();
      AppendRecord();
      EXPECT_NE(DbStatus, 0);
      EXPECT_TRUE(LocksAreFree());
      DropLogFiles();  // the handles must not outlive the file system they use
    }
    const std::string box = term_.Text(17, 21, 29);
    EXPECT_TRUE(box == " Values Not Appended to DBT! " || box == " Values Not Appended to DBF! ")
        << box;
    PutText(std::string(40, ' '), 17, 21, 0x07);

    // Whatever the failure left, the door goes on and the log holds together.
    OpenLog();
    AddEntry("after", "new text");
    const uint32_t count = FileRecordCount();
    EXPECT_GE(count, 2u);
    PickRecord(1);
    ReadMemo();
    EXPECT_EQ(MemoText(), "kept text");
    PickRecord(static_cast<int32_t>(count));
    EXPECT_EQ(LogRecord.FN03.substr(0, 5), "after");
    ReadMemo();
    EXPECT_EQ(MemoText(), "new text");
    CloseLogFiles();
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

// The disk fills up after the nth write of an append or a re-write (in place, or
// grown into new blocks): the log is the old one or the new one, never between, the
// checker finds it sound, and a change that was not made says so in the error box.
TEST_F(RecordFaultsTest, FullDiskLeavesTheOldLogOrTheNew) {
  struct Case {
    const char* what;
    bool rewrite;
    bool grows;
    std::string text;
  } cases[] = {
      {"append", false, false, "added text"},
      {"re-write in place", true, false, "short"},
      {"re-write grown", true, true, std::string(900, 'g')},
  };
  for (const Case& c : cases) {
    for (int nth = 0;; ++nth) {
      SCOPED_TRACE(std::string(c.what) + ", full after write " + std::to_string(nth));
      WriteBytes(DbfName, LogTableImage(LogTableFields(), {}));
      WriteBytes(DbtName, EmptyMemoBytes());
      OpenLog();
      AddEntry("before", "old text");
      CloseLogFiles();
      PutText(std::string(40, ' '), 17, 21, 0x07);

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
          EditBuffer = RecordFields{};
        }
        EditBuffer.FN03 = "after";
        LogRecord = EditBuffer;
        SetMemoText(c.text);
        PutFields();
        disk.FillAfter(nth);
        counting.ResetCounts();
        if (c.rewrite) {
          SaveRecord(c.grows);
        } else {
          AppendRecord();
        }
        status = DbStatus;
        writes = counting.writes();
        EXPECT_TRUE(LocksAreFree());
        DropLogFiles();
      }

      const LogCheckResult check = CheckLogBytes(ReadBytes(DbfName), ReadBytes(DbtName));
      EXPECT_TRUE(check.Sound()) << check.faults.front();
      OpenLog();
      const int32_t count = static_cast<int32_t>(FileRecordCount());
      PickRecord(count);
      ReadMemo();
      const std::string name = LogRecord.FN03.substr(0, LogRecord.FN03.find(' '));
      const bool isNew = count == (c.rewrite ? 1 : 2) && name == "after" && MemoText() == c.text;
      const bool isOld = count == 1 && name == "before" && MemoText() == "old text";
      EXPECT_TRUE(isNew || isOld) << count << " records, the last " << name << ": "
                                  << MemoText().substr(0, 20);
      if (isOld) {
        EXPECT_NE(status, 0);
        EXPECT_NE(term_.Text(17, 21, 29).find("Values Not"), std::string::npos)
            << term_.Screen();
      }
      CloseLogFiles();
      if (nth >= writes) break;  // the disk filled after the change's last write
    }
  }
}

// A file system that tells a test about every lock, unlock, read and write made on
// the log files, so the test can act in the gaps between them (as another node would)
// or see what was held when.
class ObservedFileSystem final : public ForwardingFileSystem {
 public:
  enum class Kind { Table, Memo };
  enum class Event { LockWait, LockTry, Unlock, Read, Write };
  // Runs before the call is carried out; `size` is the byte count of a read or write.
  std::function<void(Kind, Event, std::size_t size)> observer;
  // When not 0, every lock request is answered with this status and nothing is locked,
  // as on a file system without locks.
  uint16_t lockAnswer = 0;

  uint16_t Open(const std::string& name, OpenMode mode, std::unique_ptr<File>& file) override {
    uint16_t s = Base().Open(name, mode, file);
    const bool memo = name.size() >= 4 && name.substr(name.size() - 4) == ".DBT";
    if (s == 0) {
      file = std::make_unique<ObservedFile>(std::move(file), *this,
                                             memo ? Kind::Memo : Kind::Table);
    }
    return s;
  }

 private:
  class ObservedFile final : public ForwardingFile {
   public:
    ObservedFile(std::unique_ptr<File> base, ObservedFileSystem& owner, Kind kind)
        : ForwardingFile(std::move(base)), owner_(owner), kind_(kind) {}
    uint16_t ReadAt(int64_t offset, std::span<char> out, size_t& got) override {
      Tell(Event::Read, out.size());
      return Base().ReadAt(offset, out, got);
    }
    uint16_t WriteAt(int64_t offset, std::span<const char> data) override {
      Tell(Event::Write, data.size());
      return Base().WriteAt(offset, data);
    }
    uint16_t Lock(int64_t offset, int64_t length, bool wait) override {
      Tell(wait ? Event::LockWait : Event::LockTry, 0);
      if (owner_.lockAnswer != 0) return owner_.lockAnswer;
      return Base().Lock(offset, length, wait);
    }
    uint16_t Unlock(int64_t offset, int64_t length) override {
      Tell(Event::Unlock, 0);
      return Base().Unlock(offset, length);
    }

   private:
    void Tell(Event event, std::size_t size) {
      if (owner_.observer) owner_.observer(kind_, event, size);
    }
    ObservedFileSystem& owner_;
    Kind kind_;
  };
};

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
  ASSERT_EQ(DbfOpen(DbfName, kShareNetwork, otherTable), 0);
  ASSERT_EQ(DbtOpen(DbtName, kShareNetwork, otherMemo), 0);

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
  EditBuffer.FN08 = "changed";
  LogRecord = EditBuffer;
  SetMemoText("new text");
  PutFields();
  SaveRecord(false);
  observed.observer = nullptr;
  ASSERT_EQ(DbStatus, 0);
  EXPECT_TRUE(rechecked);
  EXPECT_TRUE(written);
  EXPECT_EQ(unlocksBetween, 0);
  EXPECT_TRUE(heldAtWrite);
  EXPECT_EQ(DbtClose(otherMemo), 0);
  EXPECT_EQ(DbfClose(otherTable), 0);
  DropLogFiles();  // the handles must not outlive the file system they use
  EXPECT_TRUE(LocksAreFree());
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
    std::function<void()> operation;
    const std::vector<Step>& first;  // the operation's first lock steps; the reopen follows
  } cases[] = {
      {"refresh", RefreshFiles, refresh},
      {"append", AppendRecord, refreshThenHold},
      {"save", [] { SaveRecord(false); }, refreshThenHold},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PickRecord(1);
    LogRecord = EditBuffer;
    SetMemoText("text of " + std::string(c.what));
    PutFields();
    steps.clear();
    c.operation();
    ASSERT_EQ(DbStatus, 0) << term_.Screen();
    ASSERT_GE(steps.size(), c.first.size());
    EXPECT_TRUE(std::equal(c.first.begin(), c.first.end(), steps.begin()));
  }
  observed.observer = nullptr;
  DropLogFiles();
  EXPECT_TRUE(LocksAreFree());
}

// A lock that cannot be had stops each operation before it reads or writes anything;
// only the re-check and the refresh say so in a box. DbStatus holds the lock's status.
TEST_F(RecordFaultsTest, RefusedLockStopsEveryOperation) {
  ObservedFileSystem observed;
  ScopedFileSystem scope(observed);
  OpenLog();
  AddEntry("entry", "its text");
  PickRecord(1);
  SetMemoText("changed text");
  LogRecord = EditBuffer;
  PutFields();
  const std::string table = ReadBytes(DbfName);
  const std::string memo = ReadBytes(DbtName);

  struct Case {
    const char* what;
    std::function<void()> operation;
    std::string_view box;  // empty: no box
  } cases[] = {
      {"fetch", FetchRecord, ""},
      {"delete", DeleteRecord, ""},
      {"undelete", UndeleteRecord, ""},
      {"read memo", ReadMemo, ""},
      {"re-check", RecheckRecord, kRecheckFailedMessage},
      {"refresh", RefreshFiles, kRefreshFailedMessage},
      {"append", AppendRecord, kRefreshFailedMessage},
      {"save", [] { SaveRecord(false); }, kRefreshFailedMessage},
  };
  observed.lockAnswer = kOsErrorBase + 37;  // ENOLCK
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int bells = term_.Bells();
    const RecordFields before = LogRecord;
    c.operation();
    EXPECT_EQ(DbStatus, kLockRefused);
    EXPECT_EQ(term_.Bells(), bells + (c.box.empty() ? 0 : 1));
    if (!c.box.empty()) {
      EXPECT_EQ(term_.Text(17, 21, static_cast<int>(c.box.size())), c.box);
    }
    EXPECT_EQ(LogRecord, before);
    EXPECT_EQ(ReadBytes(DbfName), table);
    EXPECT_EQ(ReadBytes(DbtName), memo);
  }
  // A save stopped by its refresh leaves no "unchanged" from an earlier save behind.
  RecordUnchanged = true;
  SaveRecord(false);
  EXPECT_EQ(DbStatus, kLockRefused);
  EXPECT_FALSE(RecordUnchanged);
  observed.lockAnswer = 0;
  DropLogFiles();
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
    ASSERT_EQ(DbfOpen(DbfName, kShareNetwork, table), 0);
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
  EXPECT_EQ(EditBuffer.FN01, "00002");
  EXPECT_EQ(CurrentRecord, 2);
  EXPECT_EQ(FileRecordCount(), 2u);
  EXPECT_NE(FileRecord(1).find("other node"), std::string::npos);
  EXPECT_NE(FileRecord(2).find("this node"), std::string::npos);
  DropLogFiles();
}

}  // namespace
}  // namespace ravlet::testing
