// What the door reads before it starts the terminal: the options' failures, the
// terminal that the options, the mode letters and the drop file choose, the drop file
// found in the door path, and the set-up and its reports for a DOOR32.SYS caller.
#include "door/launch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/startup.h"
#include "screenkit/kit.h"
#include "storage/status.h"
#include "tests/door/door_fixture.h"

namespace ravlet {
namespace {

// A DOOR32.SYS as a BBS writes it, LF line ends.
std::string Door32(int comm, int handle, int emulation = 1, std::string realName = "Jane Caller",
                   int record = 7) {
  return std::to_string(comm) + "\n" + std::to_string(handle) + "\n38400\nHarbour BBS\n" +
         std::to_string(record) + "\n" + realName + "\nJane\n50\n60\n" +
         std::to_string(emulation) + "\n2\n";
}

class LaunchTest : public DoorFixture {
 protected:
  DoorLaunch launch;

  // ReadLaunch with `options`; the error line, or empty.
  std::string Read(const ravlet::DoorOptions& options) { return ReadLaunch(options, launch); }
};

TEST_F(LaunchTest, FailuresOfAnOptionAreOneLineForStandardError) {
  struct Case {
    const char* what;
    std::string letters;  // R7vt.CFG in the current directory; "-" for none
    ravlet::DoorOptions options;
    std::string error;
  };
  const Case cases[] = {
      {"-C names a missing file", "N", {.ConfigFile = "etc/R7vt.CFG"},
       "cannot read the configuration etc/R7vt.CFG: No such file or directory"},
      {"--conf names a missing file", "N", {.SettingsFile = "etc/ravlet.conf"},
       "cannot read etc/ravlet.conf: No such file or directory"},
      {"-D names a missing file", "N", {.DropFile = "node9/door32.sys"},
       "cannot read the drop file node9/door32.sys: No such file or directory"},
      {"-D names a missing file while R7vt.CFG is missing too", "-",
       {.DropFile = "node9/DOOR.SYS"},
       "cannot read the drop file node9/DOOR.SYS: No such file or directory"},
      {"-D names no drop file", "N", {.DropFile = "DORINFO1.DEF"},
       "option -D: \"DORINFO1.DEF\" is not named as a drop file (DOOR.SYS or DOOR32.SYS)"},
      {"-D with full access", "NO", {.DropFile = "DOOR.SYS"},
       "option -D: the mode letter O of R7vt.CFG (full access) never goes with a BBS caller"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(Path("R7vt.CFG"));
    if (c.letters != "-") WriteConfig(c.letters);
    WriteDropFile();
    EXPECT_EQ(Read(c.options), c.error);
  }
  // Without options nothing is refused here: a missing R7vt.CFG is kept for the set-up,
  // which reports it on the terminal as it always has.
  std::filesystem::remove(Path("R7vt.CFG"));
  EXPECT_EQ(Read({}), "");
  EXPECT_EQ(launch.ConfigRead.Status, kDosFileNotFound);
}

TEST_F(LaunchTest, TerminalFollowsTheOptionsTheModeAndTheDropFile) {
  struct Case {
    const char* what;
    std::string letters;
    // In the current directory (the door path); a DOOR.SYS is the fixture's.
    std::string dropName, dropText;
    ravlet::DoorOptions options;
    CharsetChoice charset;
    int socket;
  };
  const Case cases[] = {
      {"keyboard", "N", "", "", {}, CharsetChoice::Auto, -1},
      {"keyboard, --cp437", "N", "", "", {.Charset = CharsetChoice::Cp437},
       CharsetChoice::Cp437, -1},
      {"keyboard, -H", "N", "", "", {.Handle = 4}, CharsetChoice::Auto, 4},
      {"caller of DOOR.SYS", "ND", "DOOR.SYS", "", {}, CharsetChoice::Cp437, -1},
      {"caller, --utf8", "ND", "DOOR.SYS", "", {.Charset = CharsetChoice::Utf8},
       CharsetChoice::Utf8, -1},
      {"caller of DOOR.SYS, -H", "ND", "DOOR.SYS", "", {.Handle = 4},
       CharsetChoice::Cp437, 4},
      {"local DOOR32.SYS", "ND", "DOOR32.SYS", Door32(0, 0), {}, CharsetChoice::Cp437, -1},
      {"serial DOOR32.SYS", "ND", "DOOR32.SYS", Door32(1, 3), {}, CharsetChoice::Cp437, -1},
      {"telnet DOOR32.SYS", "ND", "DOOR32.SYS", Door32(2, 7), {}, CharsetChoice::Cp437, 7},
      {"telnet DOOR32.SYS, -H wins", "ND", "DOOR32.SYS", Door32(2, 7), {.Handle = 9},
       CharsetChoice::Cp437, 9},
      {"telnet DOOR32.SYS named by -D", "N", "door32.sys", Door32(2, 7),
       {.DropFile = "door32.sys"}, CharsetChoice::Cp437, 7},
      {"telnet DOOR32.SYS with a fault", "ND", "DOOR32.SYS", "2\n7\n", {},
       CharsetChoice::Cp437, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"DOOR.SYS", "DOOR32.SYS", "door32.sys"}) {
      std::filesystem::remove(Path(name));
    }
    WriteConfig(c.letters);
    if (c.dropName == "DOOR.SYS") {
      WriteDropFile();
    } else if (!c.dropName.empty()) {
      WriteFile(c.dropName, c.dropText);
    }
    ASSERT_EQ(Read(c.options), "");
    EXPECT_EQ(launch.Terminal.CharsetWanted, c.charset);
    EXPECT_EQ(launch.Terminal.Socket, c.socket);
  }
}

TEST_F(LaunchTest, DoorPathFindsDoorSysFirstThenDoor32SysInAnyCase) {
  struct Case {
    std::vector<std::string> files;  // in nodes/node2/
    std::optional<int> node;
    std::string found;  // the name looked for (found in any case)
    DropFileKind kind;
    std::uint16_t status;
  };
  const Case cases[] = {
      {{"DOOR.SYS", "DOOR32.SYS"}, 2, "nodes/node2/DOOR.SYS", DropFileKind::DoorSys, kOk},
      {{"door32.sys"}, 2, "nodes/node2/DOOR32.SYS", DropFileKind::Door32Sys, kOk},
      {{"Door.Sys", "door32.sys"}, 2, "nodes/node2/DOOR.SYS", DropFileKind::DoorSys, kOk},
      {{}, 2, "nodes/node2/DOOR.SYS", DropFileKind::DoorSys, kDosFileNotFound},
      // Without -N the door path is taken as written.
      {{"DOOR.SYS"}, std::nullopt, "nodes/node%N/DOOR.SYS", DropFileKind::DoorSys,
       kDosFileNotFound},
  };
  Config config;
  config.Title = "Harbour Log";
  config.ModeLetters = "ND";
  config.DoorPath = "nodes/node%N/";
  WriteFile("R7vt.CFG", FormatConfig(config, "063 023 031 030"));
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.files));
    std::filesystem::remove_all(Path("nodes"));
    std::filesystem::create_directories(Path("nodes/node2"));
    for (const std::string& name : c.files) {
      const bool doorSys = DropFileKindOf(name) == DropFileKind::DoorSys;
      WriteFile("nodes/node2/" + name, doorSys ? "0\n" : Door32(0, 0));
    }
    ASSERT_EQ(Read({.Node = c.node}), "");
    EXPECT_EQ(launch.Drop.Read.Name, c.found);
    EXPECT_EQ(launch.Drop.Kind, c.kind);
    EXPECT_EQ(launch.Drop.Read.Status, c.status);
  }
}

