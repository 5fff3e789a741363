// The record operations on one log, one node at a time: open, append, fetch, memo,
// save with its change check, delete, and the closes that write the header.
#include "door/log_book.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/log_record.h"
#include "screenkit/kit.h"
#include "storage/dbf_table.h"
#include "storage/dbt_memo.h"
#include "os/file_io.h"
#include "storage/in_use_lock.h"
#include "storage/locks.h"
#include "tests/door/observed_file_system.h"
#include "tests/door/record_fixture.h"
#include "tests/door/recording_screen.h"

namespace ravlet::testing {
namespace {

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
      {"field FN17 missing", renamed, 229, kNoSuchName},
      {"FN17 of type N", typed, 229, kNotDbaseFile},
      {"MEMOFLD 9 wide", narrowMemo, 229, kNotDbaseFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(door_.DbfName, LogTableImage(c.fields, {std::string(c.recordLength, ' ')}));
    const std::string before = ReadBytes(door_.DbfName);
    screen_.errors.clear();
    EXPECT_EQ(log_.OpenLogFiles(door_.DbfName, door_.DbtName), c.status);
    EXPECT_FALSE(log_.IsOpen());
    ASSERT_EQ(screen_.errors.size(), 1u);
    EXPECT_EQ(screen_.errors[0].status, c.status);
    EXPECT_EQ(screen_.errors[0].message, "Problem Opening DBF's");
    // Neither file was left open.
    EXPECT_EQ(log_.ReadMemo("         1", door_.MemoBuffer), kMemoNotOpen);
    EXPECT_EQ(ReadBytes(door_.DbfName), before);
  }

