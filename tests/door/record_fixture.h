// Test fixture for the door's record operations: a scratch directory with a log table
// and memo file written byte by byte (not by the engine under test), a fresh Door
// pointed at it whose log reports to a recording screen, and a scripted terminal as the
// kit's screen.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "door/door.h"
#include "storage/locks.h"
#include "storage/settings.h"
#include "storage/status.h"
#include "tests/door/recording_screen.h"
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

// Puts `text` and its end mark into `buffer`, zeros after it.
inline void SetMemoText(std::span<char> buffer, const std::string& text) {
  std::fill(buffer.begin(), buffer.end(), '\0');
  std::copy(text.begin(), text.end(), buffer.begin());
  buffer[text.size()] = kTextEndMark;
}

// The text in `buffer` up to its end mark.
inline std::string MemoText(std::span<const char> buffer) {
  std::string text;
  for (char c : buffer) {
    if (c == 0 || c == kTextEndMark) break;
    text += c;
  }
  return text;
}

// True when a handle of our own can take both log locks at once: nobody holds them.
inline bool LocksAreFree(const std::string& tableName, const std::string& memoName) {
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
    door_.DbfName = dir_ + "/R7vt.DBF";
    door_.DbtName = dir_ + "/R7vt.DBT";
    WriteBytes(door_.DbfName, LogTableImage(LogTableFields(), {}));
    WriteBytes(door_.DbtName, EmptyMemoBytes());

    MemoMaxLength = static_cast<int32_t>(kMemoBufferSize);
    door_.Session.NetworkMode = true;
    door_.Colors = ScreenColors{0x70, 0x07, 0x0F, 0x0E};
    for (std::size_t i = 0; i < door_.DoorConfig.FieldLabels.size(); ++i) {
      door_.DoorConfig.FieldLabels[i] = "Label" + std::to_string(i + 1);
    }
  }

  // Opens the log and fails the test if that does not work.
  void OpenLog() {
    ASSERT_EQ(log_.OpenLogFiles(door_.DbfName, door_.DbtName), 0) << LastError();
  }

  // Adds an entry through the door as the record editor does: the fields into
  // LogRecord and EditBuffer, the text into MemoBuffer, PutFields, AppendRecord; the new
  // number goes into CurrentRecord.
  void AddEntry(const std::string& fn03, const std::string& text,
                const std::string& owner = "") {
    RecordFields& edit = door_.EditBuffer;
    edit = RecordFields{};
    edit.FN01 = "#####";
    edit.FN02 = "06/15/24";
    edit.FN03 = fn03;
    edit.FN08 = "line of " + fn03;
    edit.FN17 = owner;
    log_.LogRecord = edit;
    SetMemoText(door_.MemoBuffer, text);
    ASSERT_EQ(log_.PutFields(), 0);
    ASSERT_EQ(log_.AppendRecord(door_.MemoBuffer, edit, door_.CurrentRecord), 0)
        << LastError();
  }

  // Fetches record `n` and makes it the door's record in hand, as Browse does.
  void PickRecord(int32_t n) {
    door_.CurrentRecord = n;
    ASSERT_EQ(log_.FetchRecord(n), 0) << LastError();
    door_.EditBuffer = log_.LogRecord;
  }

  // Reads the text of the record in hand into MemoBuffer and returns it; a failure
  // fails the test.
  std::string ReadText() {
    EXPECT_EQ(log_.ReadMemo(door_.EditBuffer.MEMOFLD, door_.MemoBuffer), 0) << LastError();
    return MemoText(door_.MemoBuffer);
  }

  // Whether nobody holds the scratch log's locks.
  bool LocksFree() const { return LocksAreFree(door_.DbfName, door_.DbtName); }

  // The record count in the table file's header.
  uint32_t FileRecordCount() const { return Get32(ReadBytes(door_.DbfName), 4); }

  // Record `n` of the table file, as stored.
  std::string FileRecord(int n) const {
    const std::string bytes = ReadBytes(door_.DbfName);
    const std::size_t headerLength = Get16(bytes, 8);
    return bytes.substr(headerLength + (n - 1) * kRecordImageSize, kRecordImageSize);
  }

  // The last error the log reported, for failure messages.
  std::string LastError() const {
    if (screen_.errors.empty()) return "no error reported";
    const RecordingScreen::Error& e = screen_.errors.back();
    return "error " + std::to_string(e.status) + ":" + e.message;
  }

  ScratchDir scratch_;
  const std::string dir_ = scratch_.path();
  ScriptedKit kit_;
  ScriptedTerminal& term_ = kit_.term;
  RecordingScreen screen_;
  Door door_{&screen_};
  LogBook& log_ = door_.Log;
};

}  // namespace ravlet::testing
