// Start-up and shutdown of the door on the scripted terminal: configuration and drop
// file failures, the owner key, the key bindings, the main screen inside the saved
// user's screen, the new-records check and the hang-up path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "door/caller_info.h"
#include "door/log_record.h"
#include "door/main_screen.h"
#include "door/owner_key.h"
#include "door/log_book.h"
#include "door/session.h"
#include "door/startup.h"
#include "screenkit/kit.h"
#include "storage/locks.h"
#include "storage/status.h"
#include "tests/door/door_fixture.h"
#include "tests/door/record_fixture.h"

namespace ravlet {
namespace {

using StartupTest = DoorFixture;

bool ScreenHas(const ScriptedTerminal& term, const std::string& text) {
  return term.Screen().find(text) != std::string::npos;
}

bool PausedWith(const ScriptedTerminal& term, int ms, const std::string& text) {
  for (const auto& pause : term.Pauses()) {
    if (pause.ms == ms && pause.screen.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST_F(StartupTest, MissingConfigurationEndsWithOneBeforeTheBanner) {
  EXPECT_EQ(RunDoor(door, menu), kExitStartupFailed);
  EXPECT_TRUE(PausedWith(term, 2000, "Loading Stopped!  The R7vt.CFG file was not found and read."));
  EXPECT_FALSE(ScreenHas(term, "Ravlet ver"));
  EXPECT_GE(term.Bells(), 1);
}

TEST_F(StartupTest, DoorModeWithoutDropFileEndsWithOneBeforeTheBanner) {
  WriteConfig("D");
  WriteLog();
  EXPECT_EQ(RunDoor(door, menu), kExitStartupFailed);
  EXPECT_EQ(door.DbStatus, kDosFileNotFound);
  EXPECT_TRUE(
      PausedWith(term, 2000, "Loading stopped! The DOOR.SYS file was not found and read!"));
  EXPECT_FALSE(ScreenHas(term, "Ravlet ver"));
  EXPECT_GE(term.Bells(), 1);
}

TEST_F(StartupTest, DropFileIsFoundUnderALowerCaseName) {
  WriteConfig("D");
  WriteLog();
  WriteDropFile();
  std::filesystem::rename(Path("DOOR.SYS"), Path("door.sys"));
  ASSERT_EQ(SetUpDoor(door), kOk);
  EXPECT_EQ(door.Caller.CallerName, "JOHN DOE");
  EXPECT_EQ(door.OwnerKey, "JOHN DOE SECRET");
}

TEST_F(StartupTest, HugeSparseSettingsFilesAreReadOnlyAsFarAsTheirLines) {
  // Many gigabytes of nothing after the lines (a sparse file): the lines are read,
  // the rest never is, and nothing of the file's size is allocated.
  WriteConfig("D");
  WriteLog();
  WriteDropFile();
  constexpr off_t kHuge = off_t{64} << 30;
  for (const char* name : {"R7vt.CFG", "DOOR.SYS"}) {
    ASSERT_EQ(::truncate(Path(name).c_str(), kHuge), 0) << name;
  }
  ASSERT_EQ(SetUpDoor(door), kOk);
  EXPECT_EQ(door.DoorConfig.Title, "Harbour Log");
  EXPECT_EQ(door.DoorConfig.FieldLabels[7], "Subject");
  EXPECT_EQ(door.Caller.CallerName, "JOHN DOE");
  EXPECT_EQ(door.Caller.CallerComment, "0");
}

TEST_F(StartupTest, DoorModeFormsTheOwnerKeyAndForgetsThePassword) {
  WriteConfig("D");
  WriteLog();
  caller_password = "";
  WriteDropFile(31);
  ASSERT_EQ(SetUpDoor(door), kOk);
  EXPECT_EQ(door.OwnerKey, "JOHN DOE ");
  EXPECT_EQ(door.Caller.CallerPassword, "");
  EXPECT_TRUE(BiosVideo());
}

TEST_F(StartupTest, LocalModeTakesTheOwnerKeyFromRvkey) {
  WriteConfig("");
  WriteLog();
  ::setenv("RVKEY", std::string(45, 'k').c_str(), 1);
  ASSERT_EQ(SetUpDoor(door), kOk);
  EXPECT_EQ(door.OwnerKey, std::string(40, 'k'));
  ::unsetenv("RVKEY");
  ASSERT_EQ(SetUpDoor(door), kOk);
  EXPECT_EQ(door.OwnerKey, "");
  // The owner of blank fields, and of nothing else.
  EXPECT_TRUE(door.CallerOwns(std::string(40, ' ')));
  EXPECT_FALSE(door.CallerOwns(OwnerKeyStoredForm("JOHN")));
}

TEST_F(StartupTest, SetUpClearsTheSessionAndTakesTheModeLetters) {
  door.Session.AddLamp = door.Session.FilesNotOpen = true;
  door.EditBuffer.FN03 = "left over";
  door.CurrentRecord = 7;
  WriteConfig("CNO");
  WriteLog();
  ASSERT_EQ(SetUpDoor(door), kOk);
  EXPECT_FALSE(door.Session.AddLamp || door.Session.FilesNotOpen);
  EXPECT_FALSE(door.Session.MonoColors || door.Session.DoorMode);
  EXPECT_TRUE(door.Session.ConfigColors && door.Session.NetworkMode && door.Session.FullAccess);
  EXPECT_EQ(door.EditBuffer, RecordFields{});
  EXPECT_EQ(door.CurrentRecord, 0);
  EXPECT_EQ(door.DbfName, "R7vt.DBF");
  EXPECT_EQ(door.DbtName, "R7vt.DBT");
}

TEST_F(StartupTest, ADropFileAtTheSysopLevelGivesFullAccess) {
  struct Case {
    const char* Settings;  // ravlet.conf; nullptr: none
    bool Door32;           // DOOR32.SYS instead of DOOR.SYS
    const char* Level;     // the drop file's security level line
    bool Full;
  };
  const Case cases[] = {
      {nullptr, false, "255", false},  // no sysop level: no level gives it
      {"[door]\nidle-minutes = 5\n", true, "255", false},
      {"[moderation]\nsysop-level = 100\n", false, "100", true},
      {"[moderation]\nsysop-level = 100\n", false, " 2000 ", true},
      {"[moderation]\nsysop-level = 100\n", false, "99", false},
      {"[moderation]\nsysop-level = 100\n", false, "-100", false},
      {"[moderation]\nsysop-level = 100\n", false, "", false},       // no number
      {"[moderation]\nsysop-level = 100\n", false, "100abc", false}, // no number
      {"[moderation]\nsysop-level = 100\n", true, "100", true},
      {"[moderation]\nsysop-level = 100\n", true, "99", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Settings ? c.Settings : "(none)") +
                 (c.Door32 ? " DOOR32 " : " DOOR ") + c.Level);
    std::filesystem::remove(Path("ravlet.conf"));
    std::filesystem::remove(Path("DOOR.SYS"));
    std::filesystem::remove(Path("DOOR32.SYS"));
    if (c.Settings != nullptr) WriteFile("ravlet.conf", c.Settings);
    WriteConfig("D");
    WriteLog();
    if (c.Door32) {
      WriteFile("DOOR32.SYS",
                std::string("0\r\n0\r\n0\r\nBoard\r\n7\r\nJOHN DOE\r\nJD\r\n") + c.Level +
                    "\r\n60\r\n1\r\n1\r\n");
    } else {
      caller_level = c.Level;
      WriteDropFile();
    }
    ASSERT_EQ(SetUpDoor(door), kOk);
    EXPECT_TRUE(door.Session.DoorMode);
    EXPECT_EQ(door.Session.FullAccess, c.Full);
  }
}

TEST_F(StartupTest, LogFileNamesAreTheDataPathAndTheWholeName) {
  struct Case {
    std::string dataPath, dbf, dbt;
  };
  const Case cases[] = {
      {"logs/", "logs/R7vt.DBF", "logs/R7vt.DBT"},
      {"logs", "logsR7vt.DBF", "logsR7vt.DBT"},
      // The longest data paths R7vt.CFG holds (23 to 30 characters) keep the whole name.
      {"/srv/bbs/shared/ravlet/log/", "/srv/bbs/shared/ravlet/log/R7vt.DBF",
       "/srv/bbs/shared/ravlet/log/R7vt.DBT"},
      {"/srv/bbs/ravlet/shared/data/a/", "/srv/bbs/ravlet/shared/data/a/R7vt.DBF",
       "/srv/bbs/ravlet/shared/data/a/R7vt.DBT"},
  };
  for (const Case& c : cases) {
    data_path = c.dataPath;
    WriteConfig("");
    ASSERT_EQ(SetUpDoor(door), kOk);
    EXPECT_EQ(door.DbfName, c.dbf);
    EXPECT_EQ(door.DbtName, c.dbt);
  }
}

TEST_F(StartupTest, KeysAreBoundIntoTheLineEditorAndPickList) {
  WriteConfig("");
  WriteLog();
  ASSERT_EQ(SetUpDoor(door), kOk);
  struct Case {
    KeyCode key;
    int command;
  };
  const Case editCases[] = {{kKeyUp, 20},        {kKeyDown, 21}, {kKeyHome, 22},
                             {kKeyEnd, 23},       {kKeyCtrlEnter, 24},
                             {0x1312, 25} /* Ctrl-R */, {0x1910, 26} /* Ctrl-P */};
  for (const Case& c : editCases) {
    term.Key(c.key);
    std::string text = "abc";
    EXPECT_EQ(EditLine("Label", 5, 3, 20, 0x0F, 0x07, 0x70, text), c.command)
        << std::hex << c.key;
  }
  const Case pickCases[] = {{0x2044, 14}, {0x2064, 15}, {kKeyCtrlEnter, 16},
                             {0x1970, 17}, {0x1950, 17}};
  for (const Case& c : pickCases) {
    term.Key(c.key);
    int current = 1;
    EXPECT_EQ(PickFromList([](int) { return std::string("item"); }, 3, 10, 5, 40, 10, false,
                           PickAttrs{}, "", current),
              c.command)
        << std::hex << c.key;
  }
}

TEST_F(StartupTest, MissingLogAtTheKeyboardShowsTheBoxAndEndsNormally) {
  WriteConfig("");
  term.Then([] { FAIL() << "no key is read without a log"; });
  EXPECT_EQ(RunDoor(door, menu), kExitNormal);
  EXPECT_TRUE(PausedWith(term, 3000, "Problem Opening DBF's"));
  // The user's screen is back: the banner, and nothing of the main screen or the box.
  EXPECT_TRUE(term.Row(1).starts_with(" Ravlet ver 1.09 ")) << term.Screen();
  EXPECT_FALSE(ScreenHas(term, "Problem Opening DBF's"));
  EXPECT_FALSE(ScreenHas(term, "ERROR WITH DBF FILES"));
  EXPECT_FALSE(ScreenHas(term, "< Text Area >"));
}

TEST_F(StartupTest, EscOnTheMainScreenPutsTheUsersScreenBack) {
  WriteConfig("");
  WriteLog();
  std::string beforeMenu;
  term.Then([&] {
    EXPECT_TRUE(ScreenHas(term, "< Text Area >"));
    EXPECT_TRUE(door.Log.IsOpen());
  });
  term.Key(kKeyEsc);
  EXPECT_EQ(RunDoor(door, menu), kExitNormal);
  std::string screen = term.Screen();
  EXPECT_EQ(screen.find("< Text Area >"), std::string::npos) << screen;
  EXPECT_TRUE(term.Row(1).starts_with(" Ravlet ver 1.09 ")) << screen;
  EXPECT_EQ(term.AttrAt(1, 2) & 0x08, 0x08);  // the banner in high intensity
  EXPECT_TRUE(term.Row(2).starts_with("A shared log book")) << screen;
  EXPECT_EQ(term.AttrAt(2, 1) & 0x08, 0);
  EXPECT_FALSE(ScreenHas(term, "THANK YOU"));
  EXPECT_FALSE(door.Log.IsOpen());
  EXPECT_FALSE(OpenInThisProcess("R7vt.DBT"));
  EXPECT_EQ(TextAttr(), kDefaultAttr);
}

TEST_F(StartupTest, DoorModeThanksTheCallerAtTheEnd) {
  WriteConfig("D");
  WriteLog();
  WriteDropFile();
  term.Key(kKeyEsc);
  EXPECT_EQ(RunDoor(door, menu), kExitNormal);
  EXPECT_TRUE(term.Row(3).starts_with(" THANK YOU! ")) << term.Screen();
  ASSERT_FALSE(term.Pauses().empty());
  EXPECT_EQ(term.Pauses().back().ms, 750);
}

TEST_F(StartupTest, NewRecordsNoticeFollowsTheLastRecordsDate) {
  struct Case {
    const char* name;
    std::string lastCall;
    std::vector<std::string> dates;  // '*' marks a deleted record
    bool notice;
  };
  const Case cases[] = {
      {"empty table", "06/10/24", {}, false},
      {"same day", "06/10/24", {"06/01/24", "06/10/24"}, false},
      {"one day later", "06/10/24", {"06/01/24", "06/11/24"}, true},
      {"an earlier record is later", "06/10/24", {"06/20/24", "06/09/24"}, false},
      {"next century years", "12/31/99", {"01/01/00"}, true},
      {"last call no date", "", {"01/01/81"}, true},
      {"newest no date", "06/10/24", {"06/20/24", "  /  /  "}, false},
      {"last record deleted", "06/10/24", {"06/01/24", "*06/20/24"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteConfig("D");
    caller_last_call = c.lastCall;
    WriteDropFile();
    WriteLog(c.dates);
    ASSERT_EQ(SetUpDoor(door), kOk);
    EXPECT_EQ(door.Session.NewRecordsNotice, c.notice);
    EXPECT_FALSE(door.Log.IsOpen());  // closed again before the main screen
  }
}

TEST_F(StartupTest, GraphicsModeOfTheDropFileAddsToTheModeLetters) {
  struct Case {
    std::string letters, graphics;
    bool mono, config;
  };
  const Case cases[] = {
      {"D", "GR", false, true}, {"D", "NG", true, false}, {"CD", "NG", true, true},
      {"D", "ng", false, false}, {"D", "7E", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letters + "/" + c.graphics);
    WriteConfig(c.letters);
    caller_graphics = c.graphics;
    WriteDropFile();
    WriteLog();
    ASSERT_EQ(SetUpDoor(door), kOk);
    EXPECT_EQ(door.Session.MonoColors, c.mono);
    EXPECT_EQ(door.Session.ConfigColors, c.config);
  }
}

TEST_F(StartupTest, MainScreenColoursFollowLettersGraphicsModeAndTerminal) {
  // Configured colours are 063 023 031 030; the monochrome set is 112 007 015 015.
  struct Case {
    std::string letters, graphics;
    bool colourTerminal;
    std::uint8_t frame, title;
  };
  const Case cases[] = {
      {"", "", true, 23, 63},    {"", "", false, 7, 112},    {"M", "", true, 7, 112},
      {"D", "GR", false, 23, 63}, {"D", "NG", true, 7, 112}, {"CD", "NG", true, 23, 63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letters + "/" + c.graphics + (c.colourTerminal ? " colour" : " mono"));
    WriteConfig(c.letters);
    caller_graphics = c.graphics;
    WriteDropFile();
    WriteLog();
    term.SetColor(c.colourTerminal);
    term.Then([&] {
      EXPECT_EQ(term.AttrAt(24, 1), c.frame);
      std::string top = term.Row(1);
      int titleCol = static_cast<int>(top.find(" Harbour Log "));
      ASSERT_GE(titleCol, 0);
      // Columns before the title are three-byte box characters in UTF-8.
      EXPECT_EQ(term.AttrAt(1, titleCol / 3 + 1), c.title);
    });
    term.Key(kKeyEsc);
    EXPECT_EQ(RunDoor(door, menu), kExitNormal);
  }
}

TEST_F(StartupTest, DoorModeWithoutALogEndsWithOne) {
  WriteConfig("D");
  WriteDropFile();
  EXPECT_EQ(RunDoor(door, menu), kExitStartupFailed);
  EXPECT_TRUE(PausedWith(term, 3000, "Problem Opening DBF's"));
  EXPECT_FALSE(ScreenHas(term, "Ravlet ver"));
}

TEST_F(StartupTest, LockWaitEndedByAHangUpTakesTheHangUpPath) {
  // Another node holds the table lock while the door waits for it, at the open or in
  // a record operation, and a hang-up or an end signal asks the wait to stop (the stop
  // function stands in for the signal): the door ends through its hang-up path with
  // the log files closed and the log as it was.
  for (bool at_open : {true, false}) {
    SCOPED_TRACE(at_open ? "waiting to open" : "waiting to read a record");
    WriteConfig("N");
    WriteLog({"06/01/24"});
    const std::string table_before = testing::ReadBytes(Path("R7vt.DBF").string());
    const std::string memo_before = testing::ReadBytes(Path("R7vt.DBT").string());
    DbfTablePtr other_node;
    ASSERT_EQ(DbfOpen(Path("R7vt.DBF").string(), kShareNetwork, other_node), kOk);
    auto hold = [&] { ASSERT_EQ(DbfLock(other_node.get(), LockWait), kOk); };
    menu.Browse = [](Door& d) -> std::optional<PickedRecord> {
      (void)d.Log.FetchRecord(d.CurrentRecord);
      return std::nullopt;
    };
    if (at_open) hold();
    ScriptedTerminal script;
    UseTerminal(&script);
    script.Then([&] {
      if (!at_open) hold();
    });
    script.Key('B');
    SetLockWaitStop([] { return true; });
    EXPECT_THROW(RunDoor(door, menu), ScriptedTerminal::HungUp);
    SetLockWaitStop(nullptr);
    EXPECT_FALSE(door.Log.IsOpen());
    EXPECT_FALSE(OpenInThisProcess("R7vt.DBT"));
    EXPECT_EQ(other_node->LockState, kTableLockHeld);
    ASSERT_EQ(DbfLock(other_node.get(), Unlock), kOk);
    ASSERT_EQ(DbfClose(other_node), kOk);
    EXPECT_EQ(testing::ReadBytes(Path("R7vt.DBF").string()), table_before);
    EXPECT_EQ(testing::ReadBytes(Path("R7vt.DBT").string()), memo_before);
    UseTerminal(&term);
  }
}

TEST_F(StartupTest, HangUpClosesTheLogFiles) {
  WriteConfig("N");
  WriteLog({"06/01/24"});
  term.Key('X').HangUp();
  EXPECT_THROW(RunDoor(door, menu), ScriptedTerminal::HungUp);
  EXPECT_FALSE(door.Log.IsOpen());
  EXPECT_FALSE(OpenInThisProcess("R7vt.DBT"));
}

}  // namespace
}  // namespace ravlet
