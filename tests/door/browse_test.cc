// Browse on the scripted terminal: entry, the screen it draws, the keypad moves, the
// passing over of deleted records, the hand-over to the editor, and the refresh that
// lets records added on another node be reached.
#include "door/browse.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "door/main_screen.h"
#include "door/owner_key.h"
#include "door/printer.h"
#include "door/log_book.h"
#include "door/record_screen.h"
#include "door/session.h"
#include "storage/dbf_table.h"
#include "storage/error_messages.h"
#include "storage/locks.h"
#include "tests/door/record_fixture.h"

namespace ravlet::testing {
namespace {

constexpr std::uint8_t kReverse = 0x70, kDim = 0x07, kBright = 0x0F, kBright2 = 0x0E;

// Offset of a field in a stored record of the test table.
std::size_t FieldOffset(std::string_view name) {
  std::size_t offset = 1;
  for (const FieldSpec& f : LogTableFields()) {
    if (f.name == name) return offset;
    offset += static_cast<std::size_t>(f.length);
  }
  return std::string::npos;
}

// Record n of a test log: FN01 its number, FN03 "CALLER n", FN17 `owner`, no text.
std::string RecordImageOf(int n, bool deleted, const std::string& owner) {
  std::string image(kRecordImageSize, ' ');
  image[0] = deleted ? '*' : ' ';
  char number[16];
  std::snprintf(number, sizeof number, "%05d", n % 100000);
  image.replace(FieldOffset("FN01"), 5, number);
  const std::string name = "CALLER " + std::to_string(n);
  image.replace(FieldOffset("FN03"), name.size(), name);
  image.replace(FieldOffset("FN17"), owner.size(), owner);
  return image;
}

// The record shown: FN01 as the data area holds it.
std::string ShownNumber(const ScriptedTerminal& term) { return term.Text(3, 15, 5); }

std::string Number(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%05d", n % 100000);
  return text;
}

// A printer that is always ready and counts what it is asked.
class CountingPrinter final : public Printer {
 public:
  int asked = 0;
  int jobs = 0;
  std::uint8_t Status() override {
    ++asked;
    return kPrinterReady;
  }
  bool PrintRaw(std::string_view) override {
    ++jobs;
    return true;
  }
};

class BrowseTest : public RecordFixture {
 protected:
  void SetUp() override {
    RecordFixture::SetUp();
    door_.Colors = ScreenColors{kReverse, kDim, kBright, kBright2};
    door_.HighlightAttributes = {kDim, kBright};
    door_.OwnerKey = "me";
    browser_.FirstBrowse = false;
    browser_.BrowseResume = 1;
    // Browse is checked on the door's own screen: the error box and the "Read"
    // indicator drawn as the door draws them.
    screen_.passOn = &kitScreen_;
  }

  // Writes a log with one record per character of `marks`, '*' for a deleted record
  // and anything else for a live one, all owned by "me"; then opens it.
  void WriteLog(std::string_view marks, const std::vector<std::string>& owners = {}) {
    log_.DropLogFiles();
    std::string bytes = TableImage(LogTableFields(), {});
    bytes.pop_back();  // the end mark goes after the records
    bytes.reserve(bytes.size() + marks.size() * kRecordImageSize + 1);
    for (std::size_t i = 0; i < marks.size(); ++i) {
      const int n = static_cast<int>(i) + 1;
      bytes += RecordImageOf(n, marks[i] == '*', i < owners.size() ? owners[i] : "me");
    }
    bytes += '\x1a';
    Put32(bytes, 4, static_cast<uint32_t>(marks.size()));
    WriteBytes(door_.DbfName, bytes);
    WriteBytes(door_.DbtName, EmptyMemoBytes());
    OpenLog();
  }

  // Browse from record `start`, typing `keys`, then running `check` at the next key
  // wait, then Esc.
  void BrowseFrom(std::int32_t start, std::initializer_list<KeyCode> keys,
                  std::function<void()> check = [] {}) {
    browser_.BrowseResume = start;
    term_.Keys(keys).Then(std::move(check)).Key(kKeyEsc);
    picked_ = browser_.Browse(door_);
    EXPECT_EQ(term_.KeysLeft(), 0u);
  }

