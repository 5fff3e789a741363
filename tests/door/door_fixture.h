// A scratch directory with the door's files for start-up tests: R7vt.CFG, DOOR.SYS and
// the log, written as a sysop or a BBS would leave them. The test runs with the scratch
// directory as its current directory, on the scripted terminal, with a fresh Door that
// shows its storage boxes on that terminal as the program does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_file.h"
#include "door/door.h"
#include "door/main_screen.h"
#include "tests/support/pty_session.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/scripted_kit.h"
#include "logcheck/log_check.h"

namespace ravlet {

class DoorFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes R7vt.CFG with `modeLetters`; log and DOOR.SYS are in the current directory.
  void WriteConfig(const std::string& modeLetters);

  // Writes DOOR.SYS of `count` CR LF lines: the caller's lines as `caller_*` say (line 10
  // name, 14 password, 15 security level, 17 last call date, 20 graphics mode), "0"
  // elsewhere.
  void WriteDropFile(int count = 52);

  // Writes an empty log, or one whose records carry the dates given (mm/dd/yy); a date
  // starting with '*' makes a deleted record of the rest.
  void WriteLog(const std::vector<std::string>& dates = {});

  void WriteFile(const std::string& name, const std::string& bytes);

  // Runs `script` of this folder with the system Python and `args`, and returns what it
  // wrote on standard output; a failure fails the test. The scripts write and read logs
  // with another dBase library.
  std::string RunLogScript(const std::string& script, const std::vector<std::string>& args);

  // The real door on a pseudo-terminal in the scratch directory: at the keyboard of
  // `rvkey` (RVKEY), or with RVKEY unset when it is empty; NETNAME and NO_COLOR unset.
  testing::PtySession::Options DoorOptions(const std::string& rvkey = "") const;

  // Field `name` of record `n` of the scratch log as stored (blanks kept); a failure to
  // read it fails the test.
  std::string StoredField(int32_t n, std::string_view name) const;

  // Whether this process holds a descriptor on the scratch file `name`: a handle the
  // door left open, whoever owns it.
  bool OpenInThisProcess(const std::string& name) const;

  // Checks the scratch log with the log checker; every fault found fails the test.
  LogCheckResult CheckScratchLog(const LogCheckOptions& options = {}) const;

  std::filesystem::path Path(const std::string& name) const { return dir_ / name; }

  std::string data_path;  // line 2 of R7vt.CFG
  std::string caller_name = "JOHN DOE";
  std::string caller_password = "SECRET";
  std::string caller_level = "0";
  std::string caller_last_call = "06/10/24";
  std::string caller_graphics = "GR";

  testing::ScriptedKit kit;
  ScriptedTerminal& term = kit.term;

  // The run's state, and the menu's functions (none unless a test gives them).
  Door door;
  MenuFunctions menu;

 private:
  testing::ScratchDir scratch_;
  std::filesystem::path dir_;
  std::filesystem::path oldCwd_;
};

// The door's set-up and whole run for a start without options, as the tests start it:
// R7vt.CFG found by the search, the drop file in its door path.
[[nodiscard]] std::uint16_t SetUpDoor(Door& door);
int RunDoor(Door& door, const MenuFunctions& functions);

}  // namespace ravlet
