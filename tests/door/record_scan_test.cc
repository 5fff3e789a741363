// Scans that read ahead in batches (LogBook::StartScan): a scanned pass over the log
// fetches and reads exactly what a pass record by record does, reports the same faults,
// takes the locks once a batch instead of for every record, holds none while a record
// is served, and sees what another node wrote before each batch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door.h"
#include "storage/dbt_memo.h"
#include "os/file_io.h"
#include "tests/door/observed_file_system.h"
#include "tests/door/record_fixture.h"

namespace ravlet::testing {
namespace {

class RecordScanTest : public RecordFixture {
 protected:
  // A log of `count` entries: every seventh deleted, every eleventh without a text,
  // texts of many lengths (some past a block, one near the largest); record 5 names a
  // block past the end of the memo file and record 6 a block text that is no number.
  void WriteLog(int count) {
    OpenLog();
    for (int n = 1; n <= count; ++n) {
      const std::size_t length = n == 40 ? 8000 : static_cast<std::size_t>(n * 37 % 1300);
      std::string text = "text " + std::to_string(n) + " " + std::string(length, 'a' + n % 26);
      if (n % 5 == 0) text += "\r\nsecond line of " + std::to_string(n);
      AddEntry("entry " + std::to_string(n), text);
      if (n % 11 == 0) SetMemoField(n, std::string(10, ' '));
    }
    for (int n = 7; n <= count; n += 7) ASSERT_EQ(log_.DeleteRecord(n), 0) << LastError();
    ASSERT_EQ(log_.CloseLogFiles(), 0);
    SetMemoField(5, "    999999");
    SetMemoField(6, "   12x    ");
  }

  // Writes `field` as record n's MEMOFLD in the table file.
  void SetMemoField(int n, const std::string& field) {
    std::string bytes = ReadBytes(door_.DbfName);
    const std::size_t headerLength = Get16(bytes, 8);
    // MEMOFLD is the fifth field of the fixture's table: after the mark, FN17, FN01,
    // FN02 and FN03.
    bytes.replace(headerLength + (n - 1) * kRecordImageSize + 1 + 40 + 5 + 8 + 20, 10, field);
    WriteBytes(door_.DbfName, bytes);
  }

  // What one pass down the log saw of each record: the fetch's status and whether it was
  // loaded, the fields, the text or the read's status, and every fault reported.
  struct Seen {
    std::vector<std::string> records;
    std::vector<std::string> faults;
  };
  Seen PassDown(bool scanned) {
    Seen seen;
    screen_.errors.clear();
    const int32_t count = log_.RecordCount();
    if (scanned) log_.StartScan(count, 1, /*texts=*/true);
    for (int32_t n = count; n >= 1; --n) {
      std::string line = std::to_string(n) + ": ";
      const uint16_t fetched = log_.FetchRecord(n);
      line += std::to_string(fetched) + (log_.RecordDeleted ? " deleted " : " live ");
      if (log_.Loaded(fetched, door_.Session.FullAccess)) {
        for (const LogField& field : kRecordFields) line += log_.LogRecord.*field.Member + "|";
        const uint16_t read = log_.ReadMemo(log_.LogRecord.MEMOFLD, door_.MemoBuffer);
        line += " text " + std::to_string(read) + " [" + MemoText(door_.MemoBuffer) + "]";
      }
      seen.records.push_back(line);
    }
    if (scanned) log_.EndScan();
    for (const RecordingScreen::Error& e : screen_.errors) {
      seen.faults.push_back(std::to_string(e.status) + e.message);
    }
    return seen;
  }
};

TEST_F(RecordScanTest, ScannedPassSeesWhatARecordByRecordPassSees) {
  WriteLog(300);
  for (bool fullAccess : {false, true}) {
    SCOPED_TRACE(fullAccess ? "full access" : "caller");
    door_.Session.FullAccess = fullAccess;
    OpenLog();
    const Seen oneByOne = PassDown(false);
    const Seen scanned = PassDown(true);
    EXPECT_EQ(scanned.records, oneByOne.records);
    EXPECT_EQ(scanned.faults, oneByOne.faults);
    // The damaged blocks were reported, so the comparison covers faults too.
    EXPECT_EQ(oneByOne.faults.size(), 2u);
    EXPECT_EQ(log_.CloseLogFiles(), 0);
  }
}

TEST_F(RecordScanTest, LocksAreTakenOnceABatchAndNoneIsHeldWhileARecordIsServed) {
  WriteLog(300);
  ObservedFileSystem observed;
  ScopedFileSystem scope(observed);
  OpenLog();
  int locks = 0;
  observed.observer = [&](ObservedFileSystem::Kind, ObservedFileSystem::Event event,
                          std::size_t) {
    if (event == ObservedFileSystem::Event::LockWait) ++locks;
  };
  const int32_t count = log_.RecordCount();
  log_.StartScan(count, 1, /*texts=*/true);
  bool heldWhileServed = false;
  for (int32_t n = count; n >= 1; --n) {
    if (log_.Loaded(log_.FetchRecord(n), false)) {
      (void)log_.ReadMemo(log_.LogRecord.MEMOFLD, door_.MemoBuffer);
    }
    if (n % 50 == 0 && !LocksFree()) heldWhileServed = true;
  }
  log_.EndScan();
  EXPECT_FALSE(heldWhileServed);
  // Record by record a pass takes two locks for every record it loads; the batches take
  // a few. The two damaged records are read again the usual way.
  EXPECT_LT(locks, 60) << locks << " lock waits for " << count << " records";
  observed.observer = nullptr;
  log_.DropLogFiles();
}

TEST_F(RecordScanTest, EachBatchSeesWhatAnotherNodeWroteBeforeIt) {
  WriteLog(600);
  OpenLog();
  RecordingScreen otherScreen;
  const std::unique_ptr<Door> other = OtherNode(otherScreen);
  OpenLog(*other);
  const int32_t count = log_.RecordCount();
  log_.StartScan(count, 1, /*texts=*/true);
  ASSERT_EQ(log_.FetchRecord(count), 0);
  // While the scan works on its first batch, the other node changes record 2, which a
  // later batch reads.
  PickRecord(*other, 2);
  other->EditBuffer.FN08 = "changed meanwhile";
  ASSERT_EQ(SaveEntry(*other, "the new text"), 0) << LastErrorOf(*other);
  for (int32_t n = count - 1; n >= 2; --n) (void)log_.FetchRecord(n);
  EXPECT_EQ(log_.LogRecord.FN08.substr(0, 17), "changed meanwhile");
  ASSERT_EQ(log_.ReadMemo(log_.LogRecord.MEMOFLD, door_.MemoBuffer), 0);
  EXPECT_EQ(MemoText(door_.MemoBuffer), "the new text");
  log_.EndScan();
  EXPECT_EQ(other->Log.CloseLogFiles(), 0);
}

}  // namespace
}  // namespace ravlet::testing