  std::filesystem::remove(door_.DbfName);
  EXPECT_EQ(log_.OpenLogFiles(door_.DbfName, door_.DbtName), kDosFileNotFound);
  EXPECT_FALSE(log_.IsOpen());
}

TEST_F(OpenLogFilesTest, OpenAndCloseWithoutChangesWriteNothing) {
  WriteBytes(door_.DbfName, LogTableImage(LogTableFields(), {std::string(229, ' ')}));
  const std::string table = ReadBytes(door_.DbfName);
  const std::string memo = ReadBytes(door_.DbtName);
  OpenLog();
  EXPECT_TRUE(log_.IsOpen());
  PickRecord(1);
  EXPECT_EQ(log_.CloseLogFiles(), 0);
  EXPECT_FALSE(log_.IsOpen());
  EXPECT_EQ(ReadBytes(door_.DbfName), table);
  EXPECT_EQ(ReadBytes(door_.DbtName), memo);
  EXPECT_TRUE(screen_.errors.empty()) << LastError();
}

TEST_F(OpenLogFilesTest, LogThatAPackHoldsOrLeftHalfDoneIsNotOpened) {
  // A pack stopped between its renames leaves the marker; the lower-case name stands
  // for a marker found ignoring case.
  const std::string marker = dir_ + "/r7vtpack.swp";
  WriteBytes(marker, "");
  EXPECT_EQ(log_.OpenLogFiles(door_.DbfName, door_.DbtName), kDosAccessDenied);
  EXPECT_FALSE(log_.IsOpen());
  ASSERT_EQ(screen_.errors.size(), 1u);
  EXPECT_EQ(screen_.errors[0].status, kDosAccessDenied);
  EXPECT_EQ(screen_.errors[0].message, " Pack Unfinished! Run RAVPACK First. ");
  std::filesystem::remove(marker);

  // A running pack holds the in-use lock alone.
  {
    InUseLock pack;
    ASSERT_EQ(pack.Take(door_.DbfName, InUseLock::Mode::Exclusive), 0);
    EXPECT_EQ(log_.OpenLogFiles(door_.DbfName, door_.DbtName), kDosAccessDenied);
    EXPECT_FALSE(log_.IsOpen());
    ASSERT_EQ(screen_.errors.size(), 2u);
    EXPECT_EQ(screen_.errors[1].status, kDosAccessDenied);
    EXPECT_EQ(screen_.errors[1].message, " Log Being Packed! Try Again Later. ");
  }

  OpenLog();
  EXPECT_TRUE(log_.IsOpen());
}

using AppendRecordTest = RecordFixture;

TEST_F(AppendRecordTest, NumbersRecordsAndStoresTheirTexts) {
  for (bool networked : {true, false}) {
    SCOPED_TRACE(networked ? "NetworkMode" : "alone");
    WriteBytes(door_.DbfName, LogTableImage(LogTableFields(), {}));
    WriteBytes(door_.DbtName, EmptyMemoBytes());
    door_.Session.NetworkMode = networked;
    OpenLog();
    AddEntry("first", "one\r\ntwo");
    EXPECT_EQ(door_.EditBuffer.FN01, "00001");
    EXPECT_EQ(door_.EditBuffer.MEMOFLD, "         1");
    AddEntry("second", std::string(600, 'x'));
    EXPECT_EQ(log_.LogRecord.FN01, "00002");
    EXPECT_EQ(door_.EditBuffer.MEMOFLD, "         2");
    EXPECT_EQ(door_.CurrentRecord, 2);
    EXPECT_EQ(FileRecordCount(), 2u);

    // Read back through the door: every field at its full width, and the text.
    PickRecord(1);
    EXPECT_EQ(log_.LogRecord.FN01, "00001");
    EXPECT_EQ(log_.LogRecord.FN03, "first" + std::string(15, ' '));
    EXPECT_EQ(log_.LogRecord.FN17, std::string(40, ' '));
    EXPECT_EQ(ReadText(), "one\r\ntwo");
    PickRecord(2);
    EXPECT_EQ(ReadText(), std::string(600, 'x'));
    ASSERT_EQ(log_.CloseLogFiles(), 0);
  }
}

TEST_F(AppendRecordTest, HundredthRecordGetsFiveDigits) {
  std::vector<std::string> records;
  for (int i = 1; i <= 99; ++i) records.push_back(std::string(229, ' '));
  WriteBytes(door_.DbfName, LogTableImage(LogTableFields(), records));
  OpenLog();
  AddEntry("late", "text");
  EXPECT_EQ(door_.EditBuffer.FN01, "00100");
  EXPECT_EQ(door_.CurrentRecord, 100);
  EXPECT_EQ(FileRecordCount(), 100u);
  EXPECT_NE(FileRecord(100).find("00100"), std::string::npos);
}

// Past record 99,999 FN01 (five characters) takes a letter and four base-36 digits:
// the number announced, stored and read back are one text, and no two records share it.
TEST_F(AppendRecordTest, RecordsPast99999KeepFiveCharactersAndTheirOwnNumbers) {
  // A log of 99,999 records, most of them holes in a sparse file (read as zero bytes).
  std::string image = LogTableImage(LogTableFields(), {std::string(229, ' ')});
  const std::size_t headerLength = Get16(image, 8);
  Put32(image, 4, 99999);
  image.resize(headerLength);
  WriteBytes(door_.DbfName, image);
  ASSERT_EQ(truncate(door_.DbfName.c_str(),
                     static_cast<off_t>(headerLength + 99999 * kRecordImageSize + 1)),
            0);

  OpenLog();
  AddEntry("a hundred thousand", "text");
  EXPECT_EQ(door_.EditBuffer.FN01, "A0000");
  EXPECT_EQ(door_.CurrentRecord, 100000);
  AddEntry("and one", "text");
  EXPECT_EQ(door_.EditBuffer.FN01, "A0001");
  EXPECT_EQ(FileRecordCount(), 100001u);
  EXPECT_EQ(FileRecord(100000).substr(1 + 40, 5), "A0000");  // after the mark and FN17
  EXPECT_EQ(FileRecord(100001).substr(1 + 40, 5), "A0001");

  screen_.reads.clear();
  PickRecord(100000);
  EXPECT_EQ(log_.LogRecord.FN01, "A0000");
  EXPECT_EQ(screen_.reads, (std::vector<int32_t>{100000}));
  EXPECT_EQ(ReadText(), "text");
}

// A record image of the fixture's field order whose FN01 is `number`, the rest blank.
std::string RecordNumbered(const std::string& number) {
  std::string image(kRecordImageSize, ' ');
  image.replace(1 + 40, 5, number);  // after the mark and FN17
  return image;
}

// A new entry takes one past the highest number the log holds (the newest record's),
// and never less than the record count plus one: a log never packed numbers each
// record by its place, and after a pack no number comes back.
TEST_F(AppendRecordTest, NewEntryNumbersFollowTheNewestNumberNotThePlace) {
  struct Case {
    const char* name;
    std::vector<std::string> numbers;  // FN01 of the records in the log
    const char* next;
  };
  const Case cases[] = {
      {"empty log", {}, "00001"},
      {"never packed", {"00001", "00002", "00003"}, "00004"},
      {"packed with gaps", {"00002", "00005", "00009"}, "00010"},
      {"deleted newest still counts", {"00001", "00007"}, "00008"},
      {"last decimal number", {"00004", "99999"}, "A0000"},
      {"letter form", {"00012", "A0000"}, "A0001"},
      {"letter form carries", {"A000Z"}, "A0010"},
      {"number below the count", {"00001", "00001", "00001"}, "00004"},
      {"damaged number", {"00001", "x2#4 "}, "00003"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> records;
    for (const std::string& number : c.numbers) records.push_back(RecordNumbered(number));
    if (std::string(c.name) == "deleted newest still counts") records.back()[0] = '*';
    WriteBytes(door_.DbfName, LogTableImage(LogTableFields(), records));
    WriteBytes(door_.DbtName, EmptyMemoBytes());
    OpenLog();
    AddEntry("new", "text");
    EXPECT_EQ(door_.EditBuffer.FN01, c.next);
    EXPECT_EQ(door_.CurrentRecord, static_cast<int32_t>(records.size()) + 1);
    EXPECT_EQ(FileRecord(static_cast<int>(records.size()) + 1).substr(1 + 40, 5), c.next);
    ASSERT_EQ(log_.CloseLogFiles(), 0);
  }
}

using FetchRecordTest = RecordFixture;

TEST_F(FetchRecordTest, DeletedRecordsLoadOnlyWithFullAccess) {
  OpenLog();
  AddEntry("alive", "a");
  AddEntry("gone", "b");
  ASSERT_EQ(log_.DeleteRecord(2), 0);
  EXPECT_EQ(FileRecord(2)[0], '*');

  // Only a loaded record is reported as read.
  ASSERT_EQ(log_.FetchRecord(1), 0);
  ASSERT_EQ(log_.FetchRecord(2), 0);
  EXPECT_EQ(screen_.reads, std::vector<int32_t>{1});

  // The rest on a door that draws on the kit's screen, where the "Read" indicator stands.
  Door door;
  door.DbfName = door_.DbfName;
  door.DbtName = door_.DbtName;
  door.Session = door_.Session;
  OpenLog(door);
  PickRecord(door, 1);
  const RecordFields before = door.Log.LogRecord;
  // Record 1's indicator is on row 1 now; blank it to see whether another is written.
  PutText(std::string(8, ' '), 1, 71, 0x07);
  door.CurrentRecord = 2;
  EXPECT_EQ(door.Log.FetchRecord(2), 0);
  EXPECT_TRUE(door.Log.RecordDeleted);
  EXPECT_EQ(door.Log.LogRecord, before);
  EXPECT_EQ(term_.Text(1, 71, 8), "        ");

  door.Session.FullAccess = true;
  MoveCursor(12, 40);
  EXPECT_EQ(door.Log.FetchRecord(2), 0);
  EXPECT_EQ(CursorPos().Col, 40);
  EXPECT_EQ(CursorPos().Row, 12);
  EXPECT_TRUE(door.Log.RecordDeleted);
  EXPECT_EQ(door.Log.LogRecord.FN03.substr(0, 4), "gone");
  EXPECT_EQ(term_.Text(1, 71, 8), "Read   2");
}

TEST_F(FetchRecordTest, FailedReadKeepsItsStatus) {
  for (bool networked : {true, false}) {
    SCOPED_TRACE(networked ? "NetworkMode" : "alone");
    door_.Session.NetworkMode = networked;
    OpenLog();
    AddEntry("only", "t");
    log_.LogRecord.FN03 = "kept";
    screen_.errors.clear();
    EXPECT_EQ(log_.FetchRecord(5), kRecordOutOfRange);
    EXPECT_EQ(log_.LogRecord.FN03, "kept");
    ASSERT_EQ(screen_.errors.size(), 1u);
    EXPECT_EQ(screen_.errors[0].status, kRecordOutOfRange);
    EXPECT_EQ(screen_.errors[0].message, " - Can`t Get the Record!");
    // The table lock was given back: another handle can take it at once.
    DbfTablePtr other;
    ASSERT_EQ(DbfOpen(door_.DbfName, kShareNetwork, other), 0);
    EXPECT_EQ(DbfLock(other.get(), LockTry), 0);
    EXPECT_EQ(DbfLock(other.get(), Unlock), 0);
    EXPECT_EQ(DbfClose(other), 0);
    EXPECT_EQ(log_.CloseLogFiles(), 0);
  }
}

using ReadMemoTest = RecordFixture;

TEST_F(ReadMemoTest, BlankMemoFieldIsAnEmptyText) {
  OpenLog();
  SetMemoText(door_.MemoBuffer, "left over from another record");
  door_.EditBuffer.MEMOFLD = std::string(10, ' ');
  EXPECT_EQ(log_.ReadMemo(door_.EditBuffer.MEMOFLD, door_.MemoBuffer), 0);
  EXPECT_EQ(MemoText(door_.MemoBuffer), "");
  EXPECT_TRUE(screen_.errors.empty()) << LastError();
}

TEST_F(ReadMemoTest, FailedReadLeavesNoOtherText) {
  OpenLog();
  SetMemoText(door_.MemoBuffer, "left over from another record");
  door_.EditBuffer.MEMOFLD = "       abc";
  EXPECT_EQ(log_.ReadMemo(door_.EditBuffer.MEMOFLD, door_.MemoBuffer), kNoSuchName);
  EXPECT_EQ(MemoText(door_.MemoBuffer), "");
  ASSERT_EQ(screen_.errors.size(), 1u);
  EXPECT_EQ(screen_.errors[0].status, kNoSuchName);
  EXPECT_EQ(screen_.errors[0].message, " - Can`t Get the Memo Field! ");
}

using SaveRecordTest = RecordFixture;

// Where the text of a saved record goes: always to new blocks after every other text,
// whatever its length; the record then names them. The old text stays where it was until
// a pack, and record 2's text, right after record 1's, is never touched.
TEST_F(SaveRecordTest, EveryTextGoesToNewBlocksAndTheOldOneStaysUntilAPack) {
  struct Case {
    const char* what;
    std::size_t oldLength;
    std::size_t newLength;
  } cases[] = {
      {"shorter text", 300, 20},
      {"fills its block with the end mark", 300, 511},
      {"a multiple of 512", 300, 512},
      {"longer text", 300, 700},
      {"two blocks, still two", 700, 1023},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(door_.DbfName, LogTableImage(LogTableFields(), {}));
    WriteBytes(door_.DbtName, EmptyMemoBytes());
    OpenLog();
    AddEntry("one", std::string(c.oldLength, 'o'));
    AddEntry("two", "neighbour");
    PickRecord(1);
    const std::string oldBlock = door_.EditBuffer.MEMOFLD;
    const uint32_t nextFree = Get32(ReadBytes(door_.DbtName), 0);

    ASSERT_EQ(SaveEntry(door_, std::string(c.newLength, 'n')), 0) << LastError();
    EXPECT_TRUE(log_.RecordUnchanged);
    EXPECT_EQ(door_.EditBuffer.MEMOFLD, MemoBlockText(static_cast<int32_t>(nextFree)));

    PickRecord(1);
    EXPECT_EQ(ReadText(), std::string(c.newLength, 'n'));
    door_.EditBuffer.MEMOFLD = oldBlock;
    EXPECT_EQ(ReadText(), std::string(c.oldLength, 'o'));
    PickRecord(2);
    EXPECT_EQ(ReadText(), "neighbour");
    EXPECT_EQ(log_.CloseLogFiles(), 0);
  }
}

TEST_F(SaveRecordTest, RecordWithoutTextGetsANewMemo) {
  // A record written by another tool with a blank memo field.
  std::string image(229, ' ');
  WriteBytes(door_.DbfName, LogTableImage(LogTableFields(), {image}));
  OpenLog();
  AddEntry("after", "someone else's text");
  PickRecord(1);
  EXPECT_EQ(ReadText(), "");

  ASSERT_EQ(SaveEntry(door_, "now it has one"), 0) << LastError();
  EXPECT_NE(door_.EditBuffer.MEMOFLD, std::string(10, ' '));
  PickRecord(1);
  EXPECT_EQ(ReadText(), "now it has one");
  PickRecord(2);
  EXPECT_EQ(ReadText(), "someone else's text");
}

TEST_F(SaveRecordTest, SecondNodeCannotSaveOverAChange) {
  OpenLog();
  AddEntry("original", "original text");
  RecordingScreen bScreen;
  const std::unique_ptr<Door> b = OtherNode(bScreen);
  OpenLog(*b);
  PickRecord(*b, 1);
  PickRecord(1);

  // Node A saves a change.
  door_.EditBuffer.FN08 = "changed by A";
  ASSERT_EQ(SaveEntry(door_, "text of A"), 0) << LastError();
  ASSERT_TRUE(log_.RecordUnchanged);
  const std::string afterA = FileRecord(1);
  const std::string memoAfterA = ReadBytes(door_.DbtName);

  // Node B, holding the record as it was, is refused and writes nothing.
  b->EditBuffer.FN03 = "changed by B";
  EXPECT_EQ(SaveEntry(*b, "text of B"), 0);
  EXPECT_FALSE(b->Log.RecordUnchanged);
  ASSERT_EQ(bScreen.errors.size(), 1u);
  EXPECT_EQ(bScreen.errors[0].status, 0);
  EXPECT_EQ(bScreen.errors[0].message, " Values Not Saved! Someone Changed Your Record! ");
  EXPECT_EQ(FileRecord(1), afterA);
  EXPECT_EQ(ReadBytes(door_.DbtName), memoAfterA);
  EXPECT_EQ(b->Log.CloseLogFiles(), 0);
}

TEST_F(SaveRecordTest, RecordDeletedMeanwhileCannotBeSaved) {
  OpenLog();
  AddEntry("doomed", "text");
  PickRecord(1);
  RecordingScreen bScreen;
  const std::unique_ptr<Door> b = OtherNode(bScreen);
  OpenLog(*b);
  ASSERT_EQ(b->Log.DeleteRecord(1), 0);
  ASSERT_EQ(b->Log.CloseLogFiles(), 0);

  EXPECT_EQ(SaveEntry(door_, "text"), 0);
  EXPECT_FALSE(log_.RecordUnchanged);
  ASSERT_EQ(screen_.errors.size(), 1u);
  EXPECT_EQ(screen_.errors[0].message, " Values Not Saved! Someone Changed Your Record! ");
  EXPECT_EQ(FileRecord(1)[0], '*');
}

TEST_F(SaveRecordTest, SaveOfOnlyTheTextIsAChangeIdenticalBytesAreNot) {
  // Node B saves the same field values with another text: its text went to new blocks
  // and the record names them, so the stored image is no longer what A fetched, and A's
  // save is refused instead of throwing B's text away.
  OpenLog();
  AddEntry("shared", "first text");
  PickRecord(1);
  RecordingScreen bScreen;
  const std::unique_ptr<Door> b = OtherNode(bScreen);
  OpenLog(*b);
  PickRecord(*b, 1);
  ASSERT_EQ(SaveEntry(*b, "text of B"), 0) << LastErrorOf(*b);
  ASSERT_TRUE(b->Log.RecordUnchanged);

  door_.EditBuffer.FN08 = "A's line";
  EXPECT_EQ(SaveEntry(door_, "text of A"), 0);
  EXPECT_FALSE(log_.RecordUnchanged);
  EXPECT_EQ(screen_.LastMessage(), " Values Not Saved! Someone Changed Your Record! ");
  PickRecord(1);
  EXPECT_EQ(ReadText(), "text of B");

  // Node B deletes the record and restores it: the stored image is byte for byte what A
  // fetched again, so A's save goes through.
  PickRecord(*b, 1);
  ASSERT_EQ(b->Log.DeleteRecord(1), 0);
  ASSERT_EQ(b->Log.UndeleteRecord(1), 0);
  ASSERT_EQ(b->Log.CloseLogFiles(), 0);
  door_.EditBuffer.FN08 = "A's line";
  ASSERT_EQ(SaveEntry(door_, "text of A"), 0) << LastError();
  EXPECT_TRUE(log_.RecordUnchanged);
  PickRecord(1);
  EXPECT_EQ(log_.LogRecord.FN08.substr(0, 8), "A's line");
  EXPECT_EQ(ReadText(), "text of A");
}

// Another node re-wrote the entry without changing it: its text went to new blocks,
// but it is the same entry, and a save of it goes through. A text that differs does not.
TEST_F(SaveRecordTest, SaveAfterAnotherNodeSavedTheEntryUnchangedGoesThrough) {
  OpenLog();
  AddEntry("shared", "the same text");
  PickRecord(1);
  RecordingScreen bScreen;
  const std::unique_ptr<Door> b = OtherNode(bScreen);
  OpenLog(*b);
  PickRecord(*b, 1);
  ASSERT_EQ(SaveEntry(*b, "the same text"), 0) << LastErrorOf(*b);
  ASSERT_TRUE(b->Log.RecordUnchanged);
  ASSERT_NE(FileRecord(1).substr(1 + 40 + 5 + 8 + 20, 10), door_.EditBuffer.MEMOFLD);

  door_.EditBuffer.FN08 = "A's line";
  ASSERT_EQ(SaveEntry(door_, "text of A"), 0) << LastError();
  EXPECT_TRUE(log_.RecordUnchanged);
  EXPECT_TRUE(screen_.errors.empty()) << LastError();
  PickRecord(1);
  EXPECT_EQ(log_.LogRecord.FN08.substr(0, 8), "A's line");
  EXPECT_EQ(ReadText(), "text of A");

  // B still holds the entry as it fetched it before A's save: A changed it.
  b->EditBuffer.FN08 = "B's line";
  EXPECT_EQ(SaveEntry(*b, "the same text"), 0);
  EXPECT_FALSE(b->Log.RecordUnchanged);
  EXPECT_EQ(bScreen.LastMessage(), " Values Not Saved! Someone Changed Your Record! ");
  ASSERT_EQ(b->Log.CloseLogFiles(), 0);
}

// The save's re-check: the record is written only when its stored image is still the
// one fetched in all 229 bytes, deletion mark included.
TEST_F(SaveRecordTest, RecheckComparesAllBytesAndTheMark) {
  OpenLog();
  AddEntry("entry", "text");
  PickRecord(1);
  EXPECT_EQ(SaveEntry(door_, "text"), 0);
  EXPECT_TRUE(log_.RecordUnchanged);
  // The save named the text's new blocks: the next edit starts from a new fetch.
  PickRecord(1);

  // A change in a field that is never shown (the owner key) counts as a change.
  std::string image = FileRecord(1);
  image[image.size() - 1] ^= 1;
  DbfTablePtr other;
  ASSERT_EQ(DbfOpen(door_.DbfName, kShareNetwork, other), 0);
  ASSERT_EQ(DbfWriteRecord(other.get(), 1, image), 0);
  log_.RecordUnchanged = true;
  EXPECT_EQ(SaveEntry(door_, "text"), 0);
  EXPECT_FALSE(log_.RecordUnchanged);
  EXPECT_EQ(FileRecord(1), image);

  // Changed back byte for byte, but marked deleted.
  image[image.size() - 1] ^= 1;
  ASSERT_EQ(DbfWriteRecord(other.get(), 1, image), 0);
  ASSERT_EQ(DbfMarkDeleted(other.get(), 1), 0);
  log_.RecordUnchanged = true;
  EXPECT_EQ(SaveEntry(door_, "text"), 0);
  EXPECT_FALSE(log_.RecordUnchanged);
  ASSERT_EQ(DbfUnmarkDeleted(other.get(), 1), 0);
  EXPECT_EQ(SaveEntry(door_, "text"), 0);
  EXPECT_TRUE(log_.RecordUnchanged);
  ASSERT_EQ(DbfClose(other), 0);

  door_.CurrentRecord = 9;
  log_.RecordUnchanged = true;
  screen_.errors.clear();
  EXPECT_EQ(SaveEntry(door_, "text"), kRecordOutOfRange);
  EXPECT_FALSE(log_.RecordUnchanged);
  ASSERT_EQ(screen_.errors.size(), 1u);
  EXPECT_EQ(screen_.errors[0].status, kRecordOutOfRange);
  EXPECT_EQ(screen_.errors[0].message, kRecheckFailedMessage);
}

using DeleteRecordTest = RecordFixture;

TEST_F(DeleteRecordTest, MarksAndUnmarksOnlyTheFlag) {
  OpenLog();
  AddEntry("entry", "text");
  const std::string live = FileRecord(1);
  ASSERT_EQ(log_.DeleteRecord(1), 0);
  EXPECT_EQ(FileRecord(1), "*" + live.substr(1));
  ASSERT_EQ(log_.UndeleteRecord(1), 0);
  EXPECT_EQ(FileRecord(1), live);
  EXPECT_EQ(FileRecordCount(), 1u);
}

TEST_F(DeleteRecordTest, FailedChangeIsNotReportedAsSuccess) {
  struct Case {
    std::function<uint16_t(int32_t)> operation;
    std::string_view message;
  } cases[] = {{[&](int32_t n) { return log_.DeleteRecord(n); }, kDeleteFailedMessage},
               {[&](int32_t n) { return log_.UndeleteRecord(n); }, kUndeleteFailedMessage}};
  OpenLog();
  for (const Case& c : cases) {
    screen_.errors.clear();
    // Record 3 lies beyond the end of an empty table.
    EXPECT_EQ(c.operation(3), kRecordOutOfRange);
    ASSERT_EQ(screen_.errors.size(), 1u);
    EXPECT_EQ(screen_.errors[0].status, kRecordOutOfRange);
    EXPECT_EQ(screen_.errors[0].message, c.message);
  }
}

using CloseTableTest = RecordFixture;

// The table handle has written a record (its header must be written at the close) when
// another node appends. The close must write the count the file has now, not the older
// one in this handle's header copy. A delete writes its mark under the table lock,
// gives the lock up, and takes it again for the close in the reopen that follows; the
// other node appends in that gap.
TEST_F(CloseTableTest, CloseKeepsACountAnotherNodeRaised) {
  ObservedFileSystem observed;
  ScopedFileSystem scope(observed);
  OpenLog();
  AddEntry("mine", "t");
  RecordingScreen bScreen;
  const std::unique_ptr<Door> b = OtherNode(bScreen);
  OpenLog(*b);

  using Kind = ObservedFileSystem::Kind;
  using Event = ObservedFileSystem::Event;
  int tableLocks = 0;
  bool appended = false;
  observed.observer = [&](Kind kind, Event event, std::size_t) {
    // The other node's own locks come through here too, once it has started.
    if (kind != Kind::Table || event != Event::LockWait || ++tableLocks != 2) return;
    AddEntry(*b, "theirs", "u");
    appended = true;
  };
  ASSERT_EQ(log_.DeleteRecord(1), 0) << LastError();
  observed.observer = nullptr;
  ASSERT_TRUE(appended);
  EXPECT_EQ(FileRecordCount(), 2u);
  EXPECT_EQ(FileRecord(1)[0], '*');
  EXPECT_EQ(FileRecord(2)[0], ' ');

  ASSERT_EQ(b->Log.CloseLogFiles(), 0);
  ASSERT_EQ(log_.CloseLogFiles(), 0);
  EXPECT_EQ(FileRecordCount(), 2u);
}

// The memo file goes away for a moment (a network share's hiccup): the refresh then
// fails, and the next one, with the file back, opens it again, so the run goes on.
TEST_F(CloseTableTest, RefreshOpensAMemoFileThatWasAwayForAMoment) {
  OpenLog();
  AddEntry("before", "text before");
  const std::string away = dir_ + "/away.DBT";
  ASSERT_EQ(std::rename(door_.DbtName.c_str(), away.c_str()), 0);
  EXPECT_NE(log_.RefreshFiles(), 0);
  ASSERT_EQ(std::rename(away.c_str(), door_.DbtName.c_str()), 0);

  screen_.errors.clear();
  ASSERT_EQ(log_.RefreshFiles(), 0) << LastError();
  PickRecord(1);
  EXPECT_EQ(ReadText(), "text before");
  AddEntry("after", "text after");
  PickRecord(2);
  EXPECT_EQ(ReadText(), "text after");
  EXPECT_TRUE(screen_.errors.empty()) << LastError();
  ASSERT_EQ(log_.CloseLogFiles(), 0);
}

TEST_F(CloseTableTest, RefreshSeesAnotherNodesAppend) {
  OpenLog();
  AddEntry("mine", "t");
  RecordingScreen bScreen;
  const std::unique_ptr<Door> b = OtherNode(bScreen);
  OpenLog(*b);
  AddEntry(*b, "theirs", "u");
  ASSERT_EQ(b->Log.CloseLogFiles(), 0);
  EXPECT_EQ(log_.RecordCount(), 1);
  ASSERT_EQ(log_.RefreshFiles(), 0);
  EXPECT_EQ(log_.RecordCount(), 2);
  AddEntry("mine again", "v");
  EXPECT_EQ(door_.EditBuffer.FN01, "00003");
  EXPECT_EQ(door_.EditBuffer.MEMOFLD, "         3");
}

}  // namespace
}  // namespace ravlet::testing
