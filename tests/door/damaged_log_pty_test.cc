// The real door on damaged logs: each damage gives its message, the door ends normally
// and nothing is written to the damaged files.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "storage/log_format.h"
#include "tests/door/door_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/pty_session.h"
#include "tools/mklog/log_writer.h"

namespace ravlet {
namespace {

using testing::PtySession;
using testing::ReadBytes;

constexpr std::string_view kHelpHint = "Press the <H> key for help.";

void Put32(std::string& bytes, std::size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::size_t HeaderLength(const std::string& table) {
  return static_cast<uint8_t>(table[8]) | (static_cast<uint8_t>(table[9]) << 8);
}

using DamagedLogPtyTest = DoorFixture;

TEST_F(DamagedLogPtyTest, EachDamageGivesItsMessageAndWritesNothing) {
  struct Case {
    const char* what;
    std::function<void(std::string& table, std::string& memo)> damage;
    std::string_view message;
  } cases[] = {
      {"memo file cut short", [](std::string&, std::string& memo) { memo.resize(512 + 40); },
       " - Can`t Get the Memo Field! "},
      {"MEMOFLD past the end",
       [](std::string& table, std::string&) {
         table.replace(HeaderLength(table) + kLogRecordLength - 10, 10, "     99999");
       },
       " - Can`t Get the Memo Field! "},
      {"header count beyond the file", [](std::string& table, std::string&) { Put32(table, 4, 1000); },
       "Problem Opening DBF's"},
      {"record length 230",
       [](std::string& table, std::string&) { table[10] = static_cast<char>(230); },
       "Problem Opening DBF's"},
      {"field FN17 missing",
       [](std::string& table, std::string&) { table.replace(table.find("FN17"), 4, "FN18"); },
       "Problem Opening DBF's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteConfig("N");
    ASSERT_EQ(ravlet::WriteLog(Path("").string(), {.Records = 3}), 0);
    std::string table = ReadBytes(Path("R7vt.DBF").string());
    std::string memo = ReadBytes(Path("R7vt.DBT").string());
    c.damage(table, memo);
    WriteFile("R7vt.DBF", table);
    WriteFile("R7vt.DBT", memo);

    PtySession s(DoorOptions());
    ASSERT_TRUE(s.started()) << s.error();
    // Where the log opens, Browse shows the entries and their texts, from the first to
    // the third, whose text lies past the end of a memo file cut short.
    if (s.WaitForRow(22, kHelpHint, 3000)) {
      s.Send("b");
      s.Drain(300);
      s.Send(PtySession::kDown);
      s.Drain(300);
      s.Send(PtySession::kDown);
      s.Drain(300);
      for (int i = 0; i < 4 && !s.WaitForExit(300); ++i) s.Send(PtySession::kEsc);
    }
    ASSERT_TRUE(s.WaitForExit()) << s.Screen();
    EXPECT_EQ(s.ExitCode(), 0) << s.Screen();
    EXPECT_NE(s.Output().find(c.message), std::string::npos) << s.Screen();
    EXPECT_TRUE(ReadBytes(Path("R7vt.DBF").string()) == table);
    EXPECT_TRUE(ReadBytes(Path("R7vt.DBT").string()) == memo);
  }
}

}  // namespace
}  // namespace ravlet
