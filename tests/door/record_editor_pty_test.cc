// The record editor in the real program on a pseudo-terminal: entries added at the
// keyboard and under a BBS, then read back with python3-dbfread (an independent dBase
// reader); each form of Ctrl-Enter a terminal sends; an import by Ctrl-R; a hang-up at
// each of the editor's waits. Re-writing an entry (reached from Browse, which hands
// records over in-process) is driven on the scripted terminal over the same files.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "door/log_record.h"
#include "door/owner_key.h"
#include "door/record_editor.h"
#include "door/log_book.h"
#include "door/session.h"
#include "door/startup.h"
#include "screenkit/kit.h"
#include "storage/status.h"
#include "tests/door/door_fixture.h"
#include "tests/door/record_fixture.h"
#include "tests/support/lock_probe.h"
#include "tests/support/pty_session.h"
#include "tests/support/run_program.h"

namespace ravlet {
namespace {

using testing::PtySession;

constexpr std::string_view kHelpHint = "Press the <H> key for help.";
constexpr std::string_view kCtrlP = "\x10";
constexpr std::string_view kCtrlR = "\x12";

// One record as python3-dbfread reads it: field name to value (MEMOFLD is the text,
// MEMOBLOCK the raw block number).
using DumpedRecord = std::map<std::string, std::string>;

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// The live records of the log in `dir`, read by python3-dbfread.
std::vector<DumpedRecord> ReadWithDbfread(const std::string& dir) {
  const testing::ProgramRun run =
      testing::RunProgram({"/usr/bin/python3", DOOR_TEST_SOURCE_DIR "/read_log.py", dir},
                          testing::Capture::OutputAndErrors);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  std::vector<DumpedRecord> records;
  std::istringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::size_t number = 0;
    std::string name, hex;
    words >> number >> name >> hex;
    if (number == 0) continue;
    if (records.size() < number) records.resize(number);
    records[number - 1][name] = FromHex(hex);
  }
  return records;
}

// Today as mm/dd/yy by the system clock.
std::string TodayText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%m/%d/%y", &local);
  return text;
}

class RecordEditorPtyTest : public DoorFixture {
 protected:
  // Starts the door and waits for its main menu.
  void Start(PtySession& s) {
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.WaitForRow(22, kHelpHint)) << s.Screen();
  }

  // Back at the main menu after a save, then Esc: the door ends normally.
  void SavedAndEnd(PtySession& s) {
    ASSERT_TRUE(s.WaitForRow(22, kHelpHint)) << s.Screen();
    s.Send(PtySession::kEsc);
    ASSERT_TRUE(s.WaitForExit()) << s.Screen();
    EXPECT_EQ(s.ExitCode(), 0);
  }

  // The door's state for running the editor in this process on the scratch log, as
  // Browse leaves it for a record picked for editing.
  void HandOverInProcess(int32_t n) {
    UseTerminal(&term);
    door.DbfName = "R7vt.DBF";
    door.DbtName = "R7vt.DBT";
    door.Session = SessionFlags{};
    door.Session.NetworkMode = true;
    door.DoorConfig.FieldLabels = {"Entry #", "Date", "Name", "From", "Phone", "Phone 2",
                                   "Comment", "Subject"};
    BindDoorKeys();
    ASSERT_EQ(door.Log.OpenLogFiles(door.DbfName, door.DbtName), 0) << term.Screen();
    door.CurrentRecord = n;
    ASSERT_EQ(door.Log.FetchRecord(n), 0) << term.Screen();
    door.EditBuffer = door.Log.LogRecord;
    picked = PickedRecord{n, door.EditBuffer};
    door.Session.BrowseLamp = true;
  }

  // The editor as the program keeps it for the whole run.
  RecordEditor editor;
  // The record HandOverInProcess picked.
  std::optional<PickedRecord> picked;
};

