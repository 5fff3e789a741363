// A node's session on the log: how a read-only session locks and what it may do, the
// open's refusals, and the scan against single reads.
#include "storage/log_session.h"

#include <gtest/gtest.h>

#include <vector>

#include "os/file_io.h"
#include "storage/dbt_memo.h"
#include "storage/locks.h"
#include "storage/log_format.h"
#include "storage/status.h"
#include "tests/storage/storage_fixture.h"
#include "tools/mklog/log_writer.h"

namespace ravlet {
namespace {

using testing::StorageTest;

class LogSessionTest : public StorageTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(WriteLog(dir_, {.Records = 40, .DeletedEvery = 7}), kOk);
    files_ = LogFilesIn(dir_ + "/");
  }

  LogFiles files_;
};

TEST_F(LogSessionTest, AReadOnlySessionSharesItsLocksWithReadersAndExcludesWriters) {
  LogSession reader({.Locks = true, .ReadOnly = true});
  LogSession other({.Locks = true, .ReadOnly = true});
  LogSession writer({.Locks = true});
  LogSession::Refusal refusal;
  ASSERT_EQ(reader.Open(files_, refusal), kOk);
  ASSERT_EQ(other.Open(files_, refusal), kOk);
  ASSERT_EQ(writer.Open(files_, refusal), kOk);

  {
    LogSession::LockHold hold(reader, LogSession::Locks::Both);
    ASSERT_EQ(hold.Status(), kOk);
    // Another reader gets both regions at once; a writer gets neither.
    EXPECT_EQ(DbtLock(other.Memo(), LockTry), kOk);
    EXPECT_EQ(DbfLock(other.Table(), LockTry), kOk);
    EXPECT_EQ(DbtLock(other.Memo(), Unlock), kOk);
    EXPECT_EQ(DbfLock(other.Table(), Unlock), kOk);
    EXPECT_EQ(DbtLock(writer.Memo(), LockTry), kLockRefused);
    EXPECT_EQ(DbfLock(writer.Table(), LockTry), kLockRefused);
  }
  // A writer's lock keeps the reader out in turn.
  ASSERT_EQ(DbfLock(writer.Table(), LockTry), kOk);
  EXPECT_EQ(DbfLock(reader.Table(), LockTry), kLockRefused);
  ASSERT_EQ(DbfLock(writer.Table(), Unlock), kOk);
  EXPECT_EQ(DbfLock(reader.Table(), LockTry), kOk);
  EXPECT_EQ(DbfLock(reader.Table(), Unlock), kOk);
}

TEST_F(LogSessionTest, AReadOnlySessionCannotWriteTheLog) {
  LogSession reader({.Locks = true, .ReadOnly = true});
  LogSession::Refusal refusal;
  ASSERT_EQ(reader.Open(files_, refusal), kOk);
  std::vector<char> image(kLogRecordLength);
  bool deleted = false;
  ASSERT_EQ(reader.ReadRecord(1, image, deleted), kOk);
  LogSession::LockHold hold(reader, LogSession::Locks::Table);
  ASSERT_EQ(hold.Status(), kOk);
  EXPECT_NE(DbfWriteRecord(reader.Table(), 1, image), kOk);
  EXPECT_NE(DbfMarkDeleted(reader.Table(), 1), kOk);
}

TEST_F(LogSessionTest, OpenIsRefusedWhileAPackHoldsOrLeftItsMarker) {
  LogSession session({});
  LogSession::Refusal refusal;
  {
    InUseLock pack;
    ASSERT_EQ(pack.Take(files_.Table, InUseLock::Mode::Exclusive), kOk);
    EXPECT_EQ(session.Open(files_, refusal), kDosAccessDenied);
    EXPECT_EQ(refusal, LogSession::Refusal::PackRunning);
    EXPECT_FALSE(session.Held());
  }
  {
    // A pack that only wants the log (it waits for readers) keeps new sessions out too,
    // readers and doors alike, and a second pack's mark is refused.
    InUseLock pack;
    ASSERT_EQ(pack.Want(files_.Table), kOk);
    InUseLock second;
    EXPECT_EQ(second.Want(files_.Table), kLockRefused);
    for (const bool readOnly : {false, true}) {
      LogSession other({.Locks = true, .ReadOnly = readOnly});
      EXPECT_EQ(other.Open(files_, refusal), kDosAccessDenied);
      EXPECT_EQ(refusal, LogSession::Refusal::PackRunning);
    }
  }
  ASSERT_EQ(session.Open(files_, refusal), kOk);
  session.Drop();
  std::unique_ptr<File> marker;
  ASSERT_EQ(CurrentFileSystem().Open(dir_ + "/" + std::string(kPackMarkerName),
                                     FileSystem::OpenMode::Create, marker),
            kOk);
  EXPECT_EQ(session.Open(files_, refusal), kDosAccessDenied);
  EXPECT_EQ(refusal, LogSession::Refusal::PackUnfinished);
  EXPECT_FALSE(session.Held());
}

// Every record and text a scan serves, in either direction, is what a single read of
// it gives; a record outside the scan's order is left to the single read.
TEST_F(LogSessionTest, AScanServesWhatSingleReadsGive) {
  for (const bool deletedTexts : {false, true}) {
    LogSession session({.Locks = true, .DeletedTexts = deletedTexts});
    LogSession::Refusal refusal;
    ASSERT_EQ(session.Open(files_, refusal), kOk);
    const int32_t count = session.RecordCount();
    ASSERT_EQ(count, 40);
    for (const auto& [first, last] : {std::pair{1, count}, std::pair{count, 1}}) {
      session.StartScan(first, last, /*texts=*/true);
      const int step = first < last ? 1 : -1;
      for (int32_t n = first;; n += step) {
        const char* scanned = session.ScannedRecord(n);
        ASSERT_NE(scanned, nullptr) << n;
        const LogRecordView view(n, {scanned, kLogRecordLength}, session.Places());
        std::vector<char> image(kLogRecordLength);
        bool deleted = false;
        ASSERT_EQ(session.ReadRecord(n, image, deleted), kOk);
        EXPECT_EQ(std::string(view.Image().begin(), view.Image().end()),
                  std::string(image.begin(), image.end()));
        EXPECT_EQ(view.Live(), !deleted);
        EXPECT_EQ(view.Field(0), RecordNumberText(n));
        std::vector<char> read(kLogTextSize);
        std::vector<char> taken(kLogTextSize);
        ASSERT_EQ(session.ReadText(view.MemoBlock(), read), kOk);
        const bool served = session.TakeScannedText(view.MemoBlock(), taken);
        EXPECT_EQ(served, view.Live() || deletedTexts) << n;
        const auto text = [](const std::vector<char>& b) {
          return std::string(b.data(), MemoTextLength(b, b.size()));
        };
        if (served) {
          EXPECT_EQ(text(taken), text(read)) << n;
        }
        if (n == last) break;
      }
      EXPECT_EQ(session.ScannedRecord(first), nullptr);  // behind the scan now
      session.EndScan();
    }
  }
}

}  // namespace
}  // namespace ravlet
