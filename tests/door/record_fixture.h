// Test fixture for the door's record operations: a scratch directory with a log table
// and memo file written byte by byte (not by the engine under test), a fresh Door
// pointed at it whose log reports to a recording screen, and a scripted terminal as the
// kit's screen.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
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

    MemoMaxLength = static_cast<int32_t>(kLogTextSize);
    door_.Session.NetworkMode = true;
    door_.Colors = ScreenColors{0x70, 0x07, 0x0F, 0x0E};
    for (std::size_t i = 0; i < door_.DoorConfig.FieldLabels.size(); ++i) {
      door_.DoorConfig.FieldLabels[i] = "Label" + std::to_string(i + 1);
    }
  }

  // Opens the log and fails the test if that does not work.
  void OpenLog() { OpenLog(door_); }
  void OpenLog(Door& door) {
    ASSERT_EQ(door.Log.OpenLogFiles(door.DbfName, door.DbtName), 0) << LastErrorOf(door);
  }

  // Adds an entry through the door as the record editor does: the fields into
  // LogRecord and EditBuffer, the text into MemoBuffer, PutFields, AppendRecord; the new
  // number goes into CurrentRecord.
  void AddEntry(const std::string& fn03, const std::string& text,
                const std::string& owner = "") {
    AddEntry(door_, fn03, text, owner);
  }
  void AddEntry(Door& door, const std::string& fn03, const std::string& text,
                const std::string& owner = "") {
    RecordFields& edit = door.EditBuffer;
    edit = RecordFields{};
    edit.FN01 = "#####";
    edit.FN02 = "06/15/24";
    edit.FN03 = fn03;
    edit.FN08 = "line of " + fn03;
    edit.FN17 = owner;
    door.Log.LogRecord = edit;
    SetMemoText(door.MemoBuffer, text);
    ASSERT_EQ(door.Log.PutFields(), 0);
    ASSERT_EQ(door.Log.AppendRecord(door.MemoBuffer, edit, door.CurrentRecord), 0)
        << LastErrorOf(door);
  }

  // Fetches record `n` and makes it the door's record in hand, as Browse does.
  void PickRecord(int32_t n) { PickRecord(door_, n); }
  void PickRecord(Door& door, int32_t n) {
    door.CurrentRecord = n;
    ASSERT_EQ(door.Log.FetchRecord(n), 0) << LastErrorOf(door);
    door.EditBuffer = door.Log.LogRecord;
  }

  // Reads the text of the record in hand into MemoBuffer and returns it; a failure
  // fails the test.
  std::string ReadText() { return ReadText(door_); }
  std::string ReadText(Door& door) {
    EXPECT_EQ(door.Log.ReadMemo(door.EditBuffer.MEMOFLD, door.MemoBuffer), 0)
        << LastErrorOf(door);
    return MemoText(door.MemoBuffer);
  }

  // Re-writes the record in hand with `text` as the record editor saves it: EditBuffer
  // into LogRecord, the text into MemoBuffer, PutFields, SaveRecord. Returns the first
  // failing status.
  static uint16_t SaveEntry(Door& door, const std::string& text) {
    door.Log.LogRecord = door.EditBuffer;
    SetMemoText(door.MemoBuffer, text);
    uint16_t s = door.Log.PutFields();
    if (s == 0) s = door.Log.SaveRecord(door.CurrentRecord, door.MemoBuffer, door.EditBuffer);
    return s;
  }

  // Another node in this process: a door of its own on the same log, reporting to
  // `screen`. Its opens of the files are separate from this door's, so their locks
  // exclude each other as two processes' do.
  std::unique_ptr<Door> OtherNode(RecordingScreen& screen) const {
    auto door = std::make_unique<Door>(&screen);
    door->DbfName = door_.DbfName;
    door->DbtName = door_.DbtName;
    door->Session = door_.Session;
    return door;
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
  std::string LastError() const { return LastErrorOf(door_); }

  // The same for any door that reports to a recording screen.
  static std::string LastErrorOf(const Door& door) {
    const auto* screen = dynamic_cast<const RecordingScreen*>(&door.Screen);
    if (screen == nullptr) return "the door reports on the kit's screen";
    if (screen->errors.empty()) return "no error reported";
    const RecordingScreen::Error& e = screen->errors.back();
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