TEST_F(RecordEditorPtyTest, KeyboardEntriesFiledWithEachFormOfCtrlEnter) {
  struct Form {
    const char* what;
    std::string_view bytes;
  } forms[] = {
      {"lone LF", "\n"},
      {"CSI 27;5;13~", "\x1b[27;5;13~"},
      {"CSI 13;5u", "\x1b[13;5u"},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.what);
    WriteConfig("");
    WriteLog();
    const std::string day_before = TodayText();
    PtySession::Options options = DoorOptions();
    options.env = {{"RVKEY", "sysop secret"}, {"NETNAME", "NODE7"}};
    PtySession s(options);
    ASSERT_NO_FATAL_FAILURE(Start(s));

    // The first entry is filed from the text area, the second from a field.
    s.Send("a");
    ASSERT_TRUE(s.WaitForRow(22, "<CTRL><R> for read")) << s.Screen();
    EXPECT_TRUE(s.WaitForText("NODE7")) << s.Screen();
    s.Send("Ann Smith\rSpringfield");
    s.Send(kCtrlP);
    ASSERT_TRUE(s.WaitForRow(22, "to save or, <ESC> to transfer back")) << s.Screen();
    s.Send("first line\rsecond line\rthird");
    s.Send(form.bytes);
    ASSERT_TRUE(s.WaitForRow(22, kHelpHint)) << s.Screen();
    s.Send("a");
    ASSERT_TRUE(s.WaitForRow(22, "<CTRL><R> for read")) << s.Screen();
    s.Send("Bob");
    s.Send(form.bytes);
    ASSERT_NO_FATAL_FAILURE(SavedAndEnd(s));
    const std::string day_after = TodayText();

    const std::vector<DumpedRecord> log = ReadWithDbfread(Path("").string());
    ASSERT_EQ(log.size(), 2u);
    DumpedRecord first = log[0], second = log[1];
    EXPECT_EQ(first["FN01"], "00001");
    EXPECT_TRUE(first["FN02"] == day_before || first["FN02"] == day_after) << first["FN02"];
    EXPECT_EQ(first["FN03"], "Ann Smith");
    EXPECT_EQ(first["FN04"], "Springfield");
    EXPECT_TRUE(IsHashedOwnerKey(first["FN17"])) << first["FN17"];
    EXPECT_TRUE(OwnerKeyMatches(first["FN17"], "sysop secret"));
    EXPECT_EQ(first["MEMOFLD"], "first line\r\nsecond line\r\nthird");
    EXPECT_EQ(second["FN01"], "00002");
    EXPECT_EQ(second["FN03"], "Bob");
    EXPECT_EQ(second["MEMOFLD"], "");
  }
}

TEST_F(RecordEditorPtyTest, ImportByCtrlR) {
  WriteConfig("N");
  WriteLog();
  WriteFile("notes.txt", "alpha\tbeta\r\ngamma\x1a\r\n");
  PtySession s(DoorOptions());
  ASSERT_NO_FATAL_FAILURE(Start(s));
  s.Send("a");
  ASSERT_TRUE(s.WaitForRow(22, "<CTRL><R> for read")) << s.Screen();
  s.Send(kCtrlR);
  ASSERT_TRUE(s.WaitForRow(10, " Enter the import file: ")) << s.Screen();
  s.Send("notes.txt\r");
  ASSERT_TRUE(s.WaitForRow(11, "alphabeta")) << s.Screen();
  // An LF right behind the name's CR would be taken as part of that Enter.
  s.Send(PtySession::kEnd);
  s.Send("\n");
  ASSERT_NO_FATAL_FAILURE(SavedAndEnd(s));
  const std::vector<DumpedRecord> log = ReadWithDbfread(Path("").string());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].at("MEMOFLD"), "alphabeta\r\ngamma\r\n");
  EXPECT_EQ(log[0].at("FN17"), "");  // no key at the keyboard: an empty owner field
}

