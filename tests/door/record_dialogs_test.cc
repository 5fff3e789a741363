// The record actions on row 10: the delete, undelete and print dialogs, with the owner
// rule, the printer and the put-back of the row.
#include "door/record_dialogs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "door/caller_info.h"
#include "door/main_screen.h"
#include "door/owner_key.h"
#include "door/printer.h"
#include "storage/error_messages.h"
#include "tests/door/actions_fixture.h"

namespace ravlet::testing {
namespace {

using RecordActionsTest = ActionsFixture;

// What the row-10 stretch from `first` to `last` must show after a dialog: the divider,
// or blanks.
std::string DividerText(int first, int last) {
  // The row is 1 + 32 + 13 + 33 + 1 = 80 columns, one per screen column of row 10, with the label
  // in the middle.
  std::string row = "╞";
  for (int i = 0; i < 32; ++i) row += "═";
  row += "< Text Area >";
  for (int i = 0; i < 33; ++i) row += "═";
  row += "╡";
  // Every box character is three bytes in UTF-8, the rest one.
  std::string out;
  int column = 1;
  // Column counts characters, not bytes, so i advances by each character's byte length while
  // column steps by one; DividerText(15, 64), for example, yields the 50 characters of columns 15
  // through 64.
  for (std::size_t i = 0; i < row.size(); ++column) {
    // Only lead bytes are visited, since i always jumps a whole character, so a byte of 0x80 or
    // above here always starts a three-byte box character.
    const std::size_t len = static_cast<unsigned char>(row[i]) >= 0x80 ? 3 : 1;
    if (column >= first && column <= last) out += row.substr(i, len);
    i += len;
  }
  return out;
}

// Each case fills row 10 with marks, answers N, then checks the question, its colour, and that
// exactly the stretch first..last comes back Dim as divider or blanks while the marks on both
// sides survive.
TEST_F(RecordActionsTest, EachDialogAsksOnRowTenAndPutsBackExactlyItsStretch) {
  const auto del = [this] { return Delete(); };
  const auto undel = [this] { return Undelete(); };
  const auto print = [this] { return Print(); };
  // Named exportText because export is a reserved word in C++.
  const auto exportText = [this] { return Export(); };
  struct Case {
    const char* what;
    // The dialog's status is discarded at the call; only screen and file effects are checked.
    std::function<std::uint16_t()> dialog;
    bool searchLamp;
    int column;  // of the question
    std::string question;
    uint8_t attr;
    int first, last;  // the stretch put back
    // True when the stretch comes back as spaces instead of the divider; it is set only for delete
    // and print with the search lamp on.
    bool blanks;
  } cases[] = {
      {"delete", del, false, 16, " Do you really want to DELETE the record? [N] ",
       door_.Colors.Bright2, 15, 64, false},
      {"delete in search", del, true, 16, " Do you really want to DELETE the record? [N] ",
       door_.Colors.Bright2, 15, 64, true},
      {"undelete", undel, false, 16, " Do you really want to UN-DELETE the record? [N] ",
       door_.Colors.Bright2, 15, 65, false},
      {"undelete in search: always the divider", undel, true, 16,
       " Do you really want to UN-DELETE the record? [N] ", door_.Colors.Bright2, 15, 65, false},
      {"print", print, false, 15, " Do you really want to print this record? [N] ",
       door_.Colors.Bright, 15, 63, false},
      {"print in search", print, true, 15, " Do you really want to print this record? [N] ",
       door_.Colors.Bright, 15, 63, true},
      {"export", exportText, false, 15, " Produce a text file from the entered data? [N] ",
       door_.Colors.Bright, 14, 63, false},
  };
  // One owned record serves every case, since each case answers N and leaves it unchanged.
  OpenLog();
  // The stored owner field is the hashed form of the caller's own key, so the delete case passes
  // the owner rule and reaches its question.
  AddOwnedEntry("Ann", OwnerKeyStoredForm(door_.OwnerKey), "text");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PickRecord(1);
    door_.Session.SearchLamp = c.searchLamp;
    const std::string marks(80, '#');
    // Attribute 0x01 differs from Dim, so the Dim check proves the stretch was repainted rather
    // than left alone.
    PutText(marks, 10, 1, 0x01);
    std::string asked;
    uint8_t askedAttr = 0;
    // The question is gone once the dialog returns, so its text and colour are captured in this
    // hook while the dialog is still showing it.
    pausing_.Then([&] {
      asked = pausing_.Text(10, c.column, static_cast<int>(c.question.size()));
      askedAttr = pausing_.AttrAt(10, c.column);
    });
    // A single N both declines and ends the dialog; KeysLeft of zero below shows exactly that key
    // was consumed.
    pausing_.Type("N");
    (void)c.dialog();
    EXPECT_EQ(asked, c.question);
    EXPECT_EQ(askedAttr, c.attr);
    const std::string expected =
        c.blanks ? std::string(c.last - c.first + 1, ' ') : DividerText(c.first, c.last);
    EXPECT_EQ(pausing_.Text(10, c.first, c.last - c.first + 1), expected);
    for (int col = c.first; col <= c.last; ++col) {
      EXPECT_EQ(pausing_.AttrAt(10, col), door_.Colors.Dim);
    }
    // Nothing outside the stretch is touched.
    EXPECT_EQ(pausing_.Text(10, 1, c.first - 1), marks.substr(0, c.first - 1));
    // With last 64 this compares the 16 columns 65 to 80 against the marks.
    EXPECT_EQ(pausing_.Text(10, c.last + 1, 80 - c.last), marks.substr(0, 80 - c.last));
    EXPECT_EQ(pausing_.KeysLeft(), 0u);
  }
  // After only N answers the record stays live, and its first file byte, the delete mark, is still
  // a space.
  EXPECT_FALSE(log_.RecordDeleted);
  EXPECT_EQ(FileRecord(1)[0], ' ');
}

// Keys other than Y, y, N, n and Enter are skipped until one of those arrives; Enter counts as N.
TEST_F(RecordActionsTest, DeleteTakesOnlyYNAndEnter) {
  struct Case {
    const char* what;
    std::vector<KeyCode> keys;
    bool deleted;
  } cases[] = {
      {"Y", {KeyForChar('Y')}, true},
      {"y", {KeyForChar('y')}, true},
      {"N", {KeyForChar('N')}, false},
      {"Enter takes the default N", {kKeyEnter}, false},
      {"other keys are passed over", {KeyForChar('x'), kKeyEsc, kKeyRight, KeyForChar('Y')},
       true},
      {"other keys, then n", {KeyForChar('q'), kKeyF1, KeyForChar('n')}, false},
  };
  OpenLog();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh entry per case keeps an earlier case's deletion from affecting the next.
    AddOwnedEntry("Ann", OwnerKeyStoredForm(door_.OwnerKey), "text");
    // The entry just added is the current record, and that number is what gets picked and checked.
    const int32_t record = door_.CurrentRecord;
    PickRecord(record);
    const std::size_t pausesBefore = pausing_.Pauses().size();
    for (KeyCode key : c.keys) pausing_.Key(key);
    EXPECT_EQ(Delete(), 0);
    EXPECT_EQ(pausing_.KeysLeft(), 0u);
    // A deleted record carries '*' as its first byte in the file; a live one carries a space.
    EXPECT_EQ(FileRecord(record)[0], c.deleted ? '*' : ' ');
    if (c.deleted) {
      // The notice stands for two seconds, before the record is marked.
      ASSERT_EQ(pausing_.Pauses().size(), pausesBefore + 1);
      EXPECT_EQ(pausing_.Pauses().back().ms, 2000);
      const ScreenModel& paused = pausing_.paused.back();
      const std::string notice = "        MARKING THE RECORD AS 'DELETED'.      ";
      EXPECT_EQ(CellText(paused, 10, 16, static_cast<int>(notice.size())), notice);
      EXPECT_EQ(paused.At(10, 16).Attr, door_.Colors.Bright2);
    } else {
      EXPECT_EQ(pausing_.Pauses().size(), pausesBefore);
    }
  }
}

