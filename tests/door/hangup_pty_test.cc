// A caller hanging up at the door's waits that the editor, Browse and Search tests do
// not reach: the re-write question, a text search whose scan waits for a lock another
// node holds, and that node's table lock at start-up. Each time the door ends within a second, holds no lock
// on the log afterwards, and leaves the log as it was and sound.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "door/owner_key.h"
#include "tests/door/door_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/lock_probe.h"
#include "tests/support/pty_session.h"
#include "tools/mklog/log_writer.h"

namespace ravlet {
namespace {

using testing::PtySession;

constexpr std::string_view kHelpHint = "Press the <H> key for help.";

using HangUpPtyTest = DoorFixture;

TEST_F(HangUpPtyTest, HangUpEndsTheDoorWithinASecondLeavingTheLogAsItWas) {
  struct Case {
    const char* what;
    int records;  // of a generated log
    // Brings the door from its main menu to the wait.
    std::function<bool(PtySession&)> reach;
    bool lockWait = false;    // the door waits for the table lock at start-up
    bool searchWait = false;  // ... or once `reach` has started a search
  } cases[] = {
      {"the re-write question", 5,
       [](PtySession& s) {
         s.Send("b");
         if (!s.WaitForRow(22, "<ENTER> to edit.")) return false;
         s.Send(PtySession::kEnter);
         if (!s.WaitForRow(22, "<CTRL><ENTER> for")) return false;
         s.Send("Changed name");
         s.Send(PtySession::kCtrlEnter);
         return s.WaitForText("Press <R> for Re-Write or <N> for New:");
       }},
      // The scan's first batch waits for the table lock, which the test holds from
      // before the Enter that starts it: the hang-up comes while the search runs.
      {"a text search waiting for its next batch", 2000,
       [](PtySession& s) {
         s.Send("s");
         if (!s.WaitForRow(22, "<7> Txt:")) return false;
         s.Send("7");
         if (!s.WaitForRow(22, "Enter a Text string:")) return false;
         s.Send("no text holds this");
         s.Send(PtySession::kEnter);
         return true;
       },
       false, true},
      {"the table lock of another node", 5, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteConfig("N");
    LogWriterOptions logOptions;
    logOptions.Records = c.records;
    logOptions.DeletedEvery = 7;
    ASSERT_EQ(ravlet::WriteLog(Path("").string(), logOptions), 0);
    const std::string table = Path("R7vt.DBF").string();
    const std::string memo = Path("R7vt.DBT").string();
    const std::string tableBefore = testing::ReadBytes(table);
    const std::string memoBefore = testing::ReadBytes(memo);
    const int otherNode = c.lockWait ? testing::HoldLock(table, 4, 4) : -1;
    if (c.lockWait) {
      ASSERT_GE(otherNode, 0);
    }
    int searchNode = -1;

    // The sysop at the keyboard owns the first record, which Browse starts on.
    PtySession s(DoorOptions(std::string(TrimTrailingBlanks(StoredField(1, "FN17")))));
    ASSERT_TRUE(s.started()) << s.error();
    if (c.lockWait) {
      ASSERT_TRUE(testing::AwaitLockWaiter(table)) << s.Screen();
    } else {
      ASSERT_TRUE(s.WaitForRow(22, kHelpHint)) << s.Screen();
      if (c.searchWait) {
        searchNode = testing::HoldLock(table, 4, 4);
        ASSERT_GE(searchNode, 0);
      }
      ASSERT_TRUE(c.reach(s)) << s.Screen();
      if (c.searchWait) {
        ASSERT_TRUE(testing::AwaitLockWaiter(table)) << s.Screen();
      }
    }
    s.HangUp();
    EXPECT_TRUE(s.WaitForExit(1000)) << "the door still ran a second after the hang-up";
    EXPECT_EQ(s.ExitCode(), 0);
    if (otherNode >= 0) ::close(otherNode);
    if (searchNode >= 0) ::close(searchNode);
    EXPECT_FALSE(testing::AnyLockOn(table));
    EXPECT_FALSE(testing::AnyLockOn(memo));
    EXPECT_EQ(testing::ReadBytes(table), tableBefore);
    EXPECT_EQ(testing::ReadBytes(memo), memoBefore);
    CheckScratchLog();
  }
}

}  // namespace
}  // namespace ravlet
