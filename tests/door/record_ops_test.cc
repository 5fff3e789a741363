// The record operations on one log, one node at a time: open, append, fetch, memo,
// save with its change check, delete, and the closes that write the header.
#include "door/record_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "door/log_record.h"
#include "door/session.h"
#include "storage/dbf_table.h"
#include "storage/locks.h"
#include "tests/door/record_fixture.h"

namespace ravlet::testing {
namespace {

// The box line of ShowStorageError that holds the message.
std::string BoxText(const ScriptedTerminal& term, std::size_t length) {
  return term.Text(17, 21, static_cast<int>(length));
}

// The door's state of one node: its handles and record copies. Swap() exchanges it with
// the door's globals, so two nodes can take turns in one process. Their handles are
// separate opens of the files, whose locks exclude each other as two processes' do.
struct DoorNode {
  DbfTablePtr table;
  DbtMemoPtr memo;
  RecordFields log, edit;
  RecordImage buffer{}, fetched{}, recheck{};
  int32_t current = 0;
  bool deleted = false, unchanged = false;
  std::array<char, kMemoBufferSize> memoBuffer{};

  void Swap() {
    std::swap(table, LogTable);
    std::swap(memo, LogMemo);
    std::swap(log, LogRecord);
    std::swap(edit, EditBuffer);
    std::swap(buffer, RecordBuffer);
    std::swap(fetched, FetchedCopy);
    std::swap(recheck, RecheckCopy);
    std::swap(current, CurrentRecord);
    std::swap(deleted, RecordDeleted);
    std::swap(unchanged, RecordUnchanged);
    std::swap(memoBuffer, MemoBuffer);
  }
};

using OpenLogFilesTest = RecordFixture;

TEST_F(OpenLogFilesTest, RefusesTablesThatAreNotTheLog) {
  std::vector<FieldSpec> wider = LogTableFields();
  wider.back().length = 56;  // FN08: a record of 230 bytes
  std::vector<FieldSpec> renamed = LogTableFields();
  renamed.front().name = "FN18";  // no FN17
  std::vector<FieldSpec> narrowMemo = LogTableFields();
  narrowMemo.back().length = 56;  // FN08 widened as MEMOFLD is narrowed: still 229
  narrowMemo[4].length = 9;
  std::vector<FieldSpec> typed = LogTableFields();
  typed.front().type = 'N';  // FN17 a number

  struct Case {
    const char* what;
    std::vector<FieldSpec> fields;
    std::size_t recordLength;
    uint16_t status;
  } cases[] = {
      {"record length 230", wider, 230, kNotDbaseFile},
      {"field FN17 missing", renamed, 229, kNoSuchField},
      {"FN17 of type N", typed, 229, kNotDbaseFile},
      {"MEMOFLD 9 wide", narrowMemo, 229, kNotDbaseFile},
  };
  for (const Case& c : cases) {
    WriteBytes(DbfName, LogTableImage(c.fields, {std::string(c.recordLength, ' ')}));
    const std::string before = ReadBytes(DbfName);
    Session.FilesNotOpen = false;
    OpenLogFiles();
    EXPECT_EQ(DbStatus, c.status) << c.what;
    EXPECT_TRUE(Session.FilesNotOpen) << c.what;
    EXPECT_EQ(LogTable, nullptr) << c.what;
    EXPECT_EQ(LogMemo, nullptr) << c.what;
    EXPECT_EQ(BoxText(term_, 21), "Problem Opening DBF's") << c.what;
    EXPECT_EQ(ReadBytes(DbfName), before) << c.what;
  }

  std::filesystem::remove(DbfName);
  OpenLogFiles();
  EXPECT_EQ(DbStatus, kDosFileNotFound);
  EXPECT_TRUE(Session.FilesNotOpen);
}

TEST_F(OpenLogFilesTest, OpenAndCloseWithoutChangesWriteNothing) {
  WriteBytes(DbfName, LogTableImage(LogTableFields(), {std::string(229, ' ')}));
  const std::string table = ReadBytes(DbfName);
  const std::string memo = ReadBytes(DbtName);
  Session.FilesNotOpen = true;
  OpenLog();
  EXPECT_FALSE(Session.FilesNotOpen);
  PickRecord(1);
  CloseLogFiles();
  EXPECT_EQ(DbStatus, 0);
  EXPECT_EQ(LogTable, nullptr);
  EXPECT_EQ(ReadBytes(DbfName), table);
  EXPECT_EQ(ReadBytes(DbtName), memo);
  EXPECT_EQ(term_.Bells(), 0);
}

TEST_F(OpenLogFilesTest, LogBeingRepackedIsNotOpened) {
  // A pack stopped between its renames leaves the marker; the lower-case name stands
  // for a marker found ignoring case.
  const std::string marker = dir_ + "/r7vtpack.swp";
  WriteBytes(marker, "");
  OpenLogFiles();
  EXPECT_EQ(DbStatus, kDosAccessDenied);
  EXPECT_TRUE(Session.FilesNotOpen);
  EXPECT_EQ(LogTable, nullptr);
  EXPECT_EQ(BoxText(term_, 21), "Problem Opening DBF's");

  std::filesystem::remove(marker);
  OpenLog();
  EXPECT_FALSE(Session.FilesNotOpen);
}

using AppendRecordTest = RecordFixture;

TEST_F(AppendRecordTest, NumbersRecordsAndStoresTheirTexts) {
  for (bool networked : {true, false}) {
    SCOPED_TRACE(networked ? "NetworkMode" : "alone");
    WriteBytes(DbfName, LogTableImage(LogTableFields(), {}));
    WriteBytes(DbtName, EmptyMemoBytes());
    Session.NetworkMode = networked;
    OpenLog();
    AddEntry("first", "one\r\ntwo");
    EXPECT_EQ(EditBuffer.FN01, "00001");
    EXPECT_EQ(EditBuffer.MEMOFLD, "         1");
    AddEntry("second", std::string(600, 'x'));
    EXPECT_EQ(LogRecord.FN01, "00002");
    EXPECT_EQ(EditBuffer.MEMOFLD, "         2");
    EXPECT_EQ(CurrentRecord, 2);
    EXPECT_EQ(FileRecordCount(), 2u);

    // Read back through the door: every field at its full width, and the text.
    PickRecord(1);
    EXPECT_EQ(LogRecord.FN01, "00001");
    EXPECT_EQ(LogRecord.FN03, "first" + std::string(15, ' '));
    EXPECT_EQ(LogRecord.FN17, std::string(40, ' '));
    ReadMemo();
    EXPECT_EQ(MemoText(), "one\r\ntwo");
    PickRecord(2);
    ReadMemo();
    EXPECT_EQ(MemoText(), std::string(600, 'x'));
    CloseLogFiles();
    ASSERT_EQ(DbStatus, 0);
  }
}

TEST_F(AppendRecordTest, HundredthRecordGetsFiveDigits) {
  std::vector<std::string> records;
  for (int i = 1; i <= 99; ++i) records.push_back(std::string(229, ' '));
  WriteBytes(DbfName, LogTableImage(LogTableFields(), records));
  OpenLog();
  AddEntry("late", "text");
  EXPECT_EQ(EditBuffer.FN01, "00100");
  EXPECT_EQ(CurrentRecord, 100);
  EXPECT_EQ(FileRecordCount(), 100u);
  EXPECT_NE(FileRecord(100).find("00100"), std::string::npos);
}

using FetchRecordTest = RecordFixture;

TEST_F(FetchRecordTest, DeletedRecordsLoadOnlyWithFullAccess) {
  OpenLog();
  AddEntry("alive", "a");
  AddEntry("gone", "b");
  CurrentRecord = 2;
  DeleteRecord();
  ASSERT_EQ(DbStatus, 0);
  EXPECT_EQ(FileRecord(2)[0], '*');

  PickRecord(1);
  const RecordFields before = LogRecord;
  // Record 1's indicator is on row 1 now; blank it to see whether another is written.
  PutText(std::string(8, ' '), 1, 71, 0x07);
  CurrentRecord = 2;
  FetchRecord();
  EXPECT_EQ(DbStatus, 0);
  EXPECT_TRUE(RecordDeleted);
  EXPECT_EQ(LogRecord, before);
  EXPECT_EQ(term_.Text(1, 71, 8), "        ");

  Session.FullAccess = true;
  MoveCursor(12, 40);
  FetchRecord();
  EXPECT_EQ(CursorPos().col, 40);
  EXPECT_EQ(CursorPos().row, 12);
  EXPECT_EQ(DbStatus, 0);
  EXPECT_TRUE(RecordDeleted);
  EXPECT_EQ(LogRecord.FN03.substr(0, 4), "gone");
  EXPECT_EQ(term_.Text(1, 71, 8), "Read   2");
}

TEST_F(FetchRecordTest, FailedReadKeepsItsStatus) {
  for (bool networked : {true, false}) {
    Session.NetworkMode = networked;
    OpenLog();
    AddEntry("only", "t");
    LogRecord.FN03 = "kept";
    CurrentRecord = 5;
    FetchRecord();
    EXPECT_EQ(DbStatus, kRecordOutOfRange) << networked;
    EXPECT_EQ(LogRecord.FN03, "kept");
    EXPECT_EQ(BoxText(term_, 24), " - Can`t Get the Record!");
    // The table lock was given back: another handle can take it at once.
    DbfTablePtr other;
    ASSERT_EQ(DbfOpen(DbfName, kShareNetwork, other), 0);
    EXPECT_EQ(DbfLock(other.get(), LockTry), 0);
    EXPECT_EQ(DbfLock(other.get(), Unlock), 0);
    EXPECT_EQ(DbfClose(other), 0);
    CloseLogFiles();
  }
}

using ReadMemoTest = RecordFixture;

TEST_F(ReadMemoTest, BlankMemoFieldIsAnEmptyText) {
  OpenLog();
  SetMemoText("left over from another record");
  EditBuffer.MEMOFLD = std::string(10, ' ');
  ReadMemo();
  EXPECT_EQ(DbStatus, 0);
  EXPECT_EQ(MemoText(), "");
  EXPECT_EQ(term_.Bells(), 0);
}

TEST_F(ReadMemoTest, FailedReadLeavesNoOtherText) {
  OpenLog();
  SetMemoText("left over from another record");
  EditBuffer.MEMOFLD = "       abc";
  ReadMemo();
  EXPECT_EQ(DbStatus, kBadBlockText);
  EXPECT_EQ(MemoText(), "");
  EXPECT_EQ(BoxText(term_, 29), " - Can`t Get the Memo Field! ");
}

using SaveRecordTest = RecordFixture;

// Where the text of a saved record goes: in place only when it fits, with its end
// mark, in the blocks its old text occupies. Record 2's text follows record 1's at once,
// so a rewrite that ran past record 1's blocks would damage it.
TEST_F(SaveRecordTest, RewritesTheTextInPlaceOnlyWhenItFits) {
  struct Case {
    const char* what;
    std::size_t oldLength;
    std::size_t newLength;
    bool memoGrows;
    bool inPlace;
  } cases[] = {
      {"shorter text", 300, 20, false, true},
      {"fills its block with the end mark", 300, 511, false, true},
      {"a multiple of 512 needs one block more", 300, 512, false, false},
      {"editor miscounts a longer text", 300, 700, false, false},
      {"editor says it grows", 300, 20, true, false},
      {"two blocks, still two", 700, 1023, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(DbfName, LogTableImage(LogTableFields(), {}));
    WriteBytes(DbtName, EmptyMemoBytes());
    OpenLog();
    AddEntry("one", std::string(c.oldLength, 'o'));
    AddEntry("two", "neighbour");
    PickRecord(1);
    const std::string oldBlock = EditBuffer.MEMOFLD;

    SetMemoText(std::string(c.newLength, 'n'));
    LogRecord = EditBuffer;
    PutFields();
    SaveRecord(c.memoGrows);
    ASSERT_EQ(DbStatus, 0) << term_.Screen();
    EXPECT_TRUE(RecordUnchanged);
    EXPECT_EQ(EditBuffer.MEMOFLD == oldBlock, c.inPlace);

    PickRecord(1);
    ReadMemo();
    EXPECT_EQ(MemoText(), std::string(c.newLength, 'n'));
    PickRecord(2);
    ReadMemo();
    EXPECT_EQ(MemoText(), "neighbour");
    CloseLogFiles();
  }
}

TEST_F(SaveRecordTest, RecordWithoutTextGetsANewMemo) {
  // A record written by another tool with a blank memo field.
  std::string image(229, ' ');
  WriteBytes(DbfName, LogTableImage(LogTableFields(), {image}));
  OpenLog();
  AddEntry("after", "someone else's text");
  PickRecord(1);
  ReadMemo();
  EXPECT_EQ(DbStatus, 0);
  EXPECT_EQ(MemoText(), "");

  SetMemoText("now it has one");
  LogRecord = EditBuffer;
  PutFields();
  SaveRecord(false);
  ASSERT_EQ(DbStatus, 0);
  EXPECT_NE(EditBuffer.MEMOFLD, std::string(10, ' '));
  PickRecord(1);
  ReadMemo();
  EXPECT_EQ(MemoText(), "now it has one");
  PickRecord(2);
  ReadMemo();
  EXPECT_EQ(MemoText(), "someone else's text");
}

TEST_F(SaveRecordTest, SecondNodeCannotSaveOverAChange) {
  OpenLog();
  AddEntry("original", "original text");
  DoorNode b;
  b.Swap();
  OpenLog();
  PickRecord(1);
  b.Swap();
  PickRecord(1);

  // Node A saves a change.
  EditBuffer.FN08 = "changed by A";
  LogRecord = EditBuffer;
  SetMemoText("text of A");
  PutFields();
  SaveRecord(false);
  ASSERT_EQ(DbStatus, 0);
  ASSERT_TRUE(RecordUnchanged);
  const std::string afterA = FileRecord(1);
  const std::string memoAfterA = ReadBytes(DbtName);

  // Node B, holding the record as it was, is refused and writes nothing.
  b.Swap();
  EditBuffer.FN03 = "changed by B";
  LogRecord = EditBuffer;
  SetMemoText("text of B");
  PutFields();
  SaveRecord(false);
  EXPECT_FALSE(RecordUnchanged);
  EXPECT_EQ(DbStatus, 0);
  EXPECT_EQ(BoxText(term_, 48), " Values Not Saved! Someone Changed Your Record! ");
  EXPECT_EQ(FileRecord(1), afterA);
  EXPECT_EQ(ReadBytes(DbtName), memoAfterA);
  CloseLogFiles();
  b.Swap();
}

TEST_F(SaveRecordTest, RecordDeletedMeanwhileCannotBeSaved) {
  OpenLog();
  AddEntry("doomed", "text");
  PickRecord(1);
  DoorNode b;
  b.Swap();
  OpenLog();
  CurrentRecord = 1;
  DeleteRecord();
  ASSERT_EQ(DbStatus, 0);
  CloseLogFiles();
  b.Swap();

  LogRecord = EditBuffer;
  SetMemoText("text");
  PutFields();
  SaveRecord(false);
  EXPECT_FALSE(RecordUnchanged);
  EXPECT_EQ(BoxText(term_, 48), " Values Not Saved! Someone Changed Your Record! ");
  EXPECT_EQ(FileRecord(1)[0], '*');
}

TEST_F(SaveRecordTest, SaveOfIdenticalBytesOrOnlyTheTextDoesNotBlock) {
  // Node B saves the same field values with another text, in place: the stored image
  // is byte for byte what A fetched, so A's save goes through and its text wins.
  OpenLog();
  AddEntry("shared", "first text");
  PickRecord(1);
  DoorNode b;
  b.Swap();
  OpenLog();
  PickRecord(1);
  LogRecord = EditBuffer;
  SetMemoText("text of B");
  PutFields();
  SaveRecord(false);
  ASSERT_EQ(DbStatus, 0);
  ASSERT_TRUE(RecordUnchanged);
  CloseLogFiles();
  b.Swap();

  EditBuffer.FN08 = "A's line";
  LogRecord = EditBuffer;
  SetMemoText("text of A");
  PutFields();
  SaveRecord(false);
  ASSERT_EQ(DbStatus, 0);
  EXPECT_TRUE(RecordUnchanged);
  PickRecord(1);
  EXPECT_EQ(LogRecord.FN08.substr(0, 8), "A's line");
  ReadMemo();
  EXPECT_EQ(MemoText(), "text of A");
}

TEST_F(SaveRecordTest, RecheckComparesAllBytesAndTheMark) {
  OpenLog();
  AddEntry("entry", "text");
  PickRecord(1);
  RecordUnchanged = false;
  RecheckRecord();
  EXPECT_EQ(DbStatus, 0);
  EXPECT_TRUE(RecordUnchanged);

  // A change in a field that is never shown (the owner key) counts as a change.
  std::string image = FileRecord(1);
  image[image.size() - 1] ^= 1;
  DbfTablePtr other;
  ASSERT_EQ(DbfOpen(DbfName, kShareNetwork, other), 0);
  ASSERT_EQ(DbfWriteRecord(other.get(), 1, image), 0);
  RecordUnchanged = false;
  RecheckRecord();
  EXPECT_FALSE(RecordUnchanged);

  // Changed back byte for byte, but marked deleted.
  image[image.size() - 1] ^= 1;
  ASSERT_EQ(DbfWriteRecord(other.get(), 1, image), 0);
  ASSERT_EQ(DbfMarkDeleted(other.get(), 1), 0);
  RecheckRecord();
  EXPECT_FALSE(RecordUnchanged);
  ASSERT_EQ(DbfUnmarkDeleted(other.get(), 1), 0);
  RecheckRecord();
  EXPECT_TRUE(RecordUnchanged);
  ASSERT_EQ(DbfClose(other), 0);

  CurrentRecord = 9;
  RecordUnchanged = false;
  RecheckRecord();
  EXPECT_EQ(DbStatus, kRecordOutOfRange);
  EXPECT_FALSE(RecordUnchanged);
  EXPECT_EQ(BoxText(term_, kRecheckFailedMessage.size()), kRecheckFailedMessage);
}

using DeleteRecordTest = RecordFixture;

TEST_F(DeleteRecordTest, MarksAndUnmarksOnlyTheFlag) {
  OpenLog();
  AddEntry("entry", "text");
  const std::string live = FileRecord(1);
  CurrentRecord = 1;
  DeleteRecord();
  ASSERT_EQ(DbStatus, 0);
  EXPECT_EQ(FileRecord(1), "*" + live.substr(1));
  UndeleteRecord();
  ASSERT_EQ(DbStatus, 0);
  EXPECT_EQ(FileRecord(1), live);
  EXPECT_EQ(FileRecordCount(), 1u);
}

TEST_F(DeleteRecordTest, FailedChangeIsNotReportedAsSuccess) {
  struct Case {
    void (*operation)();
    std::string_view message;
  } cases[] = {{DeleteRecord, kDeleteFailedMessage}, {UndeleteRecord, kUndeleteFailedMessage}};
  OpenLog();
  for (const Case& c : cases) {
    CurrentRecord = 3;  // beyond the end of an empty table
    c.operation();
    EXPECT_EQ(DbStatus, kRecordOutOfRange);
    EXPECT_EQ(BoxText(term_, c.message.size()), c.message);
  }
}

using CloseTableTest = RecordFixture;

// The table handle has written a record (its header must be written at the close) when
// another node appends. The close must write the count the file has now, not the older
// one in this handle's header copy.
TEST_F(CloseTableTest, CloseKeepsACountAnotherNodeRaised) {
  OpenLog();
  AddEntry("mine", "t");
  ASSERT_EQ(DbfWriteRecord(LogTable.get(), 1, RecordBuffer), 0);
  ASSERT_TRUE(LogTable->HeaderDirty);

  DoorNode b;
  b.Swap();
  OpenLog();
  AddEntry("theirs", "u");
  CloseLogFiles();
  b.Swap();
  ASSERT_EQ(FileRecordCount(), 2u);

  CloseLogFiles();
  ASSERT_EQ(DbStatus, 0);
  EXPECT_EQ(FileRecordCount(), 2u);
}

TEST_F(CloseTableTest, RefreshSeesAnotherNodesAppend) {
  OpenLog();
  AddEntry("mine", "t");
  DoorNode b;
  b.Swap();
  OpenLog();
  AddEntry("theirs", "u");
  CloseLogFiles();
  b.Swap();
  EXPECT_EQ(DbfRecordCount(LogTable.get()), 1);
  RefreshFiles();
  ASSERT_EQ(DbStatus, 0);
  EXPECT_EQ(DbfRecordCount(LogTable.get()), 2);
  AddEntry("mine again", "v");
  EXPECT_EQ(EditBuffer.FN01, "00003");
  EXPECT_EQ(EditBuffer.MEMOFLD, "         3");
}

}  // namespace
}  // namespace ravlet::testing