  void ExpectAttr(int row, int col, int len, std::uint8_t attr) {
    for (int c = col; c < col + len; ++c) {
      EXPECT_EQ(term_.AttrAt(row, c), attr) << "row " << row << " column " << c;
    }
  }

  KitRecordScreen kitScreen_{door_.Colors};
  Browser browser_;
  std::optional<PickedRecord> picked_;  // what the last Browse returned
};

TEST_F(BrowseTest, NothingToBrowseReadsNoKey) {
  WriteLog("");
  term_.Key('X');
  browser_.Browse(door_);
  EXPECT_EQ(term_.Text(6, 13, 51), "ERROR! There are no records to browse, returning...");
  EXPECT_EQ(term_.ElapsedMs(), 4000);
  EXPECT_FALSE(door_.Session.BrowseLamp);
  EXPECT_EQ(term_.KeysLeft(), 1u);
}

TEST_F(BrowseTest, AFailedTextReadDoesNotKeepBrowseFromStartingAgain) {
  // Record 2 names a text past the end of the memo file. Without network mode no
  // refresh runs before Browse starts.
  WriteLog("...");
  door_.Session.NetworkMode = false;
  std::string bytes = ReadBytes(door_.DbfName);
  const std::size_t header = Get16(bytes, 8);
  bytes.replace(header + kRecordImageSize + FieldOffset("MEMOFLD"), 10, "     99999");
  WriteBytes(door_.DbfName, bytes);

  BrowseFrom(1, {kKeyDown}, [&] {
    EXPECT_EQ(ShownNumber(term_), "00002");
    ASSERT_EQ(screen_.errors.size(), 1u);
    EXPECT_EQ(screen_.errors[0].message, kMemoReadFailedMessage);
  });
  // The failure has been shown; the next Browse starts, at the record it was left on.
  BrowseFrom(2, {kKeyDown}, [&] { EXPECT_EQ(ShownNumber(term_), "00003"); });
  EXPECT_EQ(browser_.BrowseResume, 3);
}

TEST_F(BrowseTest, FirstBrowseOfTheRunStartsAtOneThenResumes) {
  WriteLog("........");
  browser_.FirstBrowse = true;
  browser_.BrowseResume = 6;
  door_.CurrentRecord = 5;  // as Search leaves it
  term_.Then([&] { EXPECT_EQ(ShownNumber(term_), "00001"); }).Key(kKeyDown).Key(kKeyEsc);
  browser_.Browse(door_);
  EXPECT_FALSE(browser_.FirstBrowse);
  EXPECT_EQ(browser_.BrowseResume, 2);

  term_.Then([&] { EXPECT_EQ(ShownNumber(term_), "00002"); }).Key(kKeyEsc);
  browser_.Browse(door_);
  EXPECT_EQ(term_.KeysLeft(), 0u);
}

TEST_F(BrowseTest, ScreenWhileBrowsingAndAfter) {
  struct Case {
    bool door;
    int help_column;
    std::string help;
  } cases[] = {
      {false, 5, "Use keypad to browse, <D> to delete, <P> to print, or <ENTER> to edit."},
      {true, 12, "Use keypad to browse, <D> to delete, or <ENTER> to edit."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.door ? "door mode" : "local");
    WriteLog("...");
    door_.Session = SessionFlags{};
    door_.Session.DoorMode = c.door;
    DrawMainScreen(door_);
    term_.Then([&] {
      EXPECT_EQ(term_.Text(23, 11, 50), "[ESC] exit                            Browse <ON >");
      EXPECT_EQ(term_.CharAt(21, 30), 0xF9);
      EXPECT_EQ(term_.Text(21, 31, 15), "BROWSE FUNCTION");
      EXPECT_EQ(term_.CharAt(21, 46), 0xF9);
      ExpectAttr(21, 30, 17, kBright2);
      EXPECT_EQ(term_.Text(22, c.help_column, static_cast<int>(c.help.size())), c.help);
      ExpectAttr(22, c.help_column, static_cast<int>(c.help.size()), kBright2);
      EXPECT_EQ(term_.Text(1, 71, 8), "Read   2");
      EXPECT_EQ(term_.Text(3, 5, 16), "Label1    00002 ");
      EXPECT_EQ(term_.Text(5, 3, 20), "Label3      CALLER 2");
      ExpectAttr(3, 15, 5, kDim);
      EXPECT_EQ(term_.Text(10, 34, 13), "< Text Area >");
    });
    BrowseFrom(2, {});
    EXPECT_EQ(term_.Text(1, 71, 10), "═════════╕");
    ExpectAttr(1, 71, 10, kDim);
    EXPECT_EQ(term_.Text(10, 36, 9), "Text Area");
    ExpectAttr(10, 36, 9, kBright2);
    EXPECT_FALSE(door_.Session.BrowseLamp);
    EXPECT_FALSE(picked_.has_value());
  }
}

TEST_F(BrowseTest, KeypadMoves) {
  WriteLog(std::string(60, '.'));
  struct Case {
    std::int32_t from;
    KeyCode key;
    std::int32_t to;
  } cases[] = {
      {39, kKeyPgDn, 59},  {40, kKeyPgDn, 60}, {41, kKeyPgDn, 60}, {60, kKeyPgDn, 60},
      {21, kKeyPgUp, 1},   {22, kKeyPgUp, 2},  {5, kKeyPgUp, 1},   {30, kKeyHome, 1},
      {30, kKeyEnd, 60},   {30, kKeyUp, 29},   {1, kKeyUp, 1},     {30, kKeyDown, 31},
      {60, kKeyDown, 60},
      // NumLock on: the keypad's digits, as a PC keyboard and the kit's decoder give them,
      // and the grey + and -.
      {39, 0x5133, 59},    {22, 0x4939, 2},    {30, 0x4737, 1},    {30, 0x4F31, 60},
      {30, 0x4838, 29},    {30, 0x5032, 31},   {30, 0x4A2D, 29},   {30, 0x4E2B, 31},
      {39, '3', 59},       {22, '9', 2},       {30, '7', 1},       {30, '1', 60},
      {30, '8', 29},       {30, '2', 31},      {30, '-', 29},      {30, '+', 31},
      // Keys that move nothing.
      {30, '4', 30},       {30, '5', 30},      {30, '6', 30},      {30, kKeyLeft, 30},
      {30, kKeyRight, 30}, {30, 'x', 30},      {30, kKeyF1, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("from " + std::to_string(c.from) + " key " + std::to_string(c.key));
    BrowseFrom(c.from, {c.key}, [&] { EXPECT_EQ(ShownNumber(term_), Number(c.to)); });
    EXPECT_EQ(browser_.BrowseResume, c.to);
  }
}

TEST_F(BrowseTest, DeletedRecordsArePassedOverInTheDirectionOfTravel) {
  struct Case {
    const char* what;
    std::string marks;
    std::int32_t from;
    KeyCode key;  // 0: none, Browse starts on a deleted record
    std::int32_t to;
  } cases[] = {
      {"run in the middle, forward", "..***..", 2, kKeyDown, 6},
      {"run in the middle, back", "..***..", 6, kKeyUp, 2},
      {"PgDn into a run", std::string(22, '.') + "***.", 3, kKeyPgDn, 26},
      {"PgUp onto a deleted record 1", "*" + std::string(24, '.'), 21, kKeyPgUp, 2},
      {"Home onto a run at the start", "**....", 5, kKeyHome, 3},
      {"Up against a run at the start", "**....", 3, kKeyUp, 3},
      {"End onto a run at the end", "....**", 2, kKeyEnd, 4},
      {"Down against a run at the end", "....**", 4, kKeyDown, 4},
      {"PgDn against a run at the end", "....**", 2, kKeyPgDn, 4},
      {"entry on a deleted record goes forward", ".**..", 2, 0, 4},
      {"entry at a deleted end turns back", "..**", 4, 0, 2},
      {"keypad digit as its key", "..***..", 6, '8', 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteLog(c.marks);
    auto check = [&] { EXPECT_EQ(ShownNumber(term_), Number(c.to)); };
    if (c.key == 0) {
      BrowseFrom(c.from, {}, check);
    } else {
      BrowseFrom(c.from, {c.key}, check);
    }
    EXPECT_EQ(browser_.BrowseResume, c.to);
    EXPECT_EQ(browser_.DeletedRun, 0);
  }
}

TEST_F(BrowseTest, TooManyDeletedInARowEndBrowseWhereItStopped) {
  struct Case {
    const char* what;
    std::string marks;
    std::int32_t from;
    std::vector<KeyCode> keys;
    std::int32_t resume;  // 0: the run is passed over and Browse goes on
  } cases[] = {
      {"25 in a row are passed over", "." + std::string(25, '*') + ".", 1,
       {kKeyDown, kKeyEsc}, 0},
      {"26 in a row", "." + std::string(26, '*') + ".", 1, {kKeyDown}, 27},
      {"a log of one deleted record", "*", 1, {}, 1},
      {"a log of deleted records only", "***", 2, {}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteLog(c.marks);
    for (KeyCode key : c.keys) term_.Key(key);
    browser_.BrowseResume = c.from;
    browser_.Browse(door_);
    EXPECT_EQ(term_.KeysLeft(), 0u);
    if (c.resume == 0) {
      EXPECT_EQ(browser_.BrowseResume, static_cast<std::int32_t>(c.marks.size()));
      continue;
    }
    EXPECT_EQ(term_.Text(6, 13, 56), "Encountered TOO MANY DELETED. Time to PACK, returning...");
    EXPECT_EQ(browser_.DeletedRun, kMaxDeletedRun + 1);
    EXPECT_EQ(browser_.BrowseResume, c.resume);
    EXPECT_FALSE(door_.Session.BrowseLamp);
  }
}

TEST_F(BrowseTest, FullAccessShowsDeletedRecordsMarked) {
  struct Case {
    bool door;
    int hint_column;
    std::string hint;
    std::string tail;
  } cases[] = {
      {false, 28, "U> to un-delete the record.                      ",
       "D> to delete, <P> to print, or <ENTER> to edit."},
      {true, 35, "U> to un-delete the record.      ", "D> to delete, or <ENTER> to edit."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.door ? "door mode" : "local");
    WriteLog(".*.", {"me", "other", "me"});
    door_.Session.FullAccess = true;
    door_.Session.DoorMode = c.door;
    const int hint_length = static_cast<int>(c.hint.size());
    term_.Then([&] {
      EXPECT_EQ(ShownNumber(term_), "00002");
      EXPECT_EQ(term_.Text(1, 71, 8), "Read   2");
      EXPECT_EQ(term_.Text(10, 36, 9), " DELETED ");
      ExpectAttr(10, 36, 9, kReverse);
      EXPECT_EQ(term_.Text(22, c.hint_column, hint_length), c.hint);
      ExpectAttr(22, c.hint_column, hint_length, kBright2);
    });
    // D, P and Enter do nothing on a deleted record: no question takes the next key.
    term_.Keys({'D', 'P', kKeyEnter, kKeyDown}).Then([&] {
      EXPECT_EQ(ShownNumber(term_), "00003");
      EXPECT_EQ(term_.Text(10, 36, 9), "Text Area");
      ExpectAttr(10, 36, 9, kDim);
      EXPECT_EQ(term_.Text(22, c.hint_column, static_cast<int>(c.tail.size())), c.tail);
    });
    CountingPrinter printer;
    ScopedPrinter scope(printer);
    BrowseFrom(2, {});
    EXPECT_FALSE(picked_.has_value());
    EXPECT_EQ(printer.asked, 0);
    EXPECT_EQ(FileRecord(2)[0], '*');
  }
}

TEST_F(BrowseTest, DeleteAndUndeleteMoveOnWhateverTheAnswer) {
  struct Case {
    const char* what;
    std::string marks;
    bool full_access;
    std::int32_t from;
    std::vector<KeyCode> keys;
    std::int32_t changed;  // the record whose mark changed, 0 for none
    std::int32_t to;
  } cases[] = {
      {"own record, Y", "....", false, 2, {'d', 'Y'}, 2, 3},
      {"own record, N", "....", false, 2, {'d', 'N'}, 0, 3},
      {"own record, Enter takes No", "....", false, 2, {'D', kKeyEnter}, 0, 3},
      {"another person's record is refused", "....", false, 3, {'D'}, 0, 4},
      {"another person's record with FullAccess", "....", true, 3, {'D', 'Y'}, 3, 4},
      {"the last record moves back", "....", false, 4, {'D', 'N'}, 0, 3},
      {"on to deleted records, passed over", "..**.", false, 2, {'D', 'Y'}, 2, 5},
      {"undelete, Y", ".*..", true, 2, {'u', 'Y'}, 2, 3},
      {"undelete, N", ".*..", true, 2, {'U', 'N'}, 0, 3},
      {"U on a live record does nothing", ".*..", true, 3, {'U'}, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteLog(c.marks, {"me", "me", "other", "me", "me"});
    door_.Session.FullAccess = c.full_access;
    const std::string before = ReadBytes(door_.DbfName);
    browser_.BrowseResume = c.from;
    for (KeyCode key : c.keys) term_.Key(key);
    term_.Then([&] { EXPECT_EQ(ShownNumber(term_), Number(c.to)); }).Key(kKeyEsc);
    browser_.Browse(door_);
    EXPECT_EQ(term_.KeysLeft(), 0u);
    EXPECT_EQ(browser_.BrowseResume, c.to);
    for (std::size_t n = 1; n <= c.marks.size(); ++n) {
      const bool was_deleted = c.marks[n - 1] == '*';
      const bool changed = static_cast<std::int32_t>(n) == c.changed;
      EXPECT_EQ(FileRecord(static_cast<int>(n))[0], was_deleted != changed ? '*' : ' ')
          << "record " << n;
    }
  }
}

TEST_F(BrowseTest, PrintAsksAndPrintsTheRecordShown) {
  WriteLog("...");
  CountingPrinter printer;
  ScopedPrinter scope(printer);
  BrowseFrom(2, {'p', 'N', 'P', 'Y'});
  EXPECT_EQ(printer.jobs, 1);
  EXPECT_EQ(browser_.BrowseResume, 2);

  // At a BBS there is no printer: P is an ordinary key there.
  door_.Session.DoorMode = true;
  BrowseFrom(2, {'P'});
  EXPECT_EQ(printer.asked, 1);
}

TEST_F(BrowseTest, EnterPicksTheRecordForTheEditorOnlyForItsOwner) {
  struct Case {
    const char* what;
    std::string owner;
    bool full_access;
    bool picked;
  } cases[] = {
      {"own record", "me", false, true},
      {"own record, stored with blanks", "me  ", false, true},
      {"own record, key hashed", OwnerKeyStoredForm("me"), false, true},
      {"another person's record", "other", false, false},
      {"another person's record with FullAccess", "other", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteLog("...", {"x", c.owner, "x"});
    door_.Session = SessionFlags{};
    door_.Session.FullAccess = c.full_access;
    door_.Session.NetworkMode = true;
    browser_.BrowseResume = 1;
    term_.Key(kKeyDown).Key(kKeyEnter);
    picked_ = browser_.Browse(door_);
    EXPECT_EQ(term_.KeysLeft(), 0u);
    EXPECT_EQ(picked_.has_value(), c.picked);
    EXPECT_EQ(door_.Session.BrowseLamp, c.picked);
    EXPECT_EQ(browser_.BrowseResume, 2);
    if (c.picked && picked_) {
      EXPECT_EQ(picked_->Number, 2);
      EXPECT_EQ(picked_->Fields, log_.LogRecord);
      EXPECT_EQ(door_.CurrentRecord, 2);
      EXPECT_EQ(door_.EditBuffer.FN03.substr(0, 8), "CALLER 2");
      EXPECT_EQ(log_.LogRecord, door_.EditBuffer);
    } else {
      EXPECT_EQ(term_.Text(6, 13, 60),
                "SORRY! You can't alter another person's record, returning...");
    }
  }
}

TEST_F(BrowseTest, EndReachesARecordAnotherNodeAdded) {
  WriteLog("...");
  // Another node: its own handle on the table, whose lock excludes ours.
  auto add_on_other_node = [&] {
    DbfTablePtr other;
    ASSERT_EQ(DbfOpen(door_.DbfName, kShareNetwork, other), 0);
    ASSERT_EQ(DbfLock(other.get(), LockWait), 0);
    ASSERT_EQ(DbfRereadHeader(other.get()), 0);
    const std::string image = RecordImageOf(4, false, "them");
    ASSERT_EQ(DbfAddRecord(other.get(), AppendAtEnd, image), 0);
    ASSERT_EQ(DbfClose(other), 0);
  };
  // The first End goes to the last record known; the headers are then read again and
  // the next End reaches the new record.
  term_.Then(add_on_other_node)
      .Key(kKeyEnd)
      .Then([&] { EXPECT_EQ(ShownNumber(term_), "00003"); })
      .Key(kKeyEnd)
      .Then([&] { EXPECT_EQ(ShownNumber(term_), "00004"); });
  BrowseFrom(1, {});
  EXPECT_EQ(browser_.BrowseResume, 4);
}

TEST_F(BrowseTest, KeysTypedAheadAreTakenOneByOne) {
  WriteLog(std::string(250, '.') + "**" + std::string(10, '.'));
  for (int i = 0; i < 200; ++i) term_.Key(kKeyDown);
  term_.Then([&] {
    EXPECT_EQ(ShownNumber(term_), "00201");
    EXPECT_EQ(term_.Text(5, 15, 10), "CALLER 201");
    EXPECT_EQ(term_.Text(1, 71, 8), "Read 201");
  });
  for (int i = 0; i < 52; ++i) term_.Key('2');
  BrowseFrom(1, {});
  EXPECT_EQ(browser_.BrowseResume, 255);
}

TEST_F(BrowseTest, NoLockIsHeldWhileAKeyIsAwaited) {
  WriteLog("...");
  auto table_lock_free = [&] {
    DbfTablePtr other;
    ASSERT_EQ(DbfOpen(door_.DbfName, kShareNetwork, other), 0);
    EXPECT_EQ(DbfLock(other.get(), LockTest), kLockRegionFree);
    DbtMemoPtr memo;
    ASSERT_EQ(DbtOpen(door_.DbtName, kShareNetwork, memo), 0);
    EXPECT_EQ(DbtLock(memo.get(), LockTest), kLockRegionFree);
    EXPECT_EQ(DbtClose(memo), 0);
    EXPECT_EQ(DbfClose(other), 0);
  };
  term_.Then(table_lock_free).Key(kKeyEnd).Then(table_lock_free);
  BrowseFrom(1, {});
}

TEST_F(BrowseTest, RecordThatCannotBeReadIsNeitherShownNorPicked) {
  WriteLog("....");
  // The table loses its last record behind the door's back: the door's copy of the
  // header still counts it.
  door_.Session.NetworkMode = false;
  const std::string bytes = ReadBytes(door_.DbfName);
  WriteBytes(door_.DbfName, bytes.substr(0, bytes.size() - 1 - kRecordImageSize));
  term_.Key(kKeyEnd)
      .Then([&] {
        EXPECT_EQ(term_.Text(17, 21, 24), " - Can`t Get the Record!");
        EXPECT_EQ(ShownNumber(term_), "     ");
      })
      .Key(kKeyEnter)
      .Key(kKeyUp)
      .Then([&] { EXPECT_EQ(ShownNumber(term_), "00003"); });
  BrowseFrom(3, {});
  EXPECT_FALSE(picked_.has_value());
}

TEST_F(BrowseTest, LogOfHundredThousandRecords) {
  std::string marks(100000, '.');
  for (int n = 32766; n <= 32770; ++n) marks[n - 1] = '*';  // across 16-bit record numbers
  marks[99999] = '*';
  WriteLog(marks);
  struct Case {
    std::int32_t from;
    KeyCode key;
    std::int32_t to;
  } cases[] = {
      {1, kKeyEnd, 99999},         {99979, kKeyPgDn, 99999}, {99978, kKeyPgDn, 99998},
      {32765, kKeyDown, 32771},    {32771, kKeyUp, 32765},   {32750, kKeyPgDn, 32771},
      {65536, kKeyPgUp, 65516},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("from " + std::to_string(c.from));
    BrowseFrom(c.from, {c.key});
    EXPECT_EQ(browser_.BrowseResume, c.to);
  }
  // Five-digit record numbers are covered up to the frame's corner when Browse ends.
  EXPECT_EQ(term_.Text(1, 71, 10), "═════════╕");
}

}  // namespace
}  // namespace ravlet::testing
