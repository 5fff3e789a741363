// The real ravlet on a pseudo-terminal: T exports a log that another dBase library
// wrote, and DATALOG.TXT holds exactly the expected text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/door/door_fixture.h"
#include "tests/door/record_fixture.h"
#include "tests/support/pty_session.h"

namespace ravlet {
namespace {

using testing::PtySession;

std::string Pad(const std::string& text, std::size_t width) {
  return text + std::string(width - text.size(), ' ');
}

std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

using ExportPtyTest = DoorFixture;

TEST_F(ExportPtyTest, TExportsALogWrittenByPythonDbf) {
  WriteConfig("N");
  RunLogScript("export_log.py", {Path("").string()});

  PtySession s(DoorOptions());
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForText("Press the <H> key for help.")) << s.Screen();
  s.Send("t");
  ASSERT_TRUE(s.WaitForRow(10, " Produce a text file from the entered data? [N] ")) << s.Screen();
  s.Send("y");
  ASSERT_TRUE(s.WaitForRow(10, " Starting after record? ")) << s.Screen();
  s.Send(PtySession::kEnter);
  s.Send(PtySession::kEsc);
  ASSERT_TRUE(s.WaitForExit()) << s.Screen();
  EXPECT_EQ(s.ExitCode(), 0);

  const std::string dashes(65, '-');
  const std::string expected = CrLfLines({
      "Record Number:    1",
      "Entry #00001  Date06/01/24",
      "Name" + Pad("Ann Smith", 20) + "  From" + Pad("Oslo", 20),
      "Phone" + Pad("555-1234", 20) + "  Phone 2" + Pad("555-9876", 20),
      "Comment" + Pad("First visit", 30),
      "Subject" + Pad("Hello board", 55),
      dashes,
      "Hello there",
      "Second line",
      "",
      "",
      // Record 2 is deleted: without full access it is left out.
      "Record Number:    3",
      "Entry #00003  Date06/03/24",
      "Name" + Pad("Cid", 20) + "  From" + Pad("Bergen", 20),
      "Phone" + Pad("", 20) + "  Phone 2" + Pad("", 20),
      "Comment" + Pad("", 30),
      "Subject" + Pad("Long one", 55),
      dashes,
      std::string(76, 'x'),
      "",
      "end",
      "",
      "",
      "",
      "Record Number:    4",
      "Entry #00004  Date06/04/24",
      "Name" + Pad("Dee", 20) + "  From" + Pad("", 20),
      "Phone" + Pad("", 20) + "  Phone 2" + Pad("", 20),
      "Comment" + Pad("", 30),
      "Subject" + Pad("No text", 55),
      dashes,
      "",
      "",
      "",
  });
  EXPECT_EQ(testing::ReadBytes(Path("DATALOG.TXT").string()), expected);
}

}  // namespace
}  // namespace ravlet