// Hashed owner fields match the caller's key; legacy clear fields must match exactly, case and
// length included; an empty caller key matches only an empty field; full access allows any record.
TEST_F(RecordActionsTest, OnlyTheOwnerOrFullAccessMayDelete) {
  const std::string key = "JOHN DOE SECRET";
  struct Case {
    const char* what;
    std::string stored;  // FN17
    std::string key;     // the caller's OwnerKey
    bool fullAccess;
    bool mayDelete;
  } cases[] = {
      {"own record, hashed key", OwnerKeyStoredForm(key), key, false, true},
      {"another person's hashed key", OwnerKeyStoredForm("JANE ROE OTHER"), key, false, false},
      {"legacy clear key, equal", key, key, false, true},
      {"legacy clear key, differs in case", "john doe secret", key, false, false},
      {"legacy clear key, a prefix of the caller's", "JOHN DOE", key, false, false},
      {"empty caller key, hashed owner", OwnerKeyStoredForm(key), "", false, false},
      {"empty caller key, empty owner field", "", "", false, true},
      {"another person's, with full access", OwnerKeyStoredForm("JANE ROE OTHER"), key, true,
       true},
      {"legacy other, with full access", "SOMEONE ELSE", key, true, true},
  };
  OpenLog();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Access is cleared before the entry is added and set to the case's value only after picking,
    // so it governs the Delete call alone.
    door_.Session.FullAccess = false;
    door_.OwnerKey = c.key;
    AddOwnedEntry("Ann", c.stored, "text");
    const int32_t record = door_.CurrentRecord;
    PickRecord(record);
    door_.Session.FullAccess = c.fullAccess;
    // The divider is drawn first so the refusal's put-back of columns 15 to 64 can be compared
    // with it.
    PutText(kTextAreaDivider, 10, 1, door_.Colors.Dim);
    const std::size_t pausesBefore = pausing_.Pauses().size();
    // A refused delete asks nothing, so no key is scripted then; any question would run out of
    // keys.
    if (c.mayDelete) pausing_.Type("Y");
    EXPECT_EQ(Delete(), 0);
    EXPECT_EQ(pausing_.KeysLeft(), 0u);
    EXPECT_EQ(FileRecord(record)[0], c.mayDelete ? '*' : ' ');
    if (!c.mayDelete) {
      ASSERT_EQ(pausing_.Pauses().size(), pausesBefore + 1);
      EXPECT_EQ(pausing_.Pauses().back().ms, 2000);
      const ScreenModel& paused = pausing_.paused.back();
      const std::string sorry = " SORRY! You can't delete another person's record ";
      EXPECT_EQ(CellText(paused, 10, 16, static_cast<int>(sorry.size())), sorry);
      EXPECT_EQ(paused.At(10, 16).Attr, door_.Colors.Bright2);
      EXPECT_EQ(pausing_.Text(10, 15, 50), DividerText(15, 64));
    }
  }
}

