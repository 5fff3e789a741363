// Browse in the real ravlet on a pseudo-terminal, on logs written and read back by
// another dBase library: the keys of the terminals callers use, keys typed ahead, a
// caller hanging up, deleting, a record picked and saved through the editor, and a
// record added by the door on another node.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/door/door_fixture.h"
#include "tests/door/record_fixture.h"
#include "tests/support/lock_probe.h"
#include "tests/support/pty_session.h"

namespace ravlet {
namespace {

using testing::PtySession;

std::string Number(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%05d", n);
  return text;
}

class BrowsePtyTest : public DoorFixture {
 protected:
  // Runs the log script's `command` on the scratch directory and returns its output; a
  // failure fails the test.
  std::string LogScript(const std::string& command, std::vector<std::string> more = {}) {
    more.insert(more.begin(), {command, Path("").string()});
    return RunLogScript("browse_log.py", more);
  }

  // Starts the door and Browse; true once record `first` is shown.
  bool StartBrowse(PtySession& s, int first = 1) {
    if (!s.started() || !s.WaitForText("Press the <H> key for help.")) return false;
    s.Send("b");
    return s.WaitForRow(3, Number(first));
  }
};

TEST_F(BrowsePtyTest, KeysOfEveryTerminalStepAsTheKeypad) {
  WriteConfig("N");
  LogScript("make", {"60", "22-24,59,60"});
  PtySession s(DoorOptions("me"));
  ASSERT_TRUE(StartBrowse(s)) << s.Screen();
  EXPECT_NE(s.Row(5).find("Caller 1 "), std::string::npos) << s.Screen();
  EXPECT_NE(s.Row(11).find("Text of record 1"), std::string::npos) << s.Screen();

  // Each key leads to another record than the one before, so every key is seen to act.
  struct Step {
    const char* what;
    std::string keys;
    int record;
  } steps[] = {
      {"xterm End", "\x1b[F", 58},  // 59 and 60 are deleted
      {"xterm Home", "\x1b[H", 1},
      {"xterm Down", "\x1b[B", 2},
      {"application Down", "\x1bOB", 3},
      {"VT220 and Linux console End", "\x1b[4~", 58},
      {"VT220 and Linux console Home", "\x1b[1~", 1},
      {"PgDn", "\x1b[6~", 21},
      {"Down over deleted records", "\x1b[B", 25},
      {"Up over deleted records", "\x1b[A", 21},
      {"ANSI-BBS PgDn", "\x1b[U", 41},
      {"PgUp", "\x1b[5~", 21},
      {"application Up", "\x1bOA", 20},
      {"ANSI-BBS PgUp", "\x1b[V", 1},
      {"ANSI-BBS End", "\x1b[K", 58},
      {"rxvt Home", "\x1b[7~", 1},
      {"rxvt End", "\x1b[8~", 58},
      {"application Home", "\x1bOH", 1},
      {"application End", "\x1bOF", 58},
      {"application keypad 7", "\x1bOw", 1},
      {"application keypad 3", "\x1bOs", 21},
      {"application keypad 8", "\x1bOx", 20},
      {"application keypad 2", "\x1bOr", 21},
      {"application keypad 9", "\x1bOy", 1},
      {"application keypad 1", "\x1bOq", 58},
      {"NumLock 9", "9", 38},
      {"NumLock 3", "3", 58},
      {"NumLock 8", "8", 57},
      {"NumLock 2", "2", 58},
      {"grey -", "-", 57},
      {"grey +", "+", 58},
      {"NumLock 7", "7", 1},
      {"NumLock 1", "1", 58},
  };
  for (const Step& step : steps) {
    s.Send(step.keys);
    EXPECT_TRUE(s.WaitForRow(3, Number(step.record))) << step.what << "\n" << s.Screen();
  }
  s.Send(PtySession::kEsc);
  EXPECT_TRUE(s.WaitForRow(22, "Press the <H> key for help.")) << s.Screen();
}

TEST_F(BrowsePtyTest, BurstOfDownKeysEndsOnTheRightRecordFullyDrawn) {
  WriteConfig("N");
  LogScript("make", {"250", "100-102"});
  PtySession s(DoorOptions("me"));
  ASSERT_TRUE(StartBrowse(s)) << s.Screen();
  std::string burst;
  for (int i = 0; i < 200; ++i) burst += PtySession::kDown;
  s.Send(burst);
  // 200 steps from record 1, three of them over deleted records.
  ASSERT_TRUE(s.WaitForRow(1, "Read 204", 10000)) << s.Screen();
  s.Drain(200);
  EXPECT_NE(s.Row(3).find("00204"), std::string::npos) << s.Screen();
  EXPECT_NE(s.Row(5).find("Caller 204 "), std::string::npos) << s.Screen();
  EXPECT_NE(s.Row(9).find("Note 204 "), std::string::npos) << s.Screen();
  EXPECT_NE(s.Row(11).find("Text of record 204"), std::string::npos) << s.Screen();
  EXPECT_NE(s.Row(13).find("third line"), std::string::npos) << s.Screen();
  EXPECT_NE(s.Row(22).find("<ENTER> to edit."), std::string::npos) << s.Screen();
  s.Send(PtySession::kUp);
  EXPECT_TRUE(s.WaitForRow(3, Number(203))) << s.Screen();
}

TEST_F(BrowsePtyTest, HangUpInBrowseEndsTheDoorWithinASecond) {
  struct Case {
    const char* what;
    std::string keys;
    std::string screen;  // what is on the screen when the line drops
  } cases[] = {
      {"browsing", "", "<ENTER> to edit."},
      {"at the delete question", "d", "Do you really want to DELETE the record?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteConfig("NDO");  // a sysop at the BBS: may delete the records of anybody
    WriteDropFile();
    LogScript("make", {"5", "3"});
    const std::string before = testing::ReadBytes(Path("R7vt.DBF").string());
    PtySession s(DoorOptions("me"));
    ASSERT_TRUE(StartBrowse(s)) << s.Screen();
    s.Send(PtySession::kEnd);
    ASSERT_TRUE(s.WaitForRow(3, Number(5))) << s.Screen();
    s.Send(c.keys);
    ASSERT_TRUE(s.WaitForText(c.screen)) << s.Screen();
    EXPECT_TRUE(testing::LocksAreFree(Path("R7vt.DBF").string(), Path("R7vt.DBT").string()));
    s.HangUp();
    ASSERT_TRUE(s.WaitForExit(1000));
    EXPECT_EQ(s.ExitCode(), 0);
    EXPECT_FALSE(testing::AnyLockOn(Path("R7vt.DBF").string()));
    EXPECT_FALSE(testing::AnyLockOn(Path("R7vt.DBT").string()));
    EXPECT_EQ(testing::ReadBytes(Path("R7vt.DBF").string()), before);
    std::filesystem::remove(Path("R7vt.DBF"));
    std::filesystem::remove(Path("R7vt.DBT"));
  }
}

TEST_F(BrowsePtyTest, CallerDeletesOwnRecordOnly) {
  WriteConfig("N");
  LogScript("make", {"5", "4"});
  PtySession s(DoorOptions("me"));
  ASSERT_TRUE(StartBrowse(s)) << s.Screen();
  s.Send("d");
  ASSERT_TRUE(s.WaitForText("Do you really want to DELETE the record? [N]")) << s.Screen();
  s.Send("y");
  ASSERT_TRUE(s.WaitForRow(3, Number(2))) << s.Screen();
  s.Send("d");  // record 2 is another person's
  ASSERT_TRUE(s.WaitForRow(3, Number(3))) << s.Screen();
  EXPECT_NE(s.Output().find("SORRY! You can't delete another person's record"), std::string::npos);
  s.Send(PtySession::kEsc);
  ASSERT_TRUE(s.WaitForRow(22, "Press the <H> key for help.")) << s.Screen();
  s.Send(PtySession::kEsc);
  ASSERT_TRUE(s.WaitForExit()) << s.Screen();

  const std::string dump = LogScript("dump");
  EXPECT_NE(dump.find("\"deleted\": [1, 4]"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"live\": [2, 3, 5]"), std::string::npos) << dump;
}

TEST_F(BrowsePtyTest, RecordAddedOnAnotherNodeIsReachedWithEnd) {
  WriteConfig("N");
  LogScript("make", {"8", ""});
  PtySession a(DoorOptions("me"));
  ASSERT_TRUE(StartBrowse(a)) << a.Screen();
  a.Send(PtySession::kEnd);
  ASSERT_TRUE(a.WaitForRow(3, Number(8))) << a.Screen();

  // The other node adds an entry with its editor.
  PtySession b(DoorOptions("me"));
  ASSERT_TRUE(b.started() && b.WaitForText("Press the <H> key for help.")) << b.Screen();
  b.Send("a");
  ASSERT_TRUE(b.WaitForRow(22, "<CTRL><ENTER> for save.")) << b.Screen();
  b.Send("Node two");
  b.Send(PtySession::kCtrlEnter);
  ASSERT_TRUE(b.WaitForRow(22, "Press the <H> key for help.")) << b.Screen();
  ASSERT_NE(b.Output().find("*** Post-It 00009 Added ***"), std::string::npos);

  // An End goes to the last record known, and the headers are read again after it: the
  // End after that reaches the new record.
  a.Send(PtySession::kEnd);
  a.Send(PtySession::kEnd);
  ASSERT_TRUE(a.WaitForRow(3, Number(9))) << a.Screen();
  EXPECT_NE(a.Row(5).find("Node two"), std::string::npos) << a.Screen();
}

TEST_F(BrowsePtyTest, PickedRecordIsEditedAndSavedInPlace) {
  WriteConfig("N");
  LogScript("make", {"5", ""});
  PtySession s(DoorOptions("me"));
  ASSERT_TRUE(StartBrowse(s)) << s.Screen();

  s.Send(PtySession::kDown);
  ASSERT_TRUE(s.WaitForRow(3, Number(2))) << s.Screen();
  s.Send(PtySession::kEnter);  // another person's record
  ASSERT_TRUE(s.WaitForRow(22, "Press the <H> key for help.")) << s.Screen();
  EXPECT_NE(s.Output().find("SORRY! You can't alter another person's record, returning..."),
            std::string::npos);

  s.Send("b");  // resumes on record 2
  ASSERT_TRUE(s.WaitForRow(3, Number(2))) << s.Screen();
  s.Send(PtySession::kDown);
  ASSERT_TRUE(s.WaitForRow(3, Number(3))) << s.Screen();
  s.Send(PtySession::kEnter);
  ASSERT_TRUE(s.WaitForRow(22, "<CTRL><ENTER> for save.")) << s.Screen();
  s.Send("Renamed");
  s.Send(PtySession::kCtrlEnter);
  ASSERT_TRUE(s.WaitForText("Press <R> for Re-Write or <N> for New:")) << s.Screen();
  s.Send("r");
  ASSERT_TRUE(s.WaitForRow(22, "Press the <H> key for help.")) << s.Screen();
  EXPECT_NE(s.Output().find("*** Post-It 00003 Revised ***"), std::string::npos);
  s.Send(PtySession::kEsc);
  ASSERT_TRUE(s.WaitForExit()) << s.Screen();

  const std::string dump = LogScript("dump");
  EXPECT_NE(dump.find("\"live\": [1, 2, 3, 4, 5]"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"3\": {\"FN03\": \"Renamed\", "
                      "\"text\": \"Text of record 3\\r\\nsecond line\\r\\nthird line\"}"),
            std::string::npos)
      << dump;
}

}  // namespace
}  // namespace ravlet
