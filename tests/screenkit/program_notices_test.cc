// The notices every program shows the same way: the storage error box's number, the
// "Read" indicator, the not-enough-memory lines and the report of an unread start-up
// file.
#include "screenkit/program_notices.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "screenkit/kit.h"
#include "storage/log_format.h"
#include "storage/status.h"
#include "tests/support/scripted_kit.h"

namespace ravlet {
namespace {

TEST(ProgramNotices, ErrorNumberIsTheSignedStatus) {
  struct Case {
    uint16_t status;
    const char* line;
  } cases[] = {
      {2, " Error #  2."},
      {515, " Error #515."},
      {1028, " Error #1028."},
      {kNoLocking, " Error # -1."},  // the lock result -1, never 65535
      {40000, " Error #-25536."},
  };
  for (const Case& c : cases) EXPECT_EQ(StorageErrorNumber(c.status), c.line) << c.status;
}

TEST(ProgramNotices, ReadIndicatorStandsAtColumn71AndLeavesTheCursorAndTheCorner) {
  testing::ScriptedKit kit;
  struct Case {
    int32_t record;
    const char* shown;
  } cases[] = {{1, "Read   1"},     {1234, "Read1234"},      {99999, "Read99999"},
               {100000, "ReadA0000"}, {900001, "ReadAH5A9"}};
  for (const Case& c : cases) {
    PutText("\xB8", 1, 80, 0x07);  // the frame's corner
    MoveCursor(9, 5);
    WriteReadIndicator(RecordNumberShown(c.record, kReadIndicatorWidth));
    const std::string shown = c.shown;
    EXPECT_EQ(kit.term.Text(1, 71, static_cast<int>(shown.size())), shown) << c.record;
    EXPECT_EQ(kit.term.CharAt(1, 80), 0xB8) << c.record;
    EXPECT_EQ(CursorPos().Col, 5);
    EXPECT_EQ(CursorPos().Row, 9);
  }
}

// A shorter number after one of five characters leaves no character of the longer one
// behind: the frame's line comes back at column 79, unless the screen was drawn there
// again in between.
TEST(ProgramNotices, ReadIndicatorClearsWhatALongerNumberLeft) {
  testing::ScriptedKit kit;
  struct Case {
    int32_t before, after;
    const char* redrawnAt79;  // drawn at column 79 between the two, or null
    const char* shown;        // columns 71-80 after the second
    uint8_t attrAt79;         // the frame's 07h, or the indicator's 0Eh
  } cases[] = {
      {100000, 1, nullptr, "Read   1═╕", 0x07},
      {10000, 10, nullptr, "Read  10═╕", 0x07},
      {99999, 100000, nullptr, "ReadA0000╕", 0x0E},
      {100000, 1, "\xB3", "Read   1│╕", 0x07},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    PutText("\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xB8", 1, 71, 0x07);  // the frame's line
    SetTextAttr(0x0E);
    WriteReadIndicator(RecordNumberShown(c.before, kReadIndicatorWidth));
    if (c.redrawnAt79 != nullptr) PutText(c.redrawnAt79, 1, 79, 0x07);
    WriteReadIndicator(RecordNumberShown(c.after, kReadIndicatorWidth));
    EXPECT_EQ(kit.term.Text(1, 71, 10), c.shown);
    EXPECT_EQ(kit.term.AttrAt(1, 79), c.attrAt79);
  }
}

TEST(ProgramNotices, NotEnoughMemoryWaitsForAKey) {
  testing::ScriptedKit kit;
  kit.term.Key(kKeyEnter);
  ShowNotEnoughMemory();
  EXPECT_EQ(kit.term.Bells(), 2);
  EXPECT_EQ(kit.term.Screen().substr(0, 51), "\nNot enough memory to run program.\n\nPress any key.\n");
  EXPECT_EQ(kit.term.KeysLeft(), 0u);
}

TEST(ProgramNotices, UnreadFileThatCouldNotBeOpened) {
  for (bool blankLine : {false, true}) {
    testing::ScriptedKit kit;
    FileRead read;
    read.Status = kDosFileNotFound;
    EXPECT_EQ(ReportUnreadFile(read, "Loading stopped!", blankLine), kDosFileNotFound);
    EXPECT_EQ(kit.term.Bells(), 1);
    ASSERT_EQ(kit.term.Pauses().size(), 1u);
    EXPECT_EQ(kit.term.Pauses()[0].ms, 2000);
    EXPECT_EQ(kit.term.Row(2).substr(0, 16), "Loading stopped!");
    EXPECT_EQ(CursorPos().Row, blankLine ? 4 : 3);
  }
  // A read that worked shows nothing.
  testing::ScriptedKit kit;
  EXPECT_EQ(ReportUnreadFile(FileRead{}, "Loading stopped!", false), kOk);
  EXPECT_EQ(kit.term.Screen(), std::string(24, '\n'));
  EXPECT_TRUE(kit.term.Pauses().empty());
}

TEST(ProgramNotices, UnreadFileThatFailedAfterTheOpenEndsTheProgram) {
  FileRead read;
  read.Status = StatusFromErrno(EIO);
  read.Opened = true;
  read.Name = "R7vt.CFG";
  EXPECT_EXIT((void)ReportUnreadFile(read, "not shown", false),
              ::testing::ExitedWithCode(kFatalIoExitCode),
              "fatal I/O error reading R7vt.CFG: Input/output error");
}

}  // namespace
}  // namespace ravlet
