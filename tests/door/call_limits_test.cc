// The end of a call that runs out of time: the idle limit of ravlet.conf and the
// caller's minutes left from the drop file, each ending the run as a hang-up does,
// after its notice, on the scripted terminal's virtual clock.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "door/call_limits.h"
#include "door/caller_info.h"
#include "door/drop_file.h"
#include "door/record_editor.h"
#include "door/startup.h"
#include "tests/door/door_fixture.h"

namespace ravlet {
namespace {

constexpr std::int64_t kMinute = 60'000;

TEST(CallLimits, TheNearerLimitEndsTheWait) {
  struct Case {
    int IdleMinutes;
    std::optional<int> MinutesLeft;
    std::int64_t WaitFrom;  // when the key wait begins (the call began at 1000)
    std::optional<std::int64_t> Deadline;
    CallEnd Reached;
  };
  const Case cases[] = {
      {5, std::nullopt, 1000, 1000 + 5 * kMinute, CallEnd::Idle},
      {5, std::nullopt, 9 * kMinute, 14 * kMinute, CallEnd::Idle},  // starts again each wait
      {0, std::nullopt, 1000, std::nullopt, CallEnd::Idle},          // no limit at all
      {0, 3, 1000, 1000 + 3 * kMinute, CallEnd::TimeUp},
      {5, 30, 1000, 1000 + 5 * kMinute, CallEnd::Idle},
      {5, 30, 27 * kMinute, 1000 + 30 * kMinute, CallEnd::TimeUp},  // the time left is nearer
      {5, 0, 1000, 1000 + 5 * kMinute, CallEnd::Idle},              // 0 left: no time limit
      {5, -4, 1000, 1000 + 5 * kMinute, CallEnd::Idle},
  };
  for (const Case& c : cases) {
    const CallLimits limits = LimitsFrom(1000, c.IdleMinutes, c.MinutesLeft);
    SCOPED_TRACE(::testing::Message() << "idle " << c.IdleMinutes << ", left "
                                    << c.MinutesLeft.value_or(-999) << ", from " << c.WaitFrom);
    EXPECT_EQ(limits.DeadlineFrom(c.WaitFrom), c.Deadline);
    if (c.Deadline) {
      EXPECT_EQ(limits.LimitReached(c.WaitFrom), c.Reached);
    }
  }
}

TEST(CallLimits, DropFilesGiveTheMinutesLeft) {
  std::string doorSys;
  for (int n = 1; n <= 52; ++n) doorSys += (n == 19 ? " 42 " : "0") + std::string("\r\n");
  EXPECT_EQ(ParseDropFile(doorSys).MinutesLeft, 42);
  EXPECT_EQ(ParseDropFile("0\r\n").MinutesLeft, std::nullopt);  // line 19 missing

  Door32Sys values;
  values.MinutesLeft = 17;
  EXPECT_EQ(CallerFromDoor32(values).Caller.MinutesLeft, 17);
}

class CallEndTest : public DoorFixture {
 protected:
  // DOOR.SYS as WriteDropFile writes it, with `minutesLeft` on line 19.
  void WriteDropFileWithTimeLeft(const std::string& minutesLeft) {
    std::string text;
    for (int n = 1; n <= 52; ++n) {
      const std::string line = n == 10   ? caller_name
                               : n == 14 ? caller_password
                               : n == 19 ? minutesLeft
                                         : "0";
      text += line + "\r\n";
    }
    WriteFile("DOOR.SYS", text);
  }

  // The pause of the end notice, which shows `notice` on row 25.
  bool EndedWithNotice(std::string_view notice) const {
    for (const auto& pause : term.Pauses()) {
      if (pause.ms == kLimitNoticePauseMs && pause.screen.find(notice) != std::string::npos)
        return true;
    }
    return false;
  }
};

TEST_F(CallEndTest, AnIdleCallerIsEndedAfterTheLimitOfTheSettingsFile) {
  WriteConfig("");
  WriteLog();
  WriteFile("ravlet.conf", "[door]\nidle-minutes = 2\n");
  // One key a minute and a half in, then nothing until far past the limit.
  term.TypedAt(90'000).Type("x").TypedAt(60 * kMinute).Key(kKeyEsc);
  EXPECT_THROW(RunDoor(door, menu), ScriptedTerminal::HungUp);
  EXPECT_EQ(door.Limits.End, CallEnd::Idle);
  EXPECT_TRUE(EndedWithNotice(std::string(kIdleNotice).substr(1, 30))) << term.Screen();
  // The limit counts from the last key, and the notice's pause follows it.
  EXPECT_EQ(term.ElapsedMs(), 90'000 + 2 * kMinute + kLimitNoticePauseMs);
  EXPECT_FALSE(door.Log.IsOpen());
  EXPECT_FALSE(OpenInThisProcess("R7vt.DBT"));
}

TEST_F(CallEndTest, TheDefaultLimitIsFiveMinutes) {
  WriteConfig("");
  WriteLog();
  term.TypedAt(60 * kMinute).Key(kKeyEsc);
  EXPECT_THROW(RunDoor(door, menu), ScriptedTerminal::HungUp);
  EXPECT_EQ(term.ElapsedMs(), 5 * kMinute + kLimitNoticePauseMs);
}

TEST_F(CallEndTest, AnIdleLimitOfZeroWaitsForEver) {
  WriteConfig("");
  WriteLog();
  WriteFile("ravlet.conf", "[door]\nidle-minutes = 0\n");
  term.TypedAt(120 * kMinute).Key(kKeyEsc);
  EXPECT_EQ(RunDoor(door, menu), kExitNormal);
  EXPECT_EQ(door.Limits.End, CallEnd::Normal);
}

TEST_F(CallEndTest, ACallerWhoseTimeIsUpIsEndedWhileStillTyping) {
  WriteConfig("D");
  WriteLog();
  WriteDropFileWithTimeLeft("3");
  // A key every minute: never idle, but the three minutes run out.
  for (int minute = 1; minute <= 6; ++minute) term.TypedAt(minute * kMinute).Type("x");
  term.Key(kKeyEsc);
  EXPECT_THROW(RunDoor(door, menu), ScriptedTerminal::HungUp);
  EXPECT_EQ(door.Limits.End, CallEnd::TimeUp);
  EXPECT_TRUE(EndedWithNotice(std::string(kTimeUpNotice).substr(1, 30))) << term.Screen();
  EXPECT_EQ(term.ElapsedMs(), 3 * kMinute + kLimitNoticePauseMs);
}

TEST_F(CallEndTest, TextHalfTypedWhenTheLimitPassesIsNotSaved) {
  WriteConfig("");
  WriteLog({"06/01/24"});
  RecordEditor editor;
  menu.EditRecord = [&editor](Door& d, const std::optional<PickedRecord>& picked) {
    editor.EditRecord(d, picked);
  };
  term.Type("A").Type("half a thought").TypedAt(60 * kMinute).Key(kKeyCtrlEnter);
  EXPECT_THROW(RunDoor(door, menu), ScriptedTerminal::HungUp);
  EXPECT_EQ(door.Limits.End, CallEnd::Idle);
  // The notice came with the text still in the editor, and nothing of it was saved.
  EXPECT_TRUE(EndedWithNotice("half a thought")) << term.Screen();
  EXPECT_EQ(CheckScratchLog().Records, 1);
}

}  // namespace
}  // namespace ravlet
