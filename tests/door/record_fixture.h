// Test fixture for the door's record operations: a scratch directory with a log table
// and memo file written byte by byte (not by the engine under test), the door's globals
// pointed at it, and a scripted terminal as the kit's screen.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "door/log_record.h"
#include "door/record_ops.h"
#include "door/record_text.h"
#include "door/session.h"
#include "screenkit/kit.h"
#include "storage/locks.h"
#include "storage/settings.h"
#include "storage/status.h"
#include "tests/support/file_bytes.h"
#include "tests/support/le_bytes.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/scripted_kit.h"
#include "tests/support/table_image.h"

namespace ravlet::testing {

// The log's ten fields in an order of their own: the door must find them by name.
inline std::vector<FieldSpec> LogTableFields() {
  return {{"FN17", 'C', 40}, {"FN01", 'C', 5},  {"FN02", 'C', 8},   {"FN03", 'C', 20},
          {"MEMOFLD", 'M', 10}, {"FN04", 'C', 20}, {"FN05", 'C', 20}, {"FN06", 'C', 20},
          {"FN07", 'C', 30}, {"FN08", 'C', 55}};
}

// A log table of these fields holding these records (each a full record image).
inline std::string LogTableImage(const std::vector<FieldSpec>& fields,
                                 const std::vector<std::string>& records) {
  return TableImage(fields, records, kMemoTable);
}

// A new memo file: next free block 1, then one end mark.
inline std::string EmptyMemoBytes() {
  std::string bytes(513, '\0');
  Put32(bytes, 0, 1);
  bytes[512] = '\x1a';
  return bytes;
}

// Puts `text` and its end mark into MemoBuffer.
inline void SetMemoText(const std::string& text) {
  MemoBuffer.fill('\0');
  std::copy(text.begin(), text.end(), MemoBuffer.begin());
  MemoBuffer[text.size()] = kTextEndMark;
}

// The text in MemoBuffer up to its end mark.
inline std::string MemoText() {
  std::string text;
  for (char c : MemoBuffer) {
    if (c == 0 || c == kTextEndMark) break;
    text += c;
  }
  return text;
}

// True when a handle of our own can take both log locks at once: nobody holds them.
inline bool LocksAreFree(const std::string& tableName = DbfName,
                         const std::string& memoName = DbtName) {
  DbfTablePtr table;
  DbtMemoPtr memo;
  if (DbfOpen(tableName, kShareNetwork, table) != 0) return false;
  if (DbtOpen(memoName, kShareNetwork, memo) != 0) return false;
  const bool free = DbtLock(memo.get(), LockTry) == 0 && DbfLock(table.get(), LockTry) == 0;
  (void)DbtLock(memo.get(), Unlock);
  (void)DbfLock(table.get(), Unlock);
  return free && DbtClose(memo) == 0 && DbfClose(table) == 0;
}

class RecordFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    DbfName = dir_ + "/R7vt.DBF";
    DbtName = dir_ + "/R7vt.DBT";
    WriteBytes(DbfName, LogTableImage(LogTableFields(), {}));
    WriteBytes(DbtName, EmptyMemoBytes());

    MemoMaxLength = static_cast<int32_t>(kMemoBufferSize);
    Session = SessionFlags{};
    Session.NetworkMode = true;
    Colors = ScreenColors{0x70, 0x07, 0x0F, 0x0E};
    for (std::size_t i = 0; i < DoorConfig.FieldLabels.size(); ++i) {
      DoorConfig.FieldLabels[i] = "Label" + std::to_string(i + 1);
    }
    ResetRecordState();
    DbStatus = 0;
  }

  void TearDown() override {
    DropLogFiles();
  }

  static void ResetRecordState() {
    LogRecord = RecordFields{};
    EditBuffer = RecordFields{};
    RecordBuffer.fill(0);
    FetchedCopy.fill(0);
    RecheckCopy.fill(0);
    CurrentRecord = 0;
    RecordDeleted = false;
    RecordUnchanged = false;
    MemoBuffer.fill(0);
  }

  // Opens the log and fails the test if that does not work.
  void OpenLog() {
    OpenLogFiles();
    ASSERT_EQ(DbStatus, 0) << term_.Screen();
  }

  // Adds an entry through the door as the record editor does: the fields into
  // LogRecord and EditBuffer, the text into MemoBuffer, PutFields, AppendRecord.
  void AddEntry(const std::string& fn03, const std::string& text) {
    EditBuffer = RecordFields{};
    EditBuffer.FN01 = "#####";
    EditBuffer.FN02 = "06/15/24";
    EditBuffer.FN03 = fn03;
    EditBuffer.FN08 = "line of " + fn03;
    LogRecord = EditBuffer;
    SetMemoText(text);
    PutFields();
    ASSERT_EQ(DbStatus, 0);
    AppendRecord();
    ASSERT_EQ(DbStatus, 0) << term_.Screen();
  }

  // Fetches record `n` and makes it the editor's record, as Browse does.
  void PickRecord(int32_t n) {
    CurrentRecord = n;
    FetchRecord();
    ASSERT_EQ(DbStatus, 0) << term_.Screen();
    EditBuffer = LogRecord;
  }

  // The record count in the table file's header.
  uint32_t FileRecordCount() const { return Get32(ReadBytes(DbfName), 4); }

  // Record `n` of the table file, as stored.
  std::string FileRecord(int n) const {
    const std::string bytes = ReadBytes(DbfName);
    const std::size_t headerLength = Get16(bytes, 8);
    return bytes.substr(headerLength + (n - 1) * kRecordImageSize, kRecordImageSize);
  }

  ScratchDir scratch_;
  const std::string dir_ = scratch_.path();
  ScriptedKit kit_;
  ScriptedTerminal& term_ = kit_.term;
};

}  // namespace ravlet::testing