TEST_F(LaunchTest, NodeNumberStandsForEachPercentN) {
  EXPECT_EQ(NodeDoorPath("/sbbs/node%N/", 3), "/sbbs/node3/");
  EXPECT_EQ(NodeDoorPath("/bbs/%N/temp%N/", 12), "/bbs/12/temp12/");
  EXPECT_EQ(NodeDoorPath("/sbbs/node%N/", std::nullopt), "/sbbs/node%N/");
  EXPECT_EQ(NodeDoorPath("/bbs/%n/", 3), "/bbs/%n/");
  EXPECT_EQ(NodeDoorPath("%N%N", 0), "00");
}

TEST_F(LaunchTest, ConfigOptionReplacesTheSearch) {
  WriteConfig("N");  // "Harbour Log" in the current directory
  Config shared;
  shared.Title = "Shared Log";
  shared.ModeLetters = "CND";
  std::filesystem::create_directory(Path("etc"));
  WriteFile("etc/R7vt.CFG", FormatConfig(shared, "063 023 031 030"));
  WriteDropFile();
  ASSERT_EQ(Read({.ConfigFile = "etc/R7vt.CFG"}), "");
  EXPECT_EQ(launch.DoorConfig.Title, "Shared Log");
  EXPECT_TRUE(launch.Modes.DoorMode && launch.Modes.ConfigColors);
  EXPECT_EQ(launch.Drop.Read.Name, "DOOR.SYS");
}

