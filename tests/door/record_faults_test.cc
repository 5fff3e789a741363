// The record operations when a write fails part way, and when another node appends in
// the gap between a refresh and the locks of an append.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "door/record_ops.h"
#include "storage/dbf_table.h"
#include "storage/faulty_file_system.h"
#include "storage/file_io.h"
#include "storage/locks.h"
#include "tests/door/record_fixture.h"

namespace ravlet::testing {
namespace {

// True when a handle of our own can take both locks at once: nobody holds them.
bool LocksAreFree() {
  DbfTablePtr table;
  DbtMemoPtr memo;
  if (DbfOpen(DbfName, kShareNetwork, table) != 0) return false;
  if (DbtOpen(DbtName, kShareNetwork, memo) != 0) return false;
  const bool free = DbtLock(memo.get(), LockTry) == 0 && DbfLock(table.get(), LockTry) == 0;
  (void)DbtLock(memo.get(), Unlock);
  (void)DbfLock(table.get(), Unlock);
  return free && DbtClose(memo) == 0 && DbfClose(table) == 0;
}

using RecordFaultsTest = RecordFixture;

// An append whose nth write fails (the text, the memo header, the record, its end marks
// or the table header) reports it, leaves no lock behind, and the log stays sound: the
// next append works and every counted record is whole.
TEST_F(RecordFaultsTest, FailedWriteDuringAnAppendLosesNothing) {
  for (int nth = 1; nth <= 5; ++nth) {
    SCOPED_TRACE("write " + std::to_string(nth));
    WriteFileBytes(DbfName, TableBytes(LogTableFields(), {}));
    WriteFileBytes(DbtName, EmptyMemoBytes());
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
      LogTable.reset();  // the handles must not outlive the file system they use
      LogMemo.reset();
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

// A file system that runs an action just before a chosen lock request of the memo file,
// to let another node act in that gap.
class GapFileSystem final : public FileSystem {
 public:
  // Before the `nth` memo lock request with wait (1 = the next), `action` runs once.
  void RunBeforeMemoLock(int nth, std::function<void()> action) {
    countdown_ = nth;
    action_ = std::move(action);
  }

  uint16_t Open(const std::string& name, OpenMode mode, std::unique_ptr<File>* file) override {
    uint16_t s = PosixFileSystem().Open(name, mode, file);
    const bool memo = name.size() >= 4 && name.substr(name.size() - 4) == ".DBT";
    if (s == 0 && memo) *file = std::make_unique<GapFile>(std::move(*file), *this);
    return s;
  }
  uint16_t Rename(const std::string& from, const std::string& to) override {
    return PosixFileSystem().Rename(from, to);
  }
  uint16_t Remove(const std::string& name) override { return PosixFileSystem().Remove(name); }
  bool Exists(const std::string& name) override { return PosixFileSystem().Exists(name); }

 private:
  class GapFile final : public File {
   public:
    GapFile(std::unique_ptr<File> base, GapFileSystem& owner)
        : base_(std::move(base)), owner_(owner) {}
    uint16_t ReadAt(int64_t offset, std::span<char> out, size_t* got) override {
      return base_->ReadAt(offset, out, got);
    }
    uint16_t WriteAt(int64_t offset, std::span<const char> data) override {
      return base_->WriteAt(offset, data);
    }
    uint16_t Truncate(int64_t length) override { return base_->Truncate(length); }
    uint16_t Size(int64_t* length) override { return base_->Size(length); }
    uint16_t Lock(int64_t offset, int64_t length, bool wait) override {
      if (wait && owner_.countdown_ > 0 && --owner_.countdown_ == 0) owner_.action_();
      return base_->Lock(offset, length, wait);
    }
    uint16_t Unlock(int64_t offset, int64_t length) override {
      return base_->Unlock(offset, length);
    }
    uint16_t Close() override { return base_->Close(); }

   private:
    std::unique_ptr<File> base_;
    GapFileSystem& owner_;
  };

  int countdown_ = 0;
  std::function<void()> action_;
};

// Another node appends after this node's refresh and before its locks: the record must
// still be numbered from the count read under the locks, in the next free slot.
TEST_F(RecordFaultsTest, AppendAfterAnotherNodesAppendInTheGap) {
  GapFileSystem gap;
  ScopedFileSystem scope(gap);
  OpenLog();

  // The second memo lock of AppendRecord is the append's own (the first is the
  // refresh's); the other node, written directly through the engine, appends just
  // before it.
  gap.RunBeforeMemoLock(2, [] {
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
  });
  AddEntry("this node", "text");
  EXPECT_EQ(EditBuffer.FN01, "00002");
  EXPECT_EQ(CurrentRecord, 2);
  EXPECT_EQ(FileRecordCount(), 2u);
  EXPECT_NE(FileRecord(1).find("other node"), std::string::npos);
  EXPECT_NE(FileRecord(2).find("this node"), std::string::npos);
}

}  // namespace
}  // namespace ravlet::testing