TEST_F(RecordActionsTest, UndeleteRestoresOnYesOnly) {
  struct Case {
    const char* what;
    std::vector<KeyCode> keys;
    bool restored;
  } cases[] = {
      {"Y", {KeyForChar('Y')}, true},
      {"N", {KeyForChar('N')}, false},
      {"Enter", {kKeyEnter}, false},
      {"other keys, then y", {KeyForChar('d'), kKeyEsc, KeyForChar('y')}, true},
  };
  OpenLog();
  // Full access lets Undelete act on records whose owner field is empty.
  door_.Session.FullAccess = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AddOwnedEntry("Ann", "", "text");
    const int32_t record = door_.CurrentRecord;
    // The record is marked deleted directly through the log, so Undelete starts from a deleted
    // record.
    ASSERT_EQ(log_.DeleteRecord(record), 0) << LastError();
    PickRecord(record);
    ASSERT_TRUE(log_.RecordDeleted);
    const std::size_t pausesBefore = pausing_.Pauses().size();
    for (KeyCode key : c.keys) pausing_.Key(key);
    EXPECT_EQ(Undelete(), 0);
    // Undelete restores the space in the first byte only on Y or y; N and Enter leave the '*'.
    EXPECT_EQ(FileRecord(record)[0], c.restored ? ' ' : '*');
    if (c.restored) {
      ASSERT_EQ(pausing_.Pauses().size(), pausesBefore + 1);
      EXPECT_EQ(pausing_.Pauses().back().ms, 2000);
      const ScreenModel& paused = pausing_.paused.back();
      const std::string notice = "        RESTORING THE RECORD TO 'ACTIVE'.       ";
      EXPECT_EQ(CellText(paused, 10, 16, static_cast<int>(notice.size())), notice);
      EXPECT_EQ(paused.At(10, 16).Attr, door_.Colors.Bright2);
    } else {
      EXPECT_EQ(pausing_.Pauses().size(), pausesBefore);
    }
  }
}

// A printer that records what it is asked.
class RecordingPrinter final : public Printer {
 public:
  // The value every Status call returns; each case sets it to a ready or non-ready value.
  std::uint8_t status = kPrinterReady;
  bool takesJobs = true;
  // Counts Status calls, so a test can tell whether the printer was queried at all.
  int statusAsked = 0;
  std::vector<std::string> jobs;  // the jobs it took

  std::uint8_t Status() override {
    ++statusAsked;
    return status;
  }
  bool PrintRaw(std::string_view job) override {
    // A refusing printer records nothing, so jobs stays empty even when a print was tried.
    if (!takesJobs) return false;
    jobs.emplace_back(job);
    return true;
  }
};

