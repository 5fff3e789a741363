// A scratch directory with the door's files (see door_fixture.h).
#include "tests/door/door_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "door/door_options.h"
#include "door/launch.h"
#include "door/main_screen.h"
#include "door/startup.h"
#include "screenkit/kit.h"
#include "storage/dbf_table.h"
#include "storage/field_table.h"
#include "storage/settings.h"
#include "storage/status.h"
#include "tests/door/record_fixture.h"
#include "tests/support/run_program.h"

namespace ravlet {

void DoorFixture::SetUp() {
  oldCwd_ = std::filesystem::current_path();
  dir_ = scratch_.path();
  std::filesystem::current_path(dir_);
  ::unsetenv("RVKEY");
}

void DoorFixture::TearDown() {
  // A run of the door leaves its hang-up path pointing at this fixture's Door.
  SetHangUpHook(nullptr);
  std::filesystem::current_path(oldCwd_);
}

void DoorFixture::WriteFile(const std::string& name, const std::string& bytes) {
  testing::WriteBytes(Path(name), bytes);
}

void DoorFixture::WriteConfig(const std::string& modeLetters) {
  Config config;
  config.Title = "Harbour Log";
  config.DataPath = data_path;
  config.ModeLetters = modeLetters;
  config.DoorPath = "";  // DOOR.SYS in the current directory
  config.FieldLabels = {"Entry #", "Date", "Name", "From", "Phone", "Phone 2", "Comment",
                        "Subject"};
  WriteFile(std::string(kConfigFileName), FormatConfig(config, "063 023 031 030"));
}

void DoorFixture::WriteDropFile(int count) {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    std::string line = "0";
    if (n == 10) line = caller_name;
    if (n == 14) line = caller_password;
    if (n == 15) line = caller_level;
    if (n == 17) line = caller_last_call;
    if (n == 20) line = caller_graphics;
    text += line + "\r\n";
  }
  WriteFile("DOOR.SYS", text);
}

void DoorFixture::WriteLog(const std::vector<std::string>& dates) {
  // The table and memo file are written as bytes; the records then go in through the
  // engine, each with its date and deletion mark.
  WriteFile("R7vt.DBF", testing::LogTableImage(testing::LogTableFields(), {}));
  WriteFile("R7vt.DBT", testing::EmptyMemoBytes());
  if (dates.empty()) return;
  DbfTablePtr table;
  ASSERT_EQ(DbfOpen(Path("R7vt.DBF").string(), kShareExclusive, table), kOk);
  std::vector<char> record(kRecordImageSize, ' ');
  for (std::size_t n = 1; n <= dates.size(); ++n) {
    std::string date = dates[n - 1];
    bool deleted = !date.empty() && date[0] == '*';
    if (deleted) date.erase(0, 1);
    std::fill(record.begin(), record.end(), ' ');
    record[0] = deleted ? '*' : ' ';
    char number[8];
    std::snprintf(number, sizeof number, "%05zu", n);
    char type = 'C';
    ASSERT_EQ(DbfPutField(table.get(), "FN01", type, record, number), kOk);
    ASSERT_EQ(DbfPutField(table.get(), "FN02", type, record, date), kOk);
    ASSERT_EQ(DbfPutField(table.get(), "FN03", type, record, "CALLER " + std::to_string(n)), kOk);
    ASSERT_EQ(DbfAddRecord(table.get(), AppendAtEnd, record), kOk);
  }
  ASSERT_EQ(DbfClose(table), kOk);
}

std::string DoorFixture::RunLogScript(const std::string& script,
                                      const std::vector<std::string>& args) {
  std::vector<std::string> command = {"/usr/bin/python3", DOOR_TEST_SOURCE_DIR "/" + script};
  command.insert(command.end(), args.begin(), args.end());
  const testing::ProgramRun run = testing::RunProgram(command);
  EXPECT_EQ(run.exitCode, 0) << script;
  return run.output;
}

testing::PtySession::Options DoorFixture::DoorOptions(const std::string& rvkey) const {
  testing::PtySession::Options options;
  options.program = RAVLET_BINARY;
  options.cwd = dir_.string();
  options.unset_env = {"NETNAME", "NO_COLOR"};
  if (rvkey.empty()) {
    options.unset_env.push_back("RVKEY");
  } else {
    options.env = {{"RVKEY", rvkey}};
  }
  return options;
}

std::string DoorFixture::StoredField(int32_t n, std::string_view name) const {
  DbfTablePtr table;
  EXPECT_EQ(DbfOpen(Path("R7vt.DBF").string(), kShareExclusive, table), kOk);
  if (!table) return {};
  std::vector<char> record(table->RecordLength);
  int16_t deleted = 0;
  char type = ' ';
  std::string value;
  EXPECT_EQ(DbfReadRecord(table.get(), n, record, deleted), kOk);
  EXPECT_EQ(DbfGetField(table.get(), name, type, record, value), kOk);
  EXPECT_EQ(DbfClose(table), kOk);
  return value;
}

bool DoorFixture::OpenInThisProcess(const std::string& name) const {
  const std::filesystem::path file = std::filesystem::canonical(Path(name));
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code unreadable;  // the iterator's own descriptor is gone by now
    if (std::filesystem::read_symlink(entry.path(), unreadable) == file) return true;
  }
  EXPECT_FALSE(error) << error.message();
  return false;
}

LogCheckResult DoorFixture::CheckScratchLog(const LogCheckOptions& options) const {
  LogCheckResult check;
  std::string unreadable;
  EXPECT_EQ(CheckLogFiles(Path("R7vt.DBF").string(), Path("R7vt.DBT").string(), options, check,
                          unreadable),
            0)
      << unreadable;
  for (const std::string& fault : check.Faults) ADD_FAILURE() << fault;
  return check;
}

std::uint16_t SetUpDoor(Door& door) {
  DoorLaunch launch;
  // Without options nothing can be refused before the terminal: every failure is kept
  // for the set-up to report.
  (void)ReadLaunch(DoorOptions{}, launch);
  return SetUpDoor(door, launch);
}

int RunDoor(Door& door, const MenuFunctions& functions) {
  DoorLaunch launch;
  (void)ReadLaunch(DoorOptions{}, launch);  // see SetUpDoor(Door&)
  return RunDoor(door, functions, launch);
}

}  // namespace ravlet