TEST_F(LaunchTest, SettingsComeFromBesideTheConfigurationOrFromConf) {
  std::filesystem::create_directory(Path("etc"));
  WriteFile("etc/R7vt.CFG", FormatConfig(Config{}, "063 023 031 030"));
  WriteFile("etc/ravlet.conf", "[door]\nidle-minutes = 9\n");
  WriteFile("ravlet.conf", "[door]\nidle-minutes = 1\n");  // not beside etc/R7vt.CFG
  WriteFile("other.conf", "[door]\nidle-minutes = 2\n");
  ASSERT_EQ(Read({.ConfigFile = "etc/R7vt.CFG"}), "");
  EXPECT_EQ(launch.DoorSettings.Door.IdleMinutes, 9);
  ASSERT_EQ(Read({.ConfigFile = "etc/R7vt.CFG", .SettingsFile = "other.conf"}), "");
  EXPECT_EQ(launch.DoorSettings.Door.IdleMinutes, 2);
  // A fault is refused before the terminal, naming the file and the line.
  WriteFile("etc/ravlet.conf", "[door]\nidle-minutes = 9\nidle = 3\n");
  EXPECT_EQ(Read({.ConfigFile = "etc/R7vt.CFG"}),
            "etc/ravlet.conf:3: unknown key \"idle\" in [door]");
}

TEST_F(LaunchTest, Door32CallerIsTheRealNameAndTheRecordNumber) {
  // An ASCII caller gets the monochrome colours; DOOR32.SYS has no last call, so newer
  // records raise no notice.
  WriteConfig("ND");
  WriteLog({"06/01/24", "06/11/24"});
  WriteFile("door32.sys", Door32(0, 0, /*emulation=*/0));
  ASSERT_EQ(Read({}), "");
  ASSERT_EQ(SetUpDoor(door, launch), kOk);
  EXPECT_EQ(door.Caller.CallerName, "Jane Caller");
  EXPECT_EQ(door.Caller.CallerFrom, "");
  EXPECT_EQ(door.OwnerKey, "Jane Caller #7");
  EXPECT_TRUE(door.Session.DoorMode);
  EXPECT_TRUE(door.Session.MonoColors);
  EXPECT_FALSE(door.Session.NewRecordsNotice);
  EXPECT_TRUE(BiosVideo());
  EXPECT_FALSE(door.Log.IsOpen());
}

TEST_F(LaunchTest, Door32WithAFaultStopsWithTheDropFileMessage) {
  const std::string faults[] = {
      "2\n7\n38400\n",                 // lines missing
      Door32(2, 7).replace(2, 1, "x"),  // no number where the handle belongs
  };
  for (const std::string& text : faults) {
    SCOPED_TRACE(text);
    WriteConfig("ND");
    WriteLog();
    WriteFile("DOOR32.SYS", text);
    ASSERT_EQ(Read({}), "");
    EXPECT_FALSE(launch.Drop.Fault.empty());
    ScriptedTerminal script;
    UseTerminal(&script);
    EXPECT_EQ(RunDoor(door, menu, launch), kExitStartupFailed);
    EXPECT_EQ(door.DbStatus, kDropFileInvalidData);
    bool told = false;
    for (const auto& pause : script.Pauses()) {
      told = told || (pause.ms == 2000 && pause.screen.find(kDropFileNotFoundMessage) !=
                                              std::string::npos);
    }
    EXPECT_TRUE(told) << script.Screen();
    EXPECT_EQ(script.Screen().find("Ravlet ver"), std::string::npos);
    UseTerminal(&term);
  }
}

}  // namespace
}  // namespace ravlet