TEST_F(RecordActionsTest, PrintSendsTheRecordLayoutAsOneJob) {
  RecordingPrinter printer;
  ScopedPrinter scope(printer);
  OpenLog();
  AddOwnedEntry("Ann", "", "first line\r\nsecond line");
  // A second record checks that only the picked record goes into the job.
  AddOwnedEntry("Bob", "", "other");
  PickRecord(1);
  door_.MemoBuffer.fill(0);  // the print reads the text itself
  pausing_.Type("Y");
  EXPECT_EQ(Print(), 0);
  EXPECT_TRUE(screen_.errors.empty()) << LastError();
  ASSERT_EQ(printer.jobs.size(), 1u);
  const std::string b20(20, ' ');
  // Each field is padded to its width, for instance "Ann" plus 17 spaces fills 20 and "line of
  // Ann" plus 44 fills 55; the text keeps its own CRLFs and the job ends with two empty lines.
  const std::string expected =
      "Record Number:    1\r\n"
      "Label100001  Label206/15/24\r\n"
      "Label3Ann" + std::string(17, ' ') + "  Label4" + b20 + "\r\n"
      "Label5" + b20 + "  Label6" + b20 + "\r\n"
      "Label7" + std::string(30, ' ') + "\r\n"
      "Label8line of Ann" + std::string(44, ' ') + "\r\n"
      "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -\r\n"
      "first line\r\n"
      "second line\r\n"
      "\r\n"
      "\r\n";
  EXPECT_EQ(printer.jobs[0], expected);
  // A successful print rings no bell.
  EXPECT_EQ(pausing_.Bells(), 0);
}

// The status is queried only after a yes, and in every case the job is not sent and the screen,
// pauses, bells and errors stay as they were.
TEST_F(RecordActionsTest, PrintSendsNothingUnlessReadyAndSaysNothing) {
  struct Case {
    const char* what;
    std::string keys;
    std::uint8_t status;
    bool takesJobs;
    bool asksStatus;
  } cases[] = {
      {"answered N", "N", kPrinterReady, true, false},
      {"answered Enter", "\r", kPrinterReady, true, false},
      {"busy", "Y", 0x10, true, true},
      {"ready but an error bit", "Y", 0x98, true, true},
      {"no printer", "Y", 0x08, true, true},
      {"job refused", "Y", kPrinterReady, false, true},
  };
  OpenLog();
  AddOwnedEntry("Ann", "", "text");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingPrinter printer;
    printer.status = c.status;
    printer.takesJobs = c.takesJobs;
    ScopedPrinter scope(printer);
    PickRecord(1);
    PutText(kTextAreaDivider, 10, 1, door_.Colors.Dim);
    // A snapshot of the whole screen, so the check covers the put-back of row 10 as well.
    const std::string before = pausing_.Screen();
    const std::size_t pausesBefore = pausing_.Pauses().size();
    pausing_.Type(c.keys);
    EXPECT_EQ(Print(), 0);
    EXPECT_TRUE(printer.jobs.empty());
    EXPECT_EQ(printer.statusAsked, c.asksStatus ? 1 : 0);
    EXPECT_EQ(pausing_.Screen(), before);
    EXPECT_EQ(pausing_.Pauses().size(), pausesBefore);
    EXPECT_EQ(pausing_.Bells(), 0);
    EXPECT_TRUE(screen_.errors.empty()) << LastError();
  }
}

TEST_F(RecordActionsTest, PrintOfARecordWhoseTextCannotBeReadSendsNothing) {
  RecordingPrinter printer;
  ScopedPrinter scope(printer);
  OpenLog();
  AddOwnedEntry("Ann", "", "text");
  PickRecord(1);
  // The memo field is overwritten in the edit buffer with text the memo read cannot resolve.
  door_.EditBuffer.MEMOFLD = "   garbage";
  pausing_.Type("Y");
  const std::uint16_t status = Print();
  EXPECT_NE(status, 0);
  EXPECT_TRUE(printer.jobs.empty());
  // One error is reported, carrying the same status that Print returns.
  ASSERT_EQ(screen_.errors.size(), 1u);
  EXPECT_EQ(screen_.errors[0].message, kMemoReadFailedMessage);
  EXPECT_EQ(screen_.errors[0].status, status);
}

TEST_F(RecordActionsTest, DoorModeNeitherPrintsNorExportsNorAsks) {
  RecordingPrinter printer;
  ScopedPrinter scope(printer);
  OpenLog();
  AddOwnedEntry("Ann", "", "text");
  PickRecord(1);
  door_.Session.DoorMode = true;
  const std::string before = pausing_.Screen();
  // No key is scripted: a question would run out of keys and fail the test.
  EXPECT_EQ(Print(), 0);
  EXPECT_EQ(Export(), 0);
  EXPECT_EQ(pausing_.Screen(), before);
  EXPECT_EQ(printer.statusAsked, 0);
  EXPECT_TRUE(printer.jobs.empty());
  // No DATALOG.TXT appears in the test directory, so Export wrote nothing.
  EXPECT_FALSE(std::filesystem::exists(Path("DATALOG.TXT")));
}

}  // namespace
}  // namespace ravlet::testing
