// The real door and the real packer side by side on one log: a pack never runs while a
// door has the log open, also after the door has changed the log (its table reopened),
// and runs once every door has ended.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/door/door_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/le_bytes.h"
#include "tests/support/pty_session.h"

namespace ravlet {
namespace {

using testing::PtySession;
using testing::ReadBytes;

constexpr std::string_view kHelpHint = "Press the <H> key for help.";
constexpr std::string_view kInUse = "Log in Use by a Door! Pack It Later.";
constexpr std::string_view kPacked = "Success! All Data & Memo Fields Packed.";

class PackGuardPtyTest : public DoorFixture {
 protected:
  // Runs ravpack to its end and returns its screen; it must end with `exitCode`: 0
  // packed, 2 refused while a door has the log open.
  std::string Pack(int exitCode) {
    PtySession::Options options;
    options.program = RAVPACK_BINARY;
    options.cwd = Path("").string();
    PtySession pack(options);
    EXPECT_TRUE(pack.started()) << pack.error();
    EXPECT_TRUE(pack.WaitForExit()) << pack.Screen();
    EXPECT_EQ(pack.ExitCode(), exitCode);
    return pack.Screen();
  }

  std::string LogBytes() {
    return ReadBytes(Path("R7vt.DBF").string()) + "|" + ReadBytes(Path("R7vt.DBT").string());
  }

  // Nothing of a pack is left beside the log.
  void NoWorkFiles() {
    for (const char* name : {"R7vtPack.DBF", "Temp.DBT", "R7vtPack.SWP"}) {
      EXPECT_FALSE(std::filesystem::exists(Path(name))) << name;
    }
  }
};

TEST_F(PackGuardPtyTest, PackIsRefusedWhileAnyDoorHasTheLogOpen) {
  WriteConfig("N");
  WriteLog({"06/01/24", "*06/02/24", "06/03/24"});

  // Two doors share the log: the second one opens it beside the first.
  PtySession first(DoorOptions());
  ASSERT_TRUE(first.started()) << first.error();
  ASSERT_TRUE(first.WaitForRow(22, kHelpHint)) << first.Screen();
  PtySession second(DoorOptions());
  ASSERT_TRUE(second.started()) << second.error();
  ASSERT_TRUE(second.WaitForRow(22, kHelpHint)) << second.Screen();

  std::string before = LogBytes();
  std::string screen = Pack(2);
  EXPECT_NE(screen.find(kInUse), std::string::npos) << screen;
  EXPECT_EQ(screen.find(kPacked), std::string::npos) << screen;
  EXPECT_EQ(LogBytes(), before);
  NoWorkFiles();

  // The first door adds an entry: its files are closed and reopened, and the log is
  // still held.
  first.Send("a");
  ASSERT_TRUE(first.WaitForRow(22, "<CTRL><R> for read")) << first.Screen();
  first.Send("Ann");
  first.Send(PtySession::kCtrlEnter);
  ASSERT_TRUE(first.WaitForRow(22, kHelpHint)) << first.Screen();
  EXPECT_EQ(testing::Get32(ReadBytes(Path("R7vt.DBF").string()), 4), 4u);
  first.Send(PtySession::kEsc);
  ASSERT_TRUE(first.WaitForExit()) << first.Screen();

  // One door still runs.
  before = LogBytes();
  screen = Pack(2);
  EXPECT_NE(screen.find(kInUse), std::string::npos) << screen;
  EXPECT_EQ(LogBytes(), before);
  NoWorkFiles();

  second.Send(PtySession::kEsc);
  ASSERT_TRUE(second.WaitForExit()) << second.Screen();

  // No door left: the pack runs and drops the deleted entry.
  screen = Pack(0);
  EXPECT_NE(screen.find(kPacked), std::string::npos) << screen;
  EXPECT_EQ(testing::Get32(ReadBytes(Path("R7vt.DBF").string()), 4), 3u);
  NoWorkFiles();
  EXPECT_TRUE(CheckScratchLog().Sound());
}

}  // namespace
}  // namespace ravlet
