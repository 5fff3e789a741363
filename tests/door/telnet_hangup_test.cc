// A caller on a telnet connection who hangs up while the door waits for something
// other than a key: the save waiting for the table lock another node holds, and the
// timed message after a save. No SIGHUP comes on a socket; the door must still end
// within a second of the connection's end, hold no lock afterwards, and leave the log
// sound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "door/owner_key.h"
#include "tests/door/door_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/lock_probe.h"
#include "tests/support/socket_session.h"

namespace ravlet {
namespace {

using testing::SocketSession;

constexpr std::string_view kHelpHint = "Press the <H> key for help.";
constexpr std::string_view kFileHint = "<CTRL><ENTER> for";

class TelnetHangUpTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    WriteConfig("N");
    WriteLog({"06/01/24"});
  }

  // The door at the keyboard of "tester", on the connection the test holds the other
  // end of; timed messages take their real time unless `virtualPauses`.
  SocketSession::Options Door(bool virtualPauses) const {
    SocketSession::Options options;
    options.program = RAVLET_BINARY;
    options.args = {"-C", Path("R7vt.CFG").string(), "--cp437", "-H",
                    std::to_string(options.descriptor)};
    options.env = {{"RVKEY", "tester"}, {"NETNAME", "Tester"}};
    options.virtual_pauses = virtualPauses;
    return options;
  }

  // Starts a new entry with `subject` and files it with Ctrl-Enter.
  static void FileEntry(SocketSession& s, std::string_view subject) {
    ASSERT_TRUE(s.WaitForText(kHelpHint)) << s.Screen();
    s.Send("a");
    ASSERT_TRUE(s.WaitForText(kFileHint)) << s.Screen();
    s.Send(subject);
    s.Send("\n");
  }

  // The caller drops the connection; the door must be gone within a second, through
  // its hang-up path, with no lock left on the log.
  void DropAndExpectPromptEnd(SocketSession& s) {
    s.Drop();
    EXPECT_TRUE(s.WaitForExit(testing::TimeLimitMs(1000)))
        << "the door still ran a second after the connection closed";
    EXPECT_EQ(s.ExitCode(), 0);
    EXPECT_EQ(s.StdOut(), "");
  }
};

TEST_F(TelnetHangUpTest, CloseDuringTheSavesLockWaitEndsTheDoorWithTheLogAsItWas) {
  const std::string table = Path("R7vt.DBF").string();
  const std::string memo = Path("R7vt.DBT").string();
  SocketSession s(Door(/*virtualPauses=*/true));
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForText(kHelpHint)) << s.Screen();
  const std::string tableBefore = testing::ReadBytes(table);
  const std::string memoBefore = testing::ReadBytes(memo);
  // Another node holds the table lock: the save waits for it.
  const int otherNode = testing::HoldLock(table, 4, 4);
  ASSERT_GE(otherNode, 0);
  ASSERT_NO_FATAL_FAILURE(FileEntry(s, "Never filed"));
  ASSERT_TRUE(testing::AwaitLockWaiter(table)) << s.Screen();

  DropAndExpectPromptEnd(s);
  ::close(otherNode);
  EXPECT_FALSE(testing::AnyLockOn(table));
  EXPECT_FALSE(testing::AnyLockOn(memo));
  EXPECT_EQ(testing::ReadBytes(table), tableBefore);
  EXPECT_EQ(testing::ReadBytes(memo), memoBefore);
  CheckScratchLog();
}

TEST_F(TelnetHangUpTest, CloseDuringTheAddedMessageEndsTheDoorWithTheEntryFiled) {
  SocketSession s(Door(/*virtualPauses=*/false));
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_NO_FATAL_FAILURE(FileEntry(s, "Filed, then gone"));
  // The message stays four seconds; the caller leaves while it shows.
  ASSERT_TRUE(s.WaitForText(" Added ***")) << s.Screen();

  DropAndExpectPromptEnd(s);
  EXPECT_FALSE(testing::AnyLockOn(Path("R7vt.DBF").string()));
  // The text typed went into the first field the editor offers.
  std::string fields = "|";
  for (const char* name : {"FN03", "FN04", "FN05", "FN06", "FN07", "FN08"}) {
    fields += std::string(TrimTrailingBlanks(StoredField(2, name))) + "|";
  }
  EXPECT_NE(fields.find("|Filed, then gone|"), std::string::npos) << fields;
  CheckScratchLog();
}

}  // namespace
}  // namespace ravlet