TEST_F(RecordEditorPtyTest, CallerEntryThenRewrittenShorterAndLonger) {
  WriteConfig("ND");
  WriteLog();
  std::string drop;
  for (int n = 1; n <= 52; ++n) {
    const std::map<int, std::string> lines = {
        {10, "JOHN DOE"}, {11, "Springfield, IL"}, {12, "555-9876   "}, {13, "555-1234"},
        {14, "SECRET"},   {17, "06/10/24"},        {20, "GR"},          {50, "Likes modems"}};
    drop += (lines.contains(n) ? lines.at(n) : "0") + "\r\n";
  }
  WriteFile("DOOR.SYS", drop);

  PtySession s(DoorOptions());
  ASSERT_NO_FATAL_FAILURE(Start(s));
  s.Send("a");
  ASSERT_TRUE(s.WaitForRow(22, "<CTRL><ENTER> for file/save.")) << s.Screen();
  s.Send("Modem trouble");
  s.Send(kCtrlR);  // no import for a caller: nothing happens
  s.Send(kCtrlP);
  ASSERT_TRUE(s.WaitForRow(22, "to save or, <ESC> to transfer back")) << s.Screen();
  EXPECT_FALSE(s.screen().Contains("Enter the import file")) << s.Screen();
  s.Send("line one\rline two\rline three");
  s.Send("\n");
  ASSERT_NO_FATAL_FAILURE(SavedAndEnd(s));

  std::vector<DumpedRecord> log = ReadWithDbfread(Path("").string());
  ASSERT_EQ(log.size(), 1u);
  DumpedRecord entry = log[0];
  EXPECT_EQ(entry["FN01"], "00001");
  EXPECT_EQ(entry["FN03"], "JOHN DOE");
  EXPECT_EQ(entry["FN04"], "Springfield, IL");
  EXPECT_EQ(entry["FN05"], "555-1234");
  EXPECT_EQ(entry["FN06"], "555-9876");
  EXPECT_EQ(entry["FN07"], "Likes modems");
  EXPECT_EQ(entry["FN08"], "Modem trouble");
  EXPECT_TRUE(IsHashedOwnerKey(entry["FN17"])) << entry["FN17"];
  EXPECT_TRUE(OwnerKeyMatches(entry["FN17"], "JOHN DOE SECRET"));
  EXPECT_EQ(entry["MEMOFLD"], "line one\r\nline two\r\nline three");
  const std::string first_block = entry["MEMOBLOCK"];

  // Shorter: the first line deleted; the text goes to new blocks, read back by another
  // dBase library from the block the record now names.
  ASSERT_NO_FATAL_FAILURE(HandOverInProcess(1));
  term.Key(0x1910).Key(0x1519).Key(kKeyCtrlEnter).Type("r");
  editor.EditRecord(door, picked);
  EXPECT_EQ(door.Log.CloseLogFiles(), 0) << term.Screen();
  log = ReadWithDbfread(Path("").string());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["MEMOFLD"], "line two\r\nline three");
  EXPECT_NE(log[0]["MEMOBLOCK"], first_block);
  EXPECT_EQ(log[0]["FN17"], entry["FN17"]);
  const std::string second_block = log[0]["MEMOBLOCK"];

  // Longer than its block: a new memo again, and MEMOFLD names it.
  ASSERT_NO_FATAL_FAILURE(HandOverInProcess(1));
  std::string added;
  term.Key(0x1910).Key(kKeyCtrlEnd);
  for (int i = 0; i < 12; ++i) {
    const std::string line(48, static_cast<char>('a' + i));
    term.Key(kKeyEnter).Type(line);
    added += "\r\n" + line;
  }
  term.Key(kKeyCtrlEnter).Type("r");
  editor.EditRecord(door, picked);
  EXPECT_EQ(door.Log.CloseLogFiles(), 0) << term.Screen();
  log = ReadWithDbfread(Path("").string());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["MEMOFLD"], "line two\r\nline three" + added);
  EXPECT_NE(log[0]["MEMOBLOCK"], second_block);
  EXPECT_EQ(log[0]["FN01"], "00001");
}

TEST_F(RecordEditorPtyTest, HangUpInTheEditorEndsWithinASecondWritingNothing) {
  struct Case {
    const char* what;
    std::vector<std::string_view> keys;
    std::string_view shown;  // on the screen once the editor waits there
  } cases[] = {
      {"a field", {"a", "Typed"}, "Typed"},
      {"the text area", {"a", kCtrlP, "xyz"}, "xyz"},
      {"the import prompt", {"a", kCtrlR, "fgh"}, "fgh"},
      {"the escape question", {"a", PtySession::kEsc}, "ESCAPE FROM EDIT!"},
  };
  WriteConfig("N");
  WriteLog({"06/01/24"});
  const std::string table = testing::ReadBytes(Path("R7vt.DBF").string());
  const std::string memo = testing::ReadBytes(Path("R7vt.DBT").string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtySession s(DoorOptions());
    ASSERT_NO_FATAL_FAILURE(Start(s));
    for (std::string_view key : c.keys) s.Send(key);
    ASSERT_TRUE(s.WaitForText(c.shown)) << s.Screen();
    s.HangUp();
    ASSERT_TRUE(s.WaitForExit(1000));
    EXPECT_EQ(s.ExitCode(), 0);
    EXPECT_FALSE(testing::AnyLockOn(Path("R7vt.DBF").string()));
    EXPECT_FALSE(testing::AnyLockOn(Path("R7vt.DBT").string()));
    EXPECT_EQ(testing::ReadBytes(Path("R7vt.DBF").string()), table);
    EXPECT_EQ(testing::ReadBytes(Path("R7vt.DBT").string()), memo);
  }
}

}  // namespace
}  // namespace ravlet
